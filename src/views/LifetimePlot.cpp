/*
 * Draws the decay of up to twelve pixels over time, with an optional fitted curve for each. One
 * record per pixel is made at construction and reused by every run: resetPlot empties them and
 * marks the run's pixels, then updatePlot appends each cycle. Fits take a separate path: setFits
 * stores the newest figures and drawFits brings the fitted curves in line with them. drawFits also
 * runs when the box is toggled or an axis changes its quantity.
 */
#include "views/LifetimePlot.h"

#include "views/DoubleYPlot.h"
#include "views/EnvelopeStore.h"
#include "views/PlotCurve.h"
#include "views/VarnelWidgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <algorithm>
#include <cmath>

namespace lucivolt {

namespace {

// Compared with the quantity of each axis to find the one the fits belong to.
const QString kLuminance = QStringLiteral("Luminance");
const QString kFitLayer = QStringLiteral("fits");

// Guards fittedCurve, which dereferences all four figures, divides by tau and beta, and needs an
// end time above zero. A NaN fails the comparisons too.
bool drawable(const LifetimeFigureRow& f) {
    return f.l0 && f.tau && f.beta && f.lt50_projected && *f.l0 > 0 && *f.tau > 0 && *f.beta > 0 &&
           std::isfinite(*f.lt50_projected) && *f.lt50_projected > 0;
}

// L0 * exp(-(t / tau)^beta) from t = 0 to the projected LT50, at times evenly spread in time
// and at times evenly spread in luminance, so that both a steep start (beta < 1) and a long
// flat one (beta > 1) are drawn smooth.
void fittedCurve(const LifetimeFigureRow& f, int points, QVector<double>* keys,
                 QVector<double>* values) {
    const double l0 = *f.l0, tau = *f.tau, beta = *f.beta, end = *f.lt50_projected;
    const int half = std::max(points / 2, 2);
    keys->clear();
    for (int i = 0; i <= half; ++i)
        keys->append(end * i / half);
    // Solves the curve for the time at which luminance has fallen to 1 - 0.5 * i / half of L0.
    // With 64 points half is 32, so i = 16 means 75 % of L0: for tau = 100 and beta = 1 that is t
    // = 28.8. This adds 31 times to the 33 evenly spaced ones.
    for (int i = 1; i < half; ++i)
        keys->append(tau * std::pow(-std::log(1.0 - 0.5 * i / half), 1.0 / beta));
    // The two sets of times interleave, and drawFits hands the keys to the graph as already
    // sorted.
    std::sort(keys->begin(), keys->end());
    values->clear();
    for (double t : std::as_const(*keys))
        values->append(l0 * std::exp(-std::pow(t / tau, beta)));
}

} // namespace

QColor LifetimePlot::pixelColour(int pixel) {
    return PlotPanel::pixelColour(pixel);
}

LifetimePlot::LifetimePlot(QWidget* parent)
    : PlotPanel(QStringLiteral("Elapsed Time"), QStringLiteral("Hours"), parent) {
    graph_life = plot();
    it_legend = legend();
    // Points are appended once per cycle for hours: the axes keep some room to grow, so most
    // frames only draw the new points. Time starts at zero, and the first points of a run get
    // a range of a few minutes rather than one of microseconds.
    graph_life->setAutoRangeHeadroom(0.1);
    graph_life->setAutoRangeFromZero(graph_life->xAxis, 0.1);
    // Records are made in pixel order because resetPlot and updatePlot find pixel p at position p
    // - 1.
    for (int p = 1; p <= kPixelCount; ++p) {
        const QColor colour = pixelColour(p);
        const QString name = QStringLiteral("Pixel %1").arg(p);
        PixelRecord& record = addRecord(p, name, colour, 3, name, name);
        left_curves.append(record.left);
        right_curves.append(record.right);
    }

    // The fitted curves are drawn over the data, which they follow closely.
    QCPLayer* curves = graph_life->layer(QStringLiteral("curves"));
    graph_life->addLayer(kFitLayer, curves ? curves : graph_life->layer(QStringLiteral("main")),
                         QCustomPlot::limAbove);
    fit_box = new QCheckBox(QStringLiteral("Show Fit"), this);
    fit_box->setToolTip(QStringLiteral("Each pixel's fitted stretched exponential, to its "
                                       "projected LT50 (luminance only)"));
    addBarWidget(fit_box);
    connect(fit_box, &QCheckBox::toggled, this, [this] { drawFits(); });
}

void LifetimePlot::enableUI(bool) {}

void LifetimePlot::resetPlot(const QList<int>& pixels) {
    graph_life->clearLegendEntries();
    pixel_list = pixels;
    // At least 1, so an empty pixel list does not divide by zero. Four pixels get 1,000,000 raw
    // points and 375,000 buckets each; a single pixel would get 4,000,000 raw points but is held
    // to 2,000,000.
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
        // Pixel numbers index the records directly, so one outside 1 to 12 must be skipped.
        if (p < 1 || p > kPixelCount)
            continue;
        PixelRecord& record = mutableRecords()[p - 1];
        record.in_run = true;
        record.left->setVisible(true);
        record.right->setVisible(true);
        graph_life->addLegendEntry(record.left, QStringLiteral("Pixel %1").arg(p));
    }
    // Without this, ticking the box early in the new run would draw the previous run's fits for
    // pixels that are in both.
    m_fits.clear();
    resetView();
    graph_life->replot(QCustomPlot::rpQueuedReplot);
}

