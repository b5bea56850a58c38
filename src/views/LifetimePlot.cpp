#include "views/LifetimePlot.h"

#include "views/DoubleYPlot.h"

namespace lucivolt {

LifetimePlot::LifetimePlot(QWidget* parent)
    : PlotPanel(QStringLiteral("Elapsed Time"), QStringLiteral("Hours"), parent) {
    graph_life = plot();
    it_legend = legend();
    // Points are appended once per cycle for hours: the axes keep some room to grow, so most
    // replots only draw the new points.
    graph_life->setAutoRangeHeadroom(0.1);
    m_canvas = new StreamCanvas(graph_life, graph_life->axisRect());
    for (int p = 1; p <= kPixelCount; ++p) {
        const QColor colour = QColor::fromHsv((p - 1) * 360 / kPixelCount, 255, 200, 255);
        const QString name = QStringLiteral("Pixel %1").arg(p);
        auto* left = new StreamGraph(graph_life->xAxis, graph_life->yAxis);
        left->setName(name);
        left->setPen(curvePen(colour, 3, false));
        left->setVisible(false);
        auto* right = new StreamGraph(graph_life->xAxis, graph_life->right_axis);
        right->setName(name);
        right->setPen(curvePen(colour, 3, true));
        right->setVisible(false);
        m_canvas->addGraph(left);
        m_canvas->addGraph(right);
        left_curves.append(left);
        right_curves.append(right);
    }
}

void LifetimePlot::enableUI(bool) {}

void LifetimePlot::resetPlot(const QList<int>& pixels) {
    it_legend->clearItems();
    for (QCPGraph* g : left_curves + right_curves) {
        g->data()->clear();
        graph_life->clearCurveBounds(g);
        g->setVisible(false);
    }
    pixel_list = pixels;
    for (int p : pixel_list) {
        if (p < 1 || p > kPixelCount)
            continue;
        left_curves[p - 1]->setVisible(true);
        right_curves[p - 1]->setVisible(true);
        graph_life->addLegendEntry(left_curves[p - 1], QStringLiteral("Pixel %1").arg(p));
    }
    resetView();
}

void LifetimePlot::updatePlot(const CycleRecord& data) {
    Quantity left = Quantity::Current;
    Quantity right = Quantity::Luminance;
    const bool haveLeft = quantityFromKey(left_axis, &left);
    const bool haveRight = quantityFromKey(right_axis, &right);
    for (const CyclePoint& cp : data) {
        if (cp.pixel < 1 || cp.pixel > kPixelCount)
            continue;
        const double t = cp.time / 3600.0;
        if (haveLeft) {
            left_curves[cp.pixel - 1]->addData(t, cp.point[left]);
            graph_life->extendCurveBounds(left_curves[cp.pixel - 1], t, cp.point[left]);
        }
        if (haveRight) {
            right_curves[cp.pixel - 1]->addData(t, cp.point[right]);
            graph_life->extendCurveBounds(right_curves[cp.pixel - 1], t, cp.point[right]);
        }
    }
    graph_life->refresh();
}

QList<QCPAbstractPlottable*> LifetimePlot::curvesToShow(bool left) const {
    QList<QCPAbstractPlottable*> out;
    for (int p : pixel_list)
        if (p >= 1 && p <= kPixelCount)
            out.append(left ? left_curves[p - 1] : right_curves[p - 1]);
    return out;
}

} // namespace lucivolt
