#pragma once

#include "core/Measure.h"
#include "views/LifetimeTable.h"
#include "views/PlotPanel.h"

namespace lucivolt {

// The plot panel of the lifetime tab: for each pixel of the run, two quantities against the
// elapsed time in hours, one on each axis. Points are appended once per measurement cycle; each
// pixel keeps all six quantities of its points, so choosing other quantities redraws what was
// measured, during a run or after it. The 24 curves are made once and reused: pixel p's pair
// has hue (p - 1) x 30 degrees in every run, the left one solid, the right one dashed, both
// 3 px wide and named "Pixel {p}".
//
// Memory stays bounded however long a run lasts: the run's pixels share a budget of raw points
// (at most 2,000,000 per pixel) and of envelope buckets; older points live on as envelopes
// (see EnvelopeStore). The data files hold every point.
//
// "Show Fit" in the bar under the plot draws each pixel's fitted stretched exponential
// L0 * exp(-(t / tau)^beta) from the start of the run to its projected LT50, dashed and thin in
// the pixel's colour, over the data, against the axis that shows "Luminance" (the left one when
// both do). The fit is a fit of luminance only: while neither axis shows it the box is disabled
// and no fitted curve is drawn. The curves follow every update of the figures (setFits).
class LifetimePlot : public PlotPanel {
    Q_OBJECT
public:
    static constexpr int kPixelCount = 12;
    // Raw points and finest envelope buckets per plot, shared by the run's pixels.
    static constexpr qint64 kRawBudget = 4'000'000;
    static constexpr qint64 kBucketBudget = 1'500'000;

    // Points of a fitted curve.
    static constexpr int kFitPoints = 64;

    explicit LifetimePlot(QWidget* parent = nullptr);

    // Pixel p's colour, as on the I-V tab (PlotPanel::pixelColour).
    static QColor pixelColour(int pixel);

    DoubleYPlot* graph_life = nullptr;
    QCPLegend* it_legend = nullptr;
    // Position p - 1 holds pixel p's curve.
    QList<PlotCurve*> left_curves;
    QList<PlotCurve*> right_curves;
    // The pixels of the current run.
    QList<int> pixel_list;
    // "Show Fit", off at first.
    QCheckBox* fit_box = nullptr;

public slots:
    // The check boxes, selectors and "Reset View" stay usable during a run: no visible effect.
    void enableUI(bool enabled = true);
    // Prepares a run over these pixels: clears the legend and all curves, shows the pixels'
    // curves with one legend entry each, resets the view.
    void resetPlot(const QList<int>& pixel_list);
    // Appends one point per pixel of the record at time / 3600 hours. Hidden curves keep
    // receiving points.
    void updatePlot(const lucivolt::CycleRecord& data);
    // The run's newest lifetime figures: the fitted curves of the pixels that have a fit and a
    // projected LT50 (drawn while "Show Fit" is ticked).
    void setFits(const QList<lucivolt::LifetimeFigureRow>& figures);

protected:
    void quantityChanged(bool left) override;

private:
    // Makes, updates or removes the fitted curves to match the figures, the box and the axes.
    void drawFits();

    QList<LifetimeFigureRow> m_fits;
};

} // namespace lucivolt
