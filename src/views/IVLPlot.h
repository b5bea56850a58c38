#pragma once

#include "core/Measure.h"
#include "views/PlotPanel.h"

class QComboBox;
class QCPCurve;

namespace lucivolt {

// The plot panel of the I-V tab: one pair of curves per measured pixel against the drive
// voltage, the left axis showing one quantity and the right axis another, both chosen with the
// selectors at the plot's bottom corners. Curves are drawn in measuring order (a sweep back to
// the start runs back along the same voltages).
class IVLPlot : public PlotPanel {
    Q_OBJECT
public:
    explicit IVLPlot(QWidget* parent = nullptr);

    DoubleYPlot* graph_iv = nullptr;
    QCPLegend* iv_legend = nullptr;
    QComboBox* left_axis_box = nullptr;
    QComboBox* right_axis_box = nullptr;

    // The curves of the current run, one pair per pixel in announcing order. Left curves are
    // named "Pixel {n} Left" (solid), right curves "Pixel {n} Right" (dashed); both 2.5 px.
    QList<QCPCurve*> left_curves;
    QList<QCPCurve*> right_curves;
    QCPCurve* active_left_curve = nullptr;
    QCPCurve* active_right_curve = nullptr;
    int pixel_total = 0;
    int current_pixel = -1;
    bool meas_light = true;
    // Brightness (HSV value) of every curve colour.
    static constexpr int max_colour = 200;

public slots:
    // Enables or disables the two check boxes and the two selectors; "Reset View" stays usable.
    void enableUI(bool enabled = true);
    // Prepares a new run: removes every curve and legend entry, ticks "Show Primary Axis",
    // ticks "Show Secondary Axis" exactly when light is measured, resets the view.
    void resetPlot(const QList<int>& pixel_list, bool meas_light);
    // Adds the curve pair of the next pixel; hue = position x 360 / pixel_total degrees.
    void addCurve(const QString& pixel_str);
    // Replaces the active pair's data with the whole series so far.
    void updatePlot(const lucivolt::Series& data);
    // Redraws every pair from a result; a pair whose pixel has no series is emptied.
    void changePlottedData(const lucivolt::IvlResult& result);

protected:
    QList<QCPAbstractPlottable*> curvesToShow(bool left) const override;

private:
    void setCurveData(QCPCurve* curve, const Series& series, const QString& quantity);
};

} // namespace lucivolt
