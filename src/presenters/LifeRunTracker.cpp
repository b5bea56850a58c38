/*
 * Turns the events of one lifetime run into the progress line and the outcome that goes into its
 * record. begin() resets the state and connects the result signal, so it has to run before the
 * worker starts; runStarted() and cycle() then refresh the line, and end() stops the timer and
 * settles the outcome.
 */
#include "presenters/LifeRunTracker.h"

#include "models/LifeMeasurement.h"
#include "models/Worker.h"
#include "views/MeasurementView.h"

namespace lucivolt {

LifeRunTracker::LifeRunTracker(MeasurementView* view, LifeMeasurement* model, QObject* parent)
    : QObject(parent), m_view(view), m_model(model) {
    m_ticker.setInterval(10000);
    connect(&m_ticker, &QTimer::timeout, this, &LifeRunTracker::showProgress);
}

void LifeRunTracker::begin(const LifetimePlan& plan, WorkerSignals* signals_) {
    m_completed = false;
    m_cycles = 0;
    m_progress = LifetimeProgress(QDateTime(), plan.durationSeconds());
    if (m_resume) {
        // The lambda holds its own copy of the record, so a later clearResume() does not affect
        // it.
        m_model->resumeFrom(
            m_resume->origin_utc,
            [record = *m_resume] { return LifetimeRunKeeper::earlierRows(record); },
            m_resume->dataFilePaths());
        m_progress.setOrigin(m_resume->origin_utc);
    }
    // Without a true result m_completed stays false, and end() reports a stopped or failed run.
    connect(signals_, &WorkerSignals::result, this,
            [this](const QVariant& value) { m_completed = value.toBool(); });
    m_ticker.start();
    showProgress();
}

void LifeRunTracker::runStarted(const QDateTime& origin_utc) {
    m_progress.setOrigin(origin_utc);
    showProgress();
}

void LifeRunTracker::cycle() {
    ++m_cycles;
    showProgress();
}

LifetimeRunKeeper::End LifeRunTracker::end(bool stop_requested) {
    m_ticker.stop();
    // Completion outranks a stop request: a stop that came too late to cut the run short still
    // gives Completed.
    m_end = m_completed ? RunEnd::Completed : stop_requested ? RunEnd::Stopped : RunEnd::Failed;
    // The progress line says how the run ended; it no longer counts towards an end time.
    const ProgressFigures f = m_progress.endFigures(m_end, QDateTime::currentDateTimeUtc());
    m_view->showProgress(f.fraction, f.text);
    return m_end == RunEnd::Completed ? LifetimeRunKeeper::End::Completed
           : m_end == RunEnd::Stopped ? LifetimeRunKeeper::End::Stopped
                                      : LifetimeRunKeeper::End::Failed;
}

// Counts from begin(), so a continued run's earlier cycles are not included.
QString LifeRunTracker::keptText() const {
    return m_cycles == 1 ? QStringLiteral("1 cycle kept")
                         : QStringLiteral("%1 cycles kept").arg(m_cycles);
}

void LifeRunTracker::showProgress() {
    const ProgressFigures f = m_progress.figures(QDateTime::currentDateTimeUtc());
    m_view->showProgress(f.fraction, f.text);
}

} // namespace lucivolt
