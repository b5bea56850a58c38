#include "runs/LifetimeRunSession.h"

#include <QCoreApplication>
#include <QEvent>

namespace lucivolt {

LifetimeRunSession::LifetimeRunSession(MessageSink& sink, std::chrono::milliseconds summary_period)
    : m_forward(sink, &m_context), m_save(m_forward), m_summary(sink, summary_period),
      m_keeper(sink) {}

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