void LifetimePlot::updatePlot(const CycleRecord& data) {
    for (const CyclePoint& cp : data) {
        if (cp.pixel < 1 || cp.pixel > kPixelCount)
            continue;
        // Times arrive in seconds and the axis is in hours: 5400 becomes 1.5.
        appendPoint(mutableRecords()[cp.pixel - 1], cp.time / 3600.0, cp.point);
    }
    graph_life->refresh();
}

void LifetimePlot::quantityChanged(bool) {
    for (PixelRecord& record : mutableRecords())
        showQuantities(record);
    // Luminance may have moved to the other axis or left the plot. drawFits adjusts the range only
    // if a fitted curve changed, so the range is applied below in any case.
    drawFits();
    graph_life->applyAutoRange();
}

void LifetimePlot::setFits(const QList<LifetimeFigureRow>& figures) {
    // The list is replaced as a whole: a pixel missing from the new figures loses its fitted
    // curve.
    m_fits = figures;
    drawFits();
}

void LifetimePlot::drawFits() {
    QCPAxis* axis = left_axis == kLuminance    ? graph_life->yAxis
                    : right_axis == kLuminance ? graph_life->right_axis
                                               : nullptr;
    fit_box->setEnabled(axis != nullptr);
    const bool show = axis != nullptr && fit_box->isChecked();
    bool changed = false;
    QVector<double> keys, values;
    for (PixelRecord& record : mutableRecords()) {
        const auto fit = std::find_if(m_fits.cbegin(), m_fits.cend(), [&](const auto& f) {
            return f.pixel == record.pixel && drawable(f);
        });
        auto* graph = record.extra.isEmpty() ? nullptr : qobject_cast<QCPGraph*>(record.extra[0]);
        // A curve is also removed when it hangs on the wrong axis. In that case the pixel still
        // has a fit, so the next test lets it through and the curve is made anew on the right
        // axis.
        if (!show || !record.in_run || fit == m_fits.cend() ||
            (graph && graph->valueAxis() != axis)) {
            // Noted before the removal, which empties the list this looks at.
            changed = changed || !record.extra.isEmpty();
            removeExtraCurves(record);
            graph = nullptr;
        }
        if (!show || !record.in_run || fit == m_fits.cend())
            continue;
        if (!graph) {
            // The graph registers itself with the plot of its axes, which then owns it.
            graph = new QCPGraph(graph_life->xAxis, axis);
            graph->setLayer(kFitLayer);
            graph->setName(QStringLiteral("Pixel %1 fit").arg(record.pixel));
            // Fits have a line style of their own (dotted) and one legend entry, "Fit".
            QPen pen = curvePen(record.colour, 2.0, false);
            pen.setStyle(Qt::DotLine);
            graph->setPen(pen);
            graph->setProperty(DoubleYPlot::kFitProperty, true);
            graph->setSelectable(QCP::stNone);
            // A curve made while its axis is switched off must start hidden like the data.
            graph->setVisible(
                (axis == graph_life->yAxis ? toggle_left : toggle_right)->isChecked());
            record.extra.append(graph);
        }
        fittedCurve(*fit, kFitPoints, &keys, &values);
        graph->setData(keys, values, true);
        changed = true;
    }
    // With no fitted curve drawn or removed, the plot is spared a new range and a redraw.
    if (!changed)
        return;
    graph_life->applyAutoRange();
    graph_life->replot(QCustomPlot::rpQueuedReplot);
}

} // namespace lucivolt
