#include "presenters/LifeRunTracker.h"

#include "files/SaveSequences.h"
#include "models/LifeMeasurement.h"
#include "models/Worker.h"
#include "views/MeasurementView.h"

namespace lucivolt {

LifeRunTracker::LifeRunTracker(MeasurementView* view, LifeMeasurement* model, MessageSink& sink,
                               QObject* parent)
    : QObject(parent), m_view(view), m_model(model), m_keeper(sink) {
    m_ticker.setInterval(10000);
    connect(&m_ticker, &QTimer::timeout, this, &LifeRunTracker::showProgress);
}

std::optional<RunRecord> LifeRunTracker::interruptedRun(const SettingDict& panel_settings) {
    const LifetimeRunKeeper::Found found =
        LifetimeRunKeeper::findResumable(panel_settings, QDateTime::currentDateTimeUtc());
    if (!found.record && found.interrupted)
        m_view->printError(found.refusal.toHtmlEscaped());
    return found.record;
}

void LifeRunTracker::continueFiles(LifetimeSave& save, const SettingDict& settings) {
    m_keeper.resume(save, *m_resume,
                    settings.value(QStringLiteral("SYSTEM"), QStringLiteral("address")).toString(),
                    QDateTime::currentDateTimeUtc());
}

void LifeRunTracker::begin(const LifetimeSave& save, const SettingDict& settings, bool saving,
                           WorkerSignals* signals_) {
    m_completed = false;
    m_cycles = 0;
    m_keeping = saving;
    const double duration =
        settings.value(QStringLiteral("LIFETIME"), QStringLiteral("duration")).toDouble() * 3600;
    m_progress = LifetimeProgress(QDateTime(), duration);
    if (m_resume) {
        m_model->resumeFrom(m_resume->origin_utc, [record = *m_resume] {
            return LifetimeRunKeeper::earlierRows(record);
        });
        m_progress.setOrigin(m_resume->origin_utc);
    } else if (saving) {
        m_keeper.begin(save, settings, QDateTime::currentDateTimeUtc());
    }
    connect(signals_, &WorkerSignals::result, this,
            [this](const QVariant& value) { m_completed = value.toBool(); });
    m_ticker.start();
    showProgress();
}

void LifeRunTracker::cycle() {
    ++m_cycles;
    if (!m_progress.hasOrigin()) {
        // Known to the engine before its first cycle is delivered.
        m_progress.setOrigin(m_model->runOrigin());
        if (m_keeping)
            m_keeper.setOrigin(m_model->runOrigin());
    }
    showProgress();
}

void LifeRunTracker::end(bool stop_requested) {
    m_ticker.stop();
    m_end = m_completed ? RunEnd::Completed : stop_requested ? RunEnd::Stopped : RunEnd::Failed;
    // The progress line says how the run ended; it no longer counts towards an end time.
    const ProgressFigures f = m_progress.endFigures(m_end, QDateTime::currentDateTimeUtc());
    m_view->showProgress(f.fraction, f.text);
    if (m_keeping)
        m_keeper.end(m_end == RunEnd::Completed ? LifetimeRunKeeper::End::Completed
                     : m_end == RunEnd::Stopped ? LifetimeRunKeeper::End::Stopped
                                                : LifetimeRunKeeper::End::Failed);
    m_keeping = false;
}

QString LifeRunTracker::keptText() const {
    return m_cycles == 1 ? QStringLiteral("1 cycle kept")
                         : QStringLiteral("%1 cycles kept").arg(m_cycles);
}

void LifeRunTracker::showProgress() {
    const ProgressFigures f = m_progress.figures(QDateTime::currentDateTimeUtc());
    m_view->showProgress(f.fraction, f.text);
}

} // namespace lucivolt
