/*
 * Keeps the facts of one run and hands its saves to the writer as self-contained tasks. Messages
 * and outcomes come back through the forwarding sink, queued for the session's thread.
 */
#include "runs/IvlRunSession.h"

#include "files/SaveSequences.h"

#include <QCoreApplication>
#include <QEvent>

namespace lucivolt {

IvlRunSession::IvlRunSession(MessageSink& sink) : m_forward(sink, &m_context) {}

IvlRunSession::~IvlRunSession() {
    m_writer.waitIdle();
}

void IvlRunSession::beginRun(const QDateTime& start_utc) {
    // The state stands as Completed, with no end time, until endRun() sets both.
    m_facts = IvlRunFacts{start_utc, QDateTime(), RunRecord::State::Completed, QString()};
}

void IvlRunSession::endRun(RunRecord::State state, const QDateTime& end_utc) {
    m_facts.state = state;
    m_facts.end_utc = end_utc;
}

void IvlRunSession::saveData(const IvlResult& result, const SavePlan& target, const IvlPlan& run,
                             Done done) {
    // The facts are copied when the save is asked for, so a later beginRun() does not alter a save
    // still waiting its turn.
    m_writer.post([this, result, target, run, facts = m_facts, done = std::move(done)] {
        IvlSave save(m_forward);
        save.setRunFacts(facts);
        Outcome outcome;
        outcome.saved = save.saveData(result, target, run);
        outcome.unwritten = save.unwrittenPixels();
        if (done)
            m_forward.forward([done, outcome] { done(outcome); });
    });
}

void IvlRunSession::saveMeasurementSettings(const SavePlan& target, const IvlPlan& run) {
    m_writer.post([this, target, run] {
        IvlSave save(m_forward);
        save.saveMeasurementSettings(target, run);
    });
}

void IvlRunSession::finish() {
    m_writer.waitIdle();
    // Delivers the queued reports now, without an event loop; waiting first ensures that they have
    // all been posted.
    QCoreApplication::sendPostedEvents(&m_context, QEvent::MetaCall);
}

} // namespace lucivolt
