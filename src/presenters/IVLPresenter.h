#pragma once

#include "core/Measure.h"
#include "core/RunPlan.h"
#include "files/RunRecord.h"
#include "models/RunProgress.h"
#include "presenters/MeasurementPresenter.h"
#include "runs/IvlRunSession.h"

#include <QElapsedTimer>

namespace lucivolt {

class IVLMeasurement;
class IVLView;

// Joins the I-V characterisation tab to the sweep engine: starts sweeps on the shared thread
// pool, routes messages and live data to the tab, keeps the finished result, has its run
// session save it off the user-interface thread (after the run or on request) and tells the main
// window when a run starts and ends and whether the tab holds unsaved data: a result that no file
// holds, whether saving was off, the run was stopped or the automatic save failed.
class IVLPresenter : public MeasurementPresenter {
    Q_OBJECT
public:
    IVLPresenter(IVLView* view, IVLMeasurement* model, QThreadPool* thread_pool,
                 Dialogs& dialogs = widgetDialogs(), QObject* parent = nullptr);

    static constexpr char tab[] = "I-V Characterisation";

    // The last sweep's result, in measuring order; empty when there is nothing to save.
    const IvlResult& result() const { return m_result; }

    void getResult(const QVariant& value);
    void addCurve(const QString& pixel);
    // Saves the kept result into the folder and under the label the panels show now.
    void saveData() override;
    // Whether a save asked for has not yet reported its end.
    bool savePending() const { return m_saves > 0; }
    void saveMeasurementSettings(const SettingDict& settings);
    void plottingChanged();

protected:
    bool prepareRun(const SettingDict& settings) override;
    void discardData() override;
    void beginRun(const SettingDict& settings, WorkerSignals* signals_) override;
    void endRun() override;
    QString keptText() const override;

private:
    IVLView* ivlView() const;

    IVLMeasurement* m_model;
    IvlResult m_result;
    // The plan of the current (or last) run, read at its start: its settings file and run
    // record tell of it.
    IvlPlan m_plan;
    IvlProgress m_progress;
    QElapsedTimer m_clock;
    IvlRunSession m_session;
    int m_saves = 0; // saves asked for whose end has not been reported
};

} // namespace lucivolt
