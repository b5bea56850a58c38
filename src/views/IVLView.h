#pragma once

#include "core/Measure.h"
#include "views/MeasurementView.h"

namespace lucivolt {

class IVLPlot;
class IVSettings;

// The I-V characterisation tab: settings column (controls, system, device, sweep, save,
// messages) and the I-V plot. The illuminance range sets the settle-time minimum (a rule of the
// tab's panel model); the plot's quantity selectors report through axis_signal.
class IVLView : public MeasurementView {
    Q_OBJECT
public:
    explicit IVLView(QWidget* parent = nullptr);

    // Members in building order.
    Controls* ivl_controls = nullptr;
    System* ivl_system = nullptr;
    IVSettings* ivl_settings = nullptr;
    DeviceSettings* ivl_device = nullptr;
    IVLPlot* ivl_plot = nullptr;
    SaveDataSettings* ivl_save = nullptr; // kind "IV": with "Save Data"
    MessageText* ivl_message = nullptr;

public slots:
    // Prepares the plot for a run (curves removed, secondary axis shown exactly when light is
    // measured) and resets its view.
    void resetPlot(const QList<int>& pixel_list, bool meas_light);
    // Adds the curve pair of the pixel whose sweep comes next.
    void addCurve(const QString& pixel_str);
    // Appends a new point of the pixel being measured.
    void plotData(const lucivolt::Point& point);
    // Draws a whole series of the pixel being measured.
    void plotData(const lucivolt::Series& data_dict);
    // Redraws every curve pair from all series measured so far.
    void changePlottedData(const lucivolt::IvlResult& data_dict);

signals:
    void axis_signal(); // the plot changed the quantity of an axis

protected:
    void enablePlot(bool enabled) override;
};

} // namespace lucivolt
