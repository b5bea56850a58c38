#pragma once

#include "core/Measure.h"
#include "views/PlotPanel.h"

class QCPGraph;
class StreamCanvas;

namespace lucivolt {

// The plot panel of the lifetime tab: for each pixel of the run, two quantities against the
// elapsed time in hours, one on each axis. Points are appended once per measurement cycle.
// The 24 curves are made once and reused: pixel p's pair has hue (p - 1) x 30 degrees in every
// run, the left one solid, the right one dashed, both 3 px wide and named "Pixel {p}".
class LifetimePlot : public PlotPanel {
    Q_OBJECT
public:
    static constexpr int kPixelCount = 12;

    explicit LifetimePlot(QWidget* parent = nullptr);

    DoubleYPlot* graph_life = nullptr;
    QCPLegend* it_legend = nullptr;
    // Position p - 1 holds pixel p's curve.
    QList<QCPGraph*> left_curves;
    QList<QCPGraph*> right_curves;
    // The pixels of the current run.
    QList<int> pixel_list;

public slots:
    // The check boxes and "Reset View" stay usable during a run: no visible effect.
    void enableUI(bool enabled = true);
    // Prepares a run over these pixels: clears the legend and all curves, shows the pixels'
    // curves with one legend entry each, resets the view.
    void resetPlot(const QList<int>& pixel_list);
    // Appends one point per pixel of the record: (time / 3600 h, value of the axis quantity).
    // Hidden curves keep receiving points.
    void updatePlot(const lucivolt::CycleRecord& data);

protected:
    QList<QCPAbstractPlottable*> curvesToShow(bool left) const override;

private:
    StreamCanvas* m_canvas = nullptr;
};

} // namespace lucivolt
