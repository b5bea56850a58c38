#include "views/IVLPlot.h"

#include "views/DoubleYPlot.h"
#include "views/EnvelopeStore.h"
#include "views/PlotCurve.h"

#include <QCheckBox>
#include <QComboBox>

namespace lucivolt {

IVLPlot::IVLPlot(QWidget* parent)
    : PlotPanel(QStringLiteral("Voltage"), QStringLiteral("V"), parent) {
    graph_iv = plot();
    iv_legend = legend();
}

void IVLPlot::enableUI(bool enabled) {
    toggle_left->setEnabled(enabled);
    toggle_right->setEnabled(enabled);
    left_axis_box->setEnabled(enabled);
    right_axis_box->setEnabled(enabled);
    // While a run streams points in, the axes keep some room to grow, so that most points only
    // draw themselves; afterwards they fit the data again.
    graph_iv->setAutoRangeHeadroom(enabled ? 0.0 : 0.2);
    if (enabled)
        graph_iv->refresh();
}

void IVLPlot::resetPlot(const QList<int>& pixel_list, bool meas_light_) {
    clearRecords();
    left_curves.clear();
    right_curves.clear();
    active_left_curve = nullptr;
    active_right_curve = nullptr;
    meas_light = meas_light_;
    toggle_left->setChecked(true);
    toggle_right->setChecked(meas_light);
    pixel_total = static_cast<int>(pixel_list.size());
    current_pixel = -1;
    resetView();
    graph_iv->replot(QCustomPlot::rpQueuedReplot);
}

void IVLPlot::addCurve(const QString& pixel_str) {
    ++current_pixel;
    // A pixel has the same colour on both tabs.
    const QColor colour = pixelColour(pixel_str.toInt());
    const QString label = QStringLiteral("Pixel %1").arg(pixel_str);
    PixelRecord& record = addRecord(pixel_str.toInt(), label, colour, 2.5,
                                    QStringLiteral("Pixel %1 Left").arg(pixel_str),
                                    QStringLiteral("Pixel %1 Right").arg(pixel_str));
    record.in_run = true;
    record.left->setVisible(true);
    record.right->setVisible(meas_light);
    left_curves.append(record.left);
    right_curves.append(record.right);
    active_left_curve = record.left;
    active_right_curve = record.right;
    // The legend names the pixel once, by its solid curve.
    graph_iv->addLegendEntry(record.left, label);
    graph_iv->replot(QCustomPlot::rpQueuedReplot);
}

PixelRecord* IVLPlot::active() {
    if (!active_left_curve)
        return nullptr;
    for (PixelRecord& r : mutableRecords())
        if (r.left == active_left_curve)
            return &r;
    return nullptr;
}

void IVLPlot::addPoint(const Point& point) {
    PixelRecord* record = active();
    if (!record)
        return;
    appendPoint(*record, point[Quantity::Voltage], point);
    graph_iv->refresh();
}

void IVLPlot::updatePlot(const Series& data) {
    PixelRecord* record = active();
    if (!record)
        return;
    record->data->clear();
    for (qsizetype i = 0; i < data.size(); ++i)
        appendPoint(*record, data.column(Quantity::Voltage).at(i), data.point(i));
    graph_iv->refresh();
}

void IVLPlot::changePlottedData(const IvlResult& result) {
    for (PixelRecord& record : mutableRecords()) {
        const Series* series = nullptr;
        for (const PixelSeries& ps : result)
            if (ps.pixel == record.pixel) {
                series = &ps.series;
                break;
            }
        // A pixel announced but not measured (its set-up failed) has nothing to show in the
        // new quantity, so its curves are emptied rather than left in the old one.
        record.data->clear();
        if (series)
            for (qsizetype i = 0; i < series->size(); ++i)
                appendPoint(record, series->column(Quantity::Voltage).at(i), series->point(i));
        showQuantities(record);
    }
    graph_iv->refresh();
}

} // namespace lucivolt
