#include "runs/LifetimeRunSession.h"

#include "core/SnapshotPlan.h"
#include "files/FilePathCheck.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>

namespace lucivolt {

LifetimeRunSession::LifetimeRunSession(MessageSink& sink, std::chrono::milliseconds summary_period)
    : m_forward(sink, &m_context), m_save(m_forward), m_summary(m_forward, summary_period),
      m_keeper(m_forward) {
    m_summary.setWriter([this](std::function<void()> task) { m_writer.post(std::move(task)); });
}

// The writer makes the writes handed over before it goes (it is the first member to go).
LifetimeRunSession::~LifetimeRunSession() = default;

LifetimeRunSession::Files LifetimeRunSession::files() const {
    return {m_save.filePaths(), m_save.directory(), m_save.settingsFile(), m_save.summaryFile(),
            m_save.savesToFolder()};
}

void LifetimeRunSession::noteCounts() {
    m_rows.store(m_save.rowsReceived());
    m_waiting.store(m_save.waitingRows());
}

void LifetimeRunSession::reportFiles() {
    noteCounts();
    m_forward.forward([this, files = files()] { m_files = files; });
}

void LifetimeRunSession::drain() {
    m_writer.waitIdle();
    QCoreApplication::sendPostedEvents(&m_context, QEvent::MetaCall);
}

bool LifetimeRunSession::createDataFiles(const LifetimePlan& plan) {
    drain();
    m_continued = false;
    const bool created = m_save.createDataFiles(plan);
    m_files = files();
    noteCounts();
    return created;
}

LifetimePlan LifetimeRunSession::continueRun(const RunRecord& record, const QString& record_path,
                                             const QString& address, const QDateTime& now) {
    drain();
    m_continued = true;
    LifetimePlan plan = m_keeper.resume(m_save, record, record_path, address, now);
    m_files = files();
    noteCounts();
    return plan;
}

void LifetimeRunSession::beginRun(const LifetimePlan& plan, Keep keep, const QDateTime& now) {
    m_keep = m_continued ? Keep::Folder : keep;
    m_keeping = m_keep == Keep::Folder;
    // A continued run's record is marked running again by continueRun.
    m_writer.post([this, plan, now, keep = m_keep, record = m_keeping && !m_continued,
                   keeping = m_keeping] {
        if (keep == Keep::Holding)
            m_save.createHoldingFiles(plan);
        if (record)
            m_keeper.begin(m_save, plan, now);
        startSnapshots(plan, keeping);
        reportFiles();
    });
    // The files of a run that saves into the folder are known here already (createDataFiles,
    // continueRun); holding files are not the summary's.
    LifetimeSummarySave::RunFiles run;
    if (m_keeping)
        run = {true, m_files.summary_file, m_files.paths};
    m_summary.beginRun(plan, run);
}

void LifetimeRunSession::startSnapshots(const LifetimePlan& run, bool keeping) {
    // The snapshots' files carry the run's label and number, as its data files do.
    m_snapshot_files.reset();
    const SnapshotPlan plan = snapshotPlan(run.record);
    const QList<int>& pixels = run.device.pixels;
    const QStringList paths = m_save.filePaths();
    if (!keeping || !plan.on() || paths.isEmpty() || pixels.isEmpty())
        return;
    const QString& device = run.save.device;
    const qint64 number = pathNumber(QFileInfo(paths.first()).fileName(),
                                     lifetimeDataFileName(device, pixels.first()))
                              .value_or(1);
    m_snapshot_files.emplace(m_save.directory(), device, number, plan.every_h,
                             m_keeper.record() ? m_keeper.record()->snapshots
                                               : QList<RunRecord::Snapshot>());
}

void LifetimeRunSession::addSnapshot(const SnapshotRecord& snapshot) {
    // Written on the writer, in order with the rows, and listed in the record there.
    m_writer.post([this, snapshot] {
        if (m_snapshot_files)
            m_keeper.addSnapshot(m_snapshot_files->write(snapshot, m_forward));
    });
}

void LifetimeRunSession::setOrigin(const QDateTime& origin_utc) {
    if (m_keeping)
        m_writer.post([this, origin_utc] { m_keeper.setOrigin(origin_utc); });
}

void LifetimeRunSession::addCycle(const CycleRecord& cycle) {
    // The rows are appended, and synced, on the writer (a run that keeps nothing has no files:
    // there is nothing to write); the figures follow at once.
    m_writer.post([this, cycle] {
        m_save.saveData(cycle);
        noteCounts();
    });
    m_summary.addCycle(cycle);
}

void LifetimeRunSession::endRun(LifetimeRunKeeper::End how,
                                std::function<void(qsizetype waiting)> ended) {
    m_writer.post([this, how, record = m_keeping, at = QDateTime::currentDateTimeUtc(),
                   ended = std::move(ended)] {
        if (record)
            m_keeper.end(how, at);
        m_save.retryWaiting();
        reportFiles();
        m_forward.forward([ended, waiting = m_save.waitingRows()] {
            if (ended)
                ended(waiting);
        });
    });
    m_keeping = false;
    m_continued = false;
}

void LifetimeRunSession::endSummary(std::function<void(bool final)> done) {
    // Written on the writer (once a continued run's earlier rows are read).
    m_summary.endRun([this, done = std::move(done)](bool final) {
        m_forward.forward([done, final] {
            if (done)
                done(final);
        });
    });
}

void LifetimeRunSession::retryWaiting(std::function<void(bool written)> done) {
    m_writer.post([this, done = std::move(done)] {
        const bool written = m_save.retryWaiting();
        reportFiles();
        m_forward.forward([done, written] {
            if (done)
                done(written);
        });
    });
}

void LifetimeRunSession::saveCopies(const SavePlan& target, std::function<void(bool saved)> done) {
    // The figures are the session's thread's: their bytes travel with the save.
    m_writer.post([this, target, bytes = m_summary.bytes(), done = std::move(done)] {
        const bool saved = m_save.saveCopies(target);
        const QString summary = m_save.summaryFile();
        const bool summarised = saved && LifetimeSummarySave::writeCopy(summary, bytes, m_forward);
        reportFiles();
        m_forward.forward([this, done, saved, summarised, summary] {
            if (summarised)
                m_summary.setPath(summary);
            if (done)
                done(saved);
        });
    });
}

void LifetimeRunSession::saveMeasurementSettings(const LifetimePlan& plan) {
    m_writer.post([this, plan] { m_save.saveMeasurementSettings(plan); });
}

} // namespace lucivolt
