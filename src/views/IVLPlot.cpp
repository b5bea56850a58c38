#include "views/IVLPlot.h"

#include "views/DoubleYPlot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>

namespace lucivolt {

IVLPlot::IVLPlot(QWidget* parent)
    : PlotPanel(QStringLiteral("Voltage"), QStringLiteral("V"), parent) {
    graph_iv = plot();
    iv_legend = legend();

    left_axis_box = new QComboBox(this);
    right_axis_box = new QComboBox(this);
    for (const PlotQuantity& q : axis_unit_dict()) {
        left_axis_box->addItem(q.key);
        right_axis_box->addItem(q.key);
    }
    left_axis_box->setCurrentText(left_axis);
    right_axis_box->setCurrentText(right_axis);
    grid()->addWidget(left_axis_box, 0, 0, Qt::AlignBottom | Qt::AlignLeft);
    grid()->addWidget(right_axis_box, 0, 0, Qt::AlignBottom | Qt::AlignRight);

    connect(left_axis_box, &QComboBox::currentTextChanged, this, &IVLPlot::updateLeftAxis);
    connect(right_axis_box, &QComboBox::currentTextChanged, this, &IVLPlot::updateRightAxis);
}

void IVLPlot::enableUI(bool enabled) {
    toggle_left->setEnabled(enabled);
    toggle_right->setEnabled(enabled);
    left_axis_box->setEnabled(enabled);
    right_axis_box->setEnabled(enabled);
}

void IVLPlot::resetPlot(const QList<int>& pixel_list, bool meas_light_) {
    for (QCPCurve* c : left_curves + right_curves)
        graph_iv->forgetCurve(c);
    graph_iv->clearPlottables();
    iv_legend->clearItems();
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
}

void IVLPlot::addCurve(const QString& pixel_str) {
    ++current_pixel;
    const int hue = pixel_total > 0 ? current_pixel * 360 / pixel_total : 0;
    const QColor colour = QColor::fromHsv(hue % 360, 255, max_colour, 255);

    auto* left = new QCPCurve(graph_iv->xAxis, graph_iv->yAxis);
    left->setName(QStringLiteral("Pixel %1 Left").arg(pixel_str));
    left->setPen(curvePen(colour, 2.5, false));
    auto* right = new QCPCurve(graph_iv->xAxis, graph_iv->right_axis);
    right->setName(QStringLiteral("Pixel %1 Right").arg(pixel_str));
    right->setPen(curvePen(colour, 2.5, true));
    right->setVisible(meas_light);
    left_curves.append(left);
    right_curves.append(right);
    active_left_curve = left;
    active_right_curve = right;

    // The legend names the pixel once, by its solid curve.
    graph_iv->addLegendEntry(left, QStringLiteral("Pixel %1").arg(pixel_str));
    graph_iv->clearCurveBounds(left);
    graph_iv->clearCurveBounds(right);
    graph_iv->replot(QCustomPlot::rpQueuedReplot);
}

void IVLPlot::setCurveData(QCPCurve* curve, const Series& series, const QString& quantity) {
    Quantity q = Quantity::Current;
    const QVector<double>& keys = series.column(Quantity::Voltage);
    if (!quantityFromKey(quantity, &q)) {
        curve->data()->clear();
        graph_iv->clearCurveBounds(curve);
        return;
    }
    const QVector<double>& values = series.column(q);
    curve->setData(keys, values);
    graph_iv->setCurveBounds(curve, keys, values);
}

void IVLPlot::updatePlot(const Series& data) {
    if (!active_left_curve || !active_right_curve)
        return;
    setCurveData(active_left_curve, data, left_axis);
    setCurveData(active_right_curve, data, right_axis);
    graph_iv->refresh();
}

void IVLPlot::changePlottedData(const IvlResult& result) {
    for (qsizetype i = 0; i < left_curves.size() && i < right_curves.size(); ++i) {
        QCPCurve* left = left_curves[i];
        QCPCurve* right = right_curves[i];
        // The pixel number is the second word of the left curve's name.
        bool ok = false;
        const int pixel = left->name().section(QLatin1Char(' '), 1, 1).toInt(&ok);
        const Series* series = nullptr;
        for (const PixelSeries& ps : result)
            if (ok && ps.pixel == pixel) {
                series = &ps.series;
                break;
            }
        if (!series) {
            // A pixel announced but not measured (its set-up failed): nothing to show in the
            // new quantity, so its curves are emptied rather than left in the old one.
            for (QCPCurve* c : {left, right}) {
                c->data()->clear();
                graph_iv->clearCurveBounds(c);
            }
            continue;
        }
        setCurveData(left, *series, left_axis);
        setCurveData(right, *series, right_axis);
    }
    graph_iv->refresh();
}

QList<QCPAbstractPlottable*> IVLPlot::curvesToShow(bool left) const {
    QList<QCPAbstractPlottable*> out;
    for (QCPCurve* c : left ? left_curves : right_curves)
        out.append(c);
    return out;
}

} // namespace lucivolt
