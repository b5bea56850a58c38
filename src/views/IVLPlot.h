#pragma once

#include "core/Measure.h"
#include "views/PlotPanel.h"

namespace lucivolt {

// The plot panel of the I-V tab: one pair of curves per measured pixel against the drive
// voltage, the left axis showing one quantity and the right axis another, both chosen with the
// selectors below the plot. Curves are drawn in measuring order (a sweep back to the start runs
// back along the same voltages). During a sweep each new point is appended to the pair of the
// pixel being measured; while the plot's controls are disabled for a run, the axes keep 20 %
// headroom, so most points only draw themselves.
class IVLPlot : public PlotPanel {
    Q_OBJECT
public:
    explicit IVLPlot(QWidget* parent = nullptr);

    DoubleYPlot* graph_iv = nullptr;
    QCPLegend* iv_legend = nullptr;

    // The curves of the current run, one pair per pixel in announcing order. Left curves are
    // named "Pixel {n} Left" (solid), right curves "Pixel {n} Right" (dashed); both 2.5 px.
    QList<PlotCurve*> left_curves;
    QList<PlotCurve*> right_curves;
    PlotCurve* active_left_curve = nullptr;
    PlotCurve* active_right_curve = nullptr;
    int pixel_total = 0;
    int current_pixel = -1;
    bool meas_light = true;
    // Brightness (HSV value) of every curve colour.
    static constexpr int max_colour = 200;

public slots:
    // Enables or disables the two check boxes and the two selectors; "Reset View", "Export Plot"
    // and the scale boxes stay usable. Disabled means a run is on (see above).
    void enableUI(bool enabled = true);
    // Prepares a new run: removes every curve and legend entry, ticks "Show Primary Axis",
    // ticks "Show Secondary Axis" exactly when light is measured, resets the view.
    void resetPlot(const QList<int>& pixel_list, bool meas_light);
    // Adds the curve pair of the next pixel; hue = position x 360 / pixel_total degrees.
    void addCurve(const QString& pixel_str);
    // Appends one measured point to the active pair.
    void addPoint(const lucivolt::Point& point);
    // Replaces the active pair's data with a whole series.
    void updatePlot(const lucivolt::Series& data);
    // Redraws every pair from a result; a pair whose pixel has no series is emptied.
    void changePlottedData(const lucivolt::IvlResult& result);

private:
    PixelRecord* active();
};

} // namespace lucivolt
