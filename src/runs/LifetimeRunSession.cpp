#include "runs/LifetimeRunSession.h"

namespace lucivolt {

LifetimeRunSession::LifetimeRunSession(MessageSink& sink)
    : m_save(sink), m_summary(sink), m_keeper(sink) {}

bool LifetimeRunSession::createDataFiles(const SettingDict& settings) {
    m_continued = false;
    return m_save.createDataFiles(settings);
}

SettingDict LifetimeRunSession::continueRun(const RunRecord& record, const QString& address,
                                            const QDateTime& now) {
    m_continued = true;
    return m_keeper.resume(m_save, record, address, now);
}

void LifetimeRunSession::beginRun(const SettingDict& settings, Keep keep, const QDateTime& now) {
    m_keep = m_continued ? Keep::Folder : keep;
    if (m_keep == Keep::Holding)
        m_save.createHoldingFiles(settings);
    // A continued run's record is marked running again by continueRun.
    if (m_keep == Keep::Folder && !m_continued)
        m_keeper.begin(m_save, settings, now);
    m_keeping = m_keep == Keep::Folder;
    m_summary.beginRun(settings, m_save);
}

void LifetimeRunSession::setOrigin(const QDateTime& origin_utc) {
    if (m_keeping)
        m_keeper.setOrigin(origin_utc);
}

void LifetimeRunSession::addCycle(const CycleRecord& cycle) {
    // A run that keeps nothing has no files to write to.
    m_save.saveData(cycle);
    m_summary.addCycle(cycle);
}

qsizetype LifetimeRunSession::endRun(LifetimeRunKeeper::End how) {
    if (m_keeping)
        m_keeper.end(how);
    m_keeping = false;
    m_continued = false;
    m_save.retryWaiting();
    return m_save.waitingRows();
}

bool LifetimeRunSession::saveCopies(const SettingDict& panel_settings) {
    if (!m_save.saveCopies(panel_settings))
        return false;
    m_summary.saveCopy(m_save);
    return true;
}

} // namespace lucivolt
