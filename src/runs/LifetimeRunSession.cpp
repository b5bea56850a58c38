#include "runs/LifetimeRunSession.h"

#include "core/SnapshotPlan.h"
#include "files/FilePathCheck.h"

#include <QFileInfo>

#include <QCoreApplication>
#include <QEvent>

namespace lucivolt {

LifetimeRunSession::LifetimeRunSession(MessageSink& sink)
    : m_forward(sink, &m_context), m_save(m_forward), m_summary(sink), m_keeper(sink) {}

// The writer writes the cycles handed over before it goes (it is the first member to go).
LifetimeRunSession::~LifetimeRunSession() = default;

bool LifetimeRunSession::createDataFiles(const SettingDict& settings) {
    drain();
    m_continued = false;
    const bool created = m_save.createDataFiles(settings);
    noteFiles();
    return created;
}

QString LifetimeRunSession::settingsFile() const {
    drain();
    return m_save.settingsFile();
}

SettingDict LifetimeRunSession::continueRun(const RunRecord& record, const QString& record_path,
                                            const QString& address, const QDateTime& now) {
    drain();
    m_continued = true;
    const SettingDict settings = m_keeper.resume(m_save, record, record_path, address, now);
    noteFiles();
    return settings;
}

void LifetimeRunSession::beginRun(const SettingDict& settings, Keep keep, const QDateTime& now) {
    drain();
    m_keep = m_continued ? Keep::Folder : keep;
    if (m_keep == Keep::Holding)
        m_save.createHoldingFiles(settings);
    // A continued run's record is marked running again by continueRun.
    if (m_keep == Keep::Folder && !m_continued)
        m_keeper.begin(m_save, settings, now);
    m_keeping = m_keep == Keep::Folder;
    m_summary.beginRun(settings, m_save);
    noteFiles();
    // The snapshots' files carry the run's label and number, as its data files do.
    m_snapshot_files.reset();
    const SnapshotPlan plan = snapshotPlan(settings);
    const QList<int> pixels =
        settings.value(QStringLiteral("DEVICE"), QStringLiteral("pixel_list")).value<QList<int>>();
    if (m_keeping && plan.on() && !m_paths.isEmpty() && !pixels.isEmpty()) {
        const QString device =
            settings.value(QStringLiteral("SAVE"), QStringLiteral("device")).toString();
        const qint64 number = pathNumber(QFileInfo(m_paths.first()).fileName(),
                                         lifetimeDataFileName(device, pixels.first()))
                                  .value_or(1);
        m_snapshot_files.emplace(m_directory, device, number, plan.every_h,
                                 m_keeper.record() ? m_keeper.record()->snapshots
                                                   : QList<RunRecord::Snapshot>());
    }
}

void LifetimeRunSession::addSnapshot(const SnapshotRecord& snapshot) {
    if (!m_snapshot_files)
        return;
    m_writer.post([this, snapshot] {
        const RunRecord::Snapshot entry = m_snapshot_files->write(snapshot, m_forward);
        // The record is the session thread's.
        m_forward.forward([this, entry] { m_keeper.addSnapshot(entry); });
    });
}

void LifetimeRunSession::setOrigin(const QDateTime& origin_utc) {
    if (m_keeping)
        m_keeper.setOrigin(origin_utc);
}

void LifetimeRunSession::addCycle(const CycleRecord& cycle) {
    // The rows are appended, and synced, on the writer (a run that keeps nothing has no files:
    // there is nothing to write); the figures follow at once.
    m_writer.post([this, cycle] {
        m_save.saveData(cycle);
        m_rows.store(m_save.rowsReceived());
        m_waiting.store(m_save.waitingRows());
    });
    m_summary.addCycle(cycle);
}

qsizetype LifetimeRunSession::endRun(LifetimeRunKeeper::End how) {
    if (m_keeping)
        m_keeper.end(how);
    m_keeping = false;
    m_continued = false;
    drain();
    m_save.retryWaiting();
    noteFiles();
    deliverReports();
    return waitingRows();
}

bool LifetimeRunSession::retryWaiting() {
    drain();
    const bool written = m_save.retryWaiting();
    noteFiles();
    deliverReports();
    return written;
}

bool LifetimeRunSession::saveCopies(const SettingDict& panel_settings) {
    drain();
    const bool saved = m_save.saveCopies(panel_settings);
    noteFiles();
    if (saved)
        m_summary.saveCopy(m_save);
    return saved;
}

bool LifetimeRunSession::saveMeasurementSettings(const SettingDict& settings) {
    drain();
    return m_save.saveMeasurementSettings(settings);
}

void LifetimeRunSession::deliverReports() {
    QCoreApplication::sendPostedEvents(&m_context, QEvent::MetaCall);
}

void LifetimeRunSession::noteFiles() {
    m_paths = m_save.filePaths();
    m_directory = m_save.directory();
    m_to_folder = m_save.savesToFolder();
    m_rows.store(m_save.rowsReceived());
    m_waiting.store(m_save.waitingRows());
}

} // namespace lucivolt
