#pragma once

#include "core/Measure.h"
#include "core/SettingDict.h"
#include "views/LifetimeTable.h"
#include "views/MeasurementView.h"

namespace lucivolt {

class LifetimePlot;
class LifetimeSettings;

// The lifetime tab: settings column (controls, system, device, hold, save, messages) and the
// lifetime plot. Every change of the pixel selection applies the interval rule (a rule of the
// tab's panel model). The plotted quantities follow changePlotAxes (called when a run starts)
// and either pair of selectors (the settings' and the plot's, kept alike). The run's lifetime
// figures show in a table under the plot (the two share the plot's cell, split by a handle the
// user can drag) and as fitted curves on the plot.
class LifetimeView : public MeasurementView {
    Q_OBJECT
public:
    explicit LifetimeView(QWidget* parent = nullptr);

    // Members in building order.
    Controls* life_controls = nullptr;
    System* life_system = nullptr;
    DeviceSettings* life_device = nullptr;
    LifetimeSettings* life_settings = nullptr;
    LifetimePlot* life_plot = nullptr;
    SaveDataSettings* life_save = nullptr; // kind "Life": "Save During Measurement"
    MessageText* life_message = nullptr;
    LifetimeTable* life_table = nullptr; // under the plot

public slots:
    // Prepares the plot and the figures table for a run over these pixels (the plot resets its
    // own view).
    // `voltage_rise`: a constant-current run, whose table shows the voltage rise too.
    void resetPlot(const QList<int>& pixel_list, bool voltage_rise = false);
    // Appends one cycle: the newest point of each pixel measured.
    void plotData(const lucivolt::CycleRecord& data_dict);
    // Sets the plotted quantities from left_axis_label and right_axis_label of the LIFETIME
    // section (left first).
    void changePlotAxes(const lucivolt::SettingDict::Section& lifetime);
    // The same, taking the whole settings record.
    void changePlotAxes(const lucivolt::SettingDict& setting_dict);
    // Shows the run's newest lifetime figures in the table and as fitted curves.
    void showLifetimeFigures(const QList<lucivolt::LifetimeFigureRow>& figures);
    // Applies the interval rule to a pixel selection.
    void pixelStateChanged(const QList<int>& pixel_list);

protected:
    void enablePlot(bool enabled) override;
};

} // namespace lucivolt
