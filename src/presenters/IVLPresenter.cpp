#include "presenters/IVLPresenter.h"

#include "models/IVLMeasurement.h"
#include "models/Worker.h"
#include "views/IVLView.h"

namespace lucivolt {

IVLPresenter::IVLPresenter(IVLView* view, IVLMeasurement* model, QThreadPool* thread_pool,
                           Dialogs& dialogs, QObject* parent)
    : MeasurementPresenter(
          view, SettingsTab::Ivl, thread_pool, dialogs,
          QStringLiteral("Error, could not delete profile."),
          // The run takes the plan read as its start was prepared.
          [this, model](const SettingDict&) { return measurementWorker(*model, m_plan); },
          [model] { model->setStop(); }, parent),
      m_model(model), m_session(static_cast<MessageSink&>(*this)) {
    connect(view, &IVLView::axis_signal, this, &IVLPresenter::plottingChanged);
    start();
}

IVLView* IVLPresenter::ivlView() const {
    return static_cast<IVLView*>(m_view);
}

bool IVLPresenter::prepareRun(const SettingDict& settings) {
    m_plan = IvlPlan(settings);
    return true;
}

void IVLPresenter::discardData() {
    m_result.clear();
}

void IVLPresenter::beginRun(const SettingDict&, WorkerSignals* signals_) {
    ivlView()->resetPlot(m_plan.device.pixels, m_plan.measure_light);
    connect(signals_, &WorkerSignals::next_signal, this, &IVLPresenter::addCurve);
    // The sweep's pixel has its curve from next_signal: the point goes onto it.
    connect(signals_, &WorkerSignals::point, m_view,
            [view = ivlView()](int, const Point& point) { view->plotData(point); });
    // Points done of all points, and the time left at the pace measured so far.
    m_progress = IvlProgress(IvlProgress::totalPoints(m_plan));
    m_clock.start();
    m_session.beginRun(QDateTime::currentDateTimeUtc());
    connect(signals_, &WorkerSignals::point, this, [this] {
        m_progress.pointDone(m_clock.elapsed() / 1000.0);
        const ProgressFigures f = m_progress.figures();
        m_view->showProgress(f.fraction, f.text);
    });
    connect(signals_, &WorkerSignals::result, this, &IVLPresenter::getResult);
}

void IVLPresenter::getResult(const QVariant& value) {
    m_result = value.value<IvlResult>();
    m_session.endRun(stopRequested() ? RunRecord::State::Stopped : RunRecord::State::Completed,
                     QDateTime::currentDateTimeUtc());
    // Saved automatically unless the user stopped the run; whatever no file holds afterwards
    // (saving off, a stopped run, a failed save) is marked unsaved so that nothing is dropped
    // without a question. The run ends once its save has: it stays active meanwhile, and its
    // closing message follows the save's.
    if (m_plan.save.auto_save && !stopRequested()) {
        holdEnd();
        ++m_saves;
        m_session.saveData(m_result, m_view->getSettings(), m_plan,
                           [this](const IvlRunSession::Outcome& outcome) {
                               --m_saves;
                               if (!outcome.saved && !m_result.isEmpty())
                                   setUnsaved(true);
                               releaseEnd();
                           });
        return;
    }
    if (!m_result.isEmpty())
        setUnsaved(true);
}

void IVLPresenter::endRun() {
    // The progress line says how the run ended; it no longer counts down.
    const ProgressFigures f = m_progress.endFigures(runEnd());
    m_view->showProgress(f.fraction, f.text);
}

QString IVLPresenter::keptText() const {
    return QStringLiteral("%1 of %2 points kept").arg(m_progress.done()).arg(m_progress.total());
}

void IVLPresenter::addCurve(const QString& pixel) {
    ivlView()->addCurve(pixel);
}

void IVLPresenter::saveData() {
    ++m_saves;
    m_session.saveData(m_result, m_view->getSettings(), m_plan,
                       [this](const IvlRunSession::Outcome&) { --m_saves; });
}

void IVLPresenter::saveMeasurementSettings(const SettingDict& settings) {
    m_session.saveMeasurementSettings(settings, m_plan);
}

void IVLPresenter::plottingChanged() {
    if (!m_result.isEmpty())
        ivlView()->changePlottedData(m_result);
}

} // namespace lucivolt
