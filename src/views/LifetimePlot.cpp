#include "views/LifetimePlot.h"

#include "views/DoubleYPlot.h"
#include "views/EnvelopeStore.h"
#include "views/PlotCurve.h"

namespace lucivolt {

LifetimePlot::LifetimePlot(QWidget* parent)
    : PlotPanel(QStringLiteral("Elapsed Time"), QStringLiteral("Hours"), parent) {
    graph_life = plot();
    it_legend = legend();
    // Points are appended once per cycle for hours: the axes keep some room to grow, so most
    // frames only draw the new points. Time starts at zero, and the first points of a run get
    // a range of a few minutes rather than one of microseconds.
    graph_life->setAutoRangeHeadroom(0.1);
    graph_life->setAutoRangeFromZero(graph_life->xAxis, 0.1);
    for (int p = 1; p <= kPixelCount; ++p) {
        const QColor colour = QColor::fromHsv((p - 1) * 360 / kPixelCount, 255, 200, 255);
        const QString name = QStringLiteral("Pixel %1").arg(p);
        PixelRecord& record = addRecord(p, name, colour, 3, name, name);
        left_curves.append(record.left);
        right_curves.append(record.right);
    }
}

void LifetimePlot::enableUI(bool) {}

void LifetimePlot::resetPlot(const QList<int>& pixels) {
    graph_life->clearLegendEntries();
    pixel_list = pixels;
    const qint64 share = std::max<qint64>(pixel_list.size(), 1);
    for (PixelRecord& record : mutableRecords()) {
        removeExtraCurves(record);
        record.data->clear();
        record.data->setRawCap(std::min<qint64>(kRawBudget / share, 2'000'000));
        record.data->setBucketCap(kBucketBudget / share);
        record.in_run = false;
        record.left->setVisible(false);
        record.right->setVisible(false);
    }
    for (int p : pixel_list) {
        if (p < 1 || p > kPixelCount)
            continue;
        PixelRecord& record = mutableRecords()[p - 1];
        record.in_run = true;
        record.left->setVisible(true);
        record.right->setVisible(true);
        graph_life->addLegendEntry(record.left, QStringLiteral("Pixel %1").arg(p));
    }
    resetView();
    graph_life->replot(QCustomPlot::rpQueuedReplot);
}

void LifetimePlot::updatePlot(const CycleRecord& data) {
    for (const CyclePoint& cp : data) {
        if (cp.pixel < 1 || cp.pixel > kPixelCount)
            continue;
        appendPoint(mutableRecords()[cp.pixel - 1], cp.time / 3600.0, cp.point);
    }
    graph_life->refresh();
}

void LifetimePlot::quantityChanged(bool) {
    for (PixelRecord& record : mutableRecords())
        showQuantities(record);
    graph_life->applyAutoRange();
}

} // namespace lucivolt
