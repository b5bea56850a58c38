#pragma once

#include "core/Measure.h"
#include "files/RunRecord.h"
#include "models/RunProgress.h"
#include "presenters/MeasurementPresenter.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace lucivolt {

class IVLMeasurement;
class IVLView;

// Joins the I-V characterisation tab to the sweep engine: starts sweeps on the shared thread
// pool, routes messages and live data to the tab, keeps the finished result, saves it (after the
// run or on request) and tells the main window when a run starts and ends and whether the tab
// holds unsaved data: a result that no file holds, whether saving was off, the run was stopped
// or the automatic save failed.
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
    // What the run record of a save of the kept result tells of its run.
    IvlRunFacts runFacts() const;

    IVLMeasurement* m_model;
    IvlResult m_result;
    IvlProgress m_progress;
    QElapsedTimer m_clock;
    QDateTime m_start_utc;
    QDateTime m_end_utc;
    bool m_stopped = false;
};

} // namespace lucivolt
