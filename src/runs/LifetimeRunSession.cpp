#include "runs/LifetimeRunSession.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>

namespace lucivolt {

void LifetimeRunSession::ForwardingSink::forward(std::function<void()> call) {
    if (QThread::currentThread() == m_context->thread())
        call();
    else
        QMetaObject::invokeMethod(m_context, std::move(call), Qt::QueuedConnection);
}

void LifetimeRunSession::ForwardingSink::printMessage(const QString& text) {
    forward([this, text] { m_sink.printMessage(text); });
}

void LifetimeRunSession::ForwardingSink::printError(const QString& text) {
    forward([this, text] { m_sink.printError(text); });
}

void LifetimeRunSession::ForwardingSink::dataSaved() {
    forward([this] { m_sink.dataSaved(); });
}

LifetimeRunSession::LifetimeRunSession(MessageSink& sink)
    : m_forward(sink, &m_context), m_save(m_forward), m_summary(sink), m_keeper(sink),
      m_writer([this] { writerLoop(); }) {}

LifetimeRunSession::~LifetimeRunSession() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_writer.join();
}

void LifetimeRunSession::writerLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        // Cycles handed over are written before the session goes.
        if (m_queue.empty())
            return;
        const CycleRecord cycle = std::move(m_queue.front());
        m_queue.pop_front();
        // The files are written without the lock, so that handing over the next cycle never
        // waits for the disk; the session's thread touches the files only once the writer is
        // idle and the lock held (drained).
        m_writing = true;
        lock.unlock();
        m_save.saveData(cycle);
        m_rows.store(m_save.rowsReceived());
        m_waiting.store(m_save.waitingRows());
        lock.lock();
        m_writing = false;
        if (m_queue.empty())
            m_changed.notify_all();
    }
}

std::unique_lock<std::mutex> LifetimeRunSession::drained() const {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_writing; });
    return lock;
}

bool LifetimeRunSession::createDataFiles(const SettingDict& settings) {
    const auto lock = drained();
    m_continued = false;
    const bool created = m_save.createDataFiles(settings);
    noteFiles();
    return created;
}

QString LifetimeRunSession::settingsFile() const {
    const auto lock = drained();
    return m_save.settingsFile();
}

SettingDict LifetimeRunSession::continueRun(const RunRecord& record, const QString& record_path,
                                            const QString& address, const QDateTime& now) {
    const auto lock = drained();
    m_continued = true;
    const SettingDict settings = m_keeper.resume(m_save, record, record_path, address, now);
    noteFiles();
    return settings;
}

void LifetimeRunSession::beginRun(const SettingDict& settings, Keep keep, const QDateTime& now) {
    const auto lock = drained();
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
    {
        // A run that keeps nothing has no files: the writer has nothing to write.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(cycle);
    }
    m_changed.notify_all();
    m_summary.addCycle(cycle);
}

qsizetype LifetimeRunSession::endRun(LifetimeRunKeeper::End how) {
    if (m_keeping)
        m_keeper.end(how);
    m_keeping = false;
    m_continued = false;
    {
        const auto lock = drained();
        m_save.retryWaiting();
        noteFiles();
    }
    deliverReports();
    return waitingRows();
}

bool LifetimeRunSession::retryWaiting() {
    bool written = false;
    {
        const auto lock = drained();
        written = m_save.retryWaiting();
        noteFiles();
    }
    deliverReports();
    return written;
}

bool LifetimeRunSession::saveCopies(const SettingDict& panel_settings) {
    const auto lock = drained();
    const bool saved = m_save.saveCopies(panel_settings);
    noteFiles();
    if (saved)
        m_summary.saveCopy(m_save);
    return saved;
}

bool LifetimeRunSession::saveMeasurementSettings(const SettingDict& settings) {
    const auto lock = drained();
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
