// The two plots and the two-axis chart beneath them: curve colours, pens, names, legend entries,
// data, show and hide, quantity changes, axis titles and automatic ranging.

#include "views/DoubleYPlot.h"
#include "views/IVLPlot.h"
#include "views/LifetimePlot.h"

#include <QCheckBox>
#include <QComboBox>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

QList<double> keysOf(const QCPAbstractPlottable* p) {
    QList<double> out;
    if (auto* c = qobject_cast<const QCPCurve*>(p))
        for (auto it = c->data()->constBegin(); it != c->data()->constEnd(); ++it)
            out.append(it->key);
    if (auto* g = qobject_cast<const QCPGraph*>(p))
        for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
            out.append(it->key);
    return out;
}

QList<double> valuesOf(const QCPAbstractPlottable* p) {
    QList<double> out;
    if (auto* c = qobject_cast<const QCPCurve*>(p))
        for (auto it = c->data()->constBegin(); it != c->data()->constEnd(); ++it)
            out.append(it->value);
    if (auto* g = qobject_cast<const QCPGraph*>(p))
        for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
            out.append(it->value);
    return out;
}

// A series whose quantities are distinguishable: current = v / 1000, luminance = 100 v, ...
Series series(const QList<double>& volts, double scale = 1.0) {
    Series s;
    for (double v : volts) {
        Point p;
        p[Quantity::Voltage] = v;
        p[Quantity::Current] = scale * v / 1000;
        p[Quantity::Luminance] = scale * v * 100;
        p[Quantity::PowerEfficiency] = scale * v * 7;
        s.append(p);
    }
    return s;
}

TEST(IVLPlotTest, CurvePairsTakeEvenlySpreadHuesPensNamesAndOneLegendEntry) {
    IVLPlot plot;
    plot.resetPlot({1, 2, 3}, true);
    for (const char* pixel : {"1", "2", "3"})
        plot.addCurve(pixel);
    ASSERT_EQ(plot.left_curves.size(), 3);
    const int hues[] = {0, 120, 240};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QPen left = plot.left_curves[i]->pen();
        const QPen right = plot.right_curves[i]->pen();
        EXPECT_EQ(left.color(), QColor::fromHsv(hues[i], 255, 200, 255));
        EXPECT_EQ(right.color(), left.color());
        EXPECT_EQ(left.widthF(), 2.5);
        EXPECT_EQ(right.widthF(), 2.5);
        EXPECT_EQ(left.style(), Qt::SolidLine);
        EXPECT_EQ(right.style(), Qt::DashLine);
        EXPECT_EQ(plot.left_curves[i]->name(), QString("Pixel %1 Left").arg(i + 1));
        EXPECT_EQ(plot.right_curves[i]->name(), QString("Pixel %1 Right").arg(i + 1));
        EXPECT_EQ(plot.left_curves[i]->valueAxis(), plot.graph_iv->yAxis);
        EXPECT_EQ(plot.right_curves[i]->valueAxis(), plot.graph_iv->right_axis);
        EXPECT_TRUE(plot.right_curves[i]->visible());
    }
    EXPECT_EQ(plot.graph_iv->legendTexts(), QStringList({"Pixel 1", "Pixel 2", "Pixel 3"}));
    EXPECT_EQ(plot.active_left_curve, plot.left_curves[2]);

    plot.resetPlot({4}, true);
    EXPECT_TRUE(plot.left_curves.isEmpty());
    EXPECT_EQ(plot.graph_iv->plottableCount(), 0);
    EXPECT_TRUE(plot.graph_iv->legendTexts().isEmpty());
    plot.addCurve("4");
    EXPECT_EQ(plot.left_curves[0]->pen().color().hsvHue(), 0);
}

TEST(IVLPlotTest, UpdatePlotReplacesTheActivePairInMeasuringOrder) {
    IVLPlot plot;
    plot.updatePlot(series({1})); // before any curve: ignored
    plot.resetPlot({2}, true);
    plot.addCurve("2");
    plot.updatePlot(series({0, 1}));
    plot.updatePlot(series({0, 1, 2, 1, 0})); // the return pass runs back
    EXPECT_EQ(keysOf(plot.active_left_curve), QList<double>({0, 1, 2, 1, 0}));
    EXPECT_EQ(valuesOf(plot.active_left_curve), QList<double>({0, 0.001, 0.002, 0.001, 0}));
    EXPECT_EQ(valuesOf(plot.active_right_curve), QList<double>({0, 100, 200, 100, 0}));
}

TEST(IVLPlotTest, WithoutLightOnlySolidCurvesShowUntilTheBoxIsTicked) {
    IVLPlot plot;
    plot.resetPlot({1, 2}, false);
    EXPECT_FALSE(plot.toggle_right->isChecked());
    EXPECT_TRUE(plot.toggle_left->isChecked());
    plot.addCurve("1");
    plot.updatePlot(series({0, 1}));
    plot.addCurve("2");
    EXPECT_FALSE(plot.right_curves[0]->visible());
    EXPECT_TRUE(plot.left_curves[0]->visible());
    plot.toggle_right->setChecked(true);
    EXPECT_TRUE(plot.right_curves[0]->visible());
    EXPECT_TRUE(plot.right_curves[1]->visible());
    plot.toggle_left->setChecked(false);
    EXPECT_FALSE(plot.left_curves[0]->visible());
    EXPECT_FALSE(plot.left_curves[1]->visible());
    EXPECT_TRUE(plot.right_curves[0]->visible());
}

TEST(IVLPlotTest, ShowAndHideBeforeTheFirstRunDoNothing) {
    IVLPlot plot;
    plot.showHideLeft(false);
    plot.showHideRight(true);
    EXPECT_EQ(plot.graph_iv->plottableCount(), 0);
}

TEST(IVLPlotTest, ChangePlottedDataRedrawsFromTheResultAndEmptiesPixelsWithoutSeries) {
    IVLPlot plot;
    plot.resetPlot({2, 4, 6}, true);
    plot.addCurve("2");
    plot.updatePlot(series({0, 1}));
    plot.addCurve("4");
    plot.updatePlot(series({0, 1}, 2));
    plot.addCurve("6"); // announced, but its set-up failed: not in the result
    plot.updatePlot(series({5}));
    const IvlResult result = {{2, series({0, 1})}, {4, series({0, 1}, 2)}};

    plot.left_axis_box->setCurrentText("Power Efficiency");
    EXPECT_EQ(plot.left_axis, "Power Efficiency");
    // Only the label changes until the presenter redraws.
    EXPECT_EQ(valuesOf(plot.left_curves[0]), QList<double>({0, 0.001}));

    plot.changePlottedData(result);
    EXPECT_EQ(valuesOf(plot.left_curves[0]), QList<double>({0, 7}));
    EXPECT_EQ(valuesOf(plot.left_curves[1]), QList<double>({0, 14}));
    EXPECT_EQ(valuesOf(plot.right_curves[1]), QList<double>({0, 200}));
    EXPECT_TRUE(valuesOf(plot.left_curves[2]).isEmpty());
    EXPECT_TRUE(valuesOf(plot.right_curves[2]).isEmpty());
    EXPECT_EQ(plot.graph_iv->yAxis->label(), "Power Efficiency (lm/W)");
}

TEST(IVLPlotTest, AxisSignalFollowsEachSelectorChange) {
    IVLPlot plot;
    int count = 0;
    QObject::connect(&plot, &IVLPlot::axis_signal, [&] { ++count; });
    plot.right_axis_box->setCurrentText("Illuminance");
    plot.left_axis_box->setCurrentText("White Count");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(plot.right_axis, "Illuminance");
    EXPECT_EQ(plot.graph_iv->axisLabelText(plot.graph_iv->yAxis), "White Count");
    EXPECT_EQ(plot.graph_iv->axisUnitText(plot.graph_iv->right_axis), "lx");
}

TEST(LifetimePlotTest, EachPixelKeepsItsHueAndTheLegendListsTheRunsPixels) {
    LifetimePlot plot;
    ASSERT_EQ(plot.left_curves.size(), 12);
    plot.resetPlot({1, 5, 9});
    const QList<int> hues = {0, 120, 240};
    const QList<int> pixels = {1, 5, 9};
    for (int i = 0; i < 3; ++i) {
        const QCPGraph* left = plot.left_curves[pixels[i] - 1];
        const QCPGraph* right = plot.right_curves[pixels[i] - 1];
        EXPECT_EQ(left->pen().color(), QColor::fromHsv(hues[i], 255, 200, 255));
        EXPECT_EQ(right->pen().color(), left->pen().color());
        EXPECT_EQ(left->pen().widthF(), 3.0);
        EXPECT_EQ(right->pen().style(), Qt::DashLine);
        EXPECT_EQ(left->name(), QString("Pixel %1").arg(pixels[i]));
        EXPECT_EQ(right->name(), left->name());
        EXPECT_TRUE(left->visible());
        EXPECT_TRUE(right->visible());
    }
    EXPECT_EQ(plot.graph_life->legendTexts(), QStringList({"Pixel 1", "Pixel 5", "Pixel 9"}));
    EXPECT_FALSE(plot.left_curves[1]->visible());
}

CycleRecord cycle(double time, const QList<int>& pixels, double base) {
    CycleRecord record;
    for (int p : pixels) {
        CyclePoint cp;
        cp.pixel = p;
        cp.time = time;
        cp.point[Quantity::Current] = base * p;
        cp.point[Quantity::Luminance] = 10 * base * p;
        cp.point[Quantity::Illuminance] = 100 * base * p;
        cp.point[Quantity::WhiteCount] = 1000 * base * p;
        record.append(cp);
    }
    return record;
}

TEST(LifetimePlotTest, CyclesAppendAtElapsedHoursEvenToHiddenCurves) {
    LifetimePlot plot;
    plot.resetPlot({1, 2});
    plot.updatePlot(cycle(0, {1, 2}, 0.001));
    plot.toggle_left->setChecked(false);
    EXPECT_FALSE(plot.left_curves[0]->visible());
    plot.updatePlot(cycle(5400, {1, 2}, 0.002));
    plot.toggle_left->setChecked(true);
    EXPECT_TRUE(plot.left_curves[0]->visible());
    EXPECT_EQ(keysOf(plot.left_curves[1]), QList<double>({0, 1.5}));
    EXPECT_EQ(valuesOf(plot.left_curves[1]), QList<double>({0.002, 0.004}));
    EXPECT_EQ(valuesOf(plot.right_curves[0]), QList<double>({0.01, 0.02}));
    plot.updatePlot(cycle(7200, {13, 0}, 1)); // no such pixels: ignored
    EXPECT_EQ(keysOf(plot.left_curves[0]).size(), 2);
}

TEST(LifetimePlotTest, ASecondRunStartsFromEmptyCurvesWithItsOwnQuantities) {
    LifetimePlot plot;
    plot.resetPlot({1, 2, 3});
    plot.updatePlot(cycle(60, {1, 2, 3}, 0.001));
    plot.resetPlot({2});
    plot.updateLeftAxis("Illuminance");
    plot.updateRightAxis("White Count");
    EXPECT_EQ(plot.graph_life->legendTexts(), QStringList({"Pixel 2"}));
    for (QCPGraph* g : plot.left_curves + plot.right_curves)
        EXPECT_TRUE(g->data()->isEmpty());
    plot.updatePlot(cycle(60, {2}, 0.01));
    EXPECT_EQ(valuesOf(plot.left_curves[1]), QList<double>({2.0}));
    EXPECT_EQ(valuesOf(plot.right_curves[1]), QList<double>({20.0}));
    EXPECT_EQ(plot.graph_life->yAxis->label(), "Illuminance (lx)");
    EXPECT_EQ(plot.graph_life->right_axis->label(), "White Count (count)");
    // Neither the count nor the elapsed hours take an SI prefix, however small the range.
    plot.updatePlot(cycle(7, {2}, 0.01));
    plot.graph_life->applyAutoRange();
    EXPECT_EQ(plot.graph_life->xAxis->label(), "Elapsed Time (Hours)");
}

TEST(DoubleYPlotTest, TitlesCarryAnSiPrefixThatFollowsTheShownRange) {
    EXPECT_EQ(DoubleYPlot::plainUnit("cd/m<sup>2</sup>"), "cd/m\u00B2");
    struct Case {
        double largest;
        QString prefix;
        double scale;
    };
    const Case cases[] = {{0.003, "m", 1e-3}, {1e-3, "m", 1e-3}, {0.0009, "\u00B5", 1e-6},
                          {1.0, "", 1.0},     {999.0, "", 1.0},  {1500.0, "k", 1e3},
                          {0.0, "", 1.0},     {2e-9, "n", 1e-9}, {-0.02, "m", 1e-3}};
    for (const Case& c : cases) {
        const auto [prefix, scale] = DoubleYPlot::siPrefix(c.largest);
        EXPECT_EQ(prefix, c.prefix) << c.largest;
        EXPECT_DOUBLE_EQ(scale, c.scale) << c.largest;
    }

    DoubleYPlot plot("Voltage", "V", "Current", "A", "Luminance", "cd/m<sup>2</sup>");
    plot.resize(800, 600);
    plot.yAxis->setRange(0, 0.003);
    plot.right_axis->setRange(0, 500);
    plot.xAxis->setRange(-1, 3);
    EXPECT_EQ(plot.yAxis->label(), "Current (mA)");
    EXPECT_EQ(plot.right_axis->label(), "Luminance (cd/m\u00B2)");
    EXPECT_EQ(plot.xAxis->label(), "Voltage (V)");
    EXPECT_EQ(plot.yAxis->labelFont().pointSize(), 14);
    EXPECT_EQ(plot.yAxis->tickLabelFont().pointSize(), 12);
    EXPECT_EQ(plot.yAxis->tickLabelPadding(), 5);
    EXPECT_EQ(plot.contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_TRUE(plot.xAxis2->visible());
    EXPECT_FALSE(plot.xAxis2->tickLabels());
    EXPECT_FALSE(plot.right_axis->grid()->visible());
    EXPECT_NEAR(plot.yAxis->grid()->pen().color().alphaF(), 0.3, 0.01);
    plot.replot();
    const QVector<QString> labels = plot.yAxis->tickVectorLabels();
    EXPECT_TRUE(labels.contains("3")) << labels.join(' ').toStdString();
    EXPECT_EQ(plot.xAxis2->range(), plot.xAxis->range());
}

TEST(DoubleYPlotTest, EachAxisRangesOnItsOwnUntilTheUserMovesTheView) {
    DoubleYPlot plot("x", "s", "left", "A", "right", "lx");
    QCPGraph* left = plot.addGraph(plot.xAxis, plot.yAxis);
    QCPGraph* right = plot.addGraph(plot.xAxis, plot.right_axis);
    left->setData({0, 10}, {1, 2});
    plot.setCurveBounds(left, {0, 10}, {1, 2});
    right->setData({5, 20}, {-300, 700});
    plot.setCurveBounds(right, {5, 20}, {-300, 700});
    plot.applyAutoRange();
    EXPECT_TRUE(plot.xAxis->range().contains(0) && plot.xAxis->range().contains(20));
    EXPECT_TRUE(plot.yAxis->range().contains(1) && plot.yAxis->range().contains(2));
    EXPECT_LT(plot.yAxis->range().upper, 3);
    EXPECT_TRUE(plot.right_axis->range().contains(-300) && plot.right_axis->range().contains(700));

    plot.setAutoRange(plot.yAxis, false); // as after a drag
    plot.yAxis->setRange(100, 200);
    plot.extendCurveBounds(left, 11, 5);
    plot.applyAutoRange();
    EXPECT_EQ(plot.yAxis->range(), QCPRange(100, 200));
    plot.enableAutoRange();
    EXPECT_TRUE(plot.yAxis->range().contains(5));

    right->setVisible(false); // hidden curves do not stretch their axis
    plot.applyAutoRange();
    EXPECT_LT(plot.xAxis->range().upper, 15);
}

} // namespace

namespace {

// Distance from p to the segment a-b.
double segmentDistance(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0;
    const QPointF q = a + t * ab;
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

TEST(StreamGraphTest, SimplifyDropsOnlyPointsWithinTheToleranceOfTheKeptLine) {
    QVector<QPointF> zigzag, out_and_back, with_gap;
    for (int i = 0; i <= 2000; ++i)
        zigzag.append(QPointF(i * 0.5, 100 + 40 * std::sin(i * 0.05) + 0.3 * ((i % 2) ? 1 : -1)));
    for (int i = 0; i <= 20; ++i)
        out_and_back.append(QPointF(i <= 10 ? i : 20 - i, 0)); // along a line and back
    with_gap = {{0, 0}, {1, 0}, {2, 0}, {qQNaN(), qQNaN()}, {3, 5}, {4, 5}, {5, 5}};

    for (const QVector<QPointF>& line : {zigzag, out_and_back}) {
        const QVector<QPointF> kept = StreamGraph::simplify(line, 0.5);
        ASSERT_GE(kept.size(), 2);
        EXPECT_EQ(kept.first(), line.first());
        EXPECT_EQ(kept.last(), line.last());
        EXPECT_LT(kept.size(), line.size());
        // Every original point lies within the tolerance of some kept segment near it.
        qsizetype seg = 0;
        for (const QPointF& p : line) {
            while (seg + 1 < kept.size() - 1 &&
                   segmentDistance(p, kept[seg], kept[seg + 1]) > 0.5 + 1e-9)
                ++seg;
            EXPECT_LE(segmentDistance(p, kept[seg], kept[seg + 1]), 0.5 + 1e-9)
                << p.x() << "," << p.y();
        }
    }
    // Going back along the line keeps the turning point.
    EXPECT_TRUE(StreamGraph::simplify(out_and_back, 0.5).contains(QPointF(10, 0)));
    const QVector<QPointF> gap = StreamGraph::simplify(with_gap, 0.5);
    ASSERT_EQ(gap.size(), 5);
    EXPECT_EQ(gap[1], QPointF(2, 0));
    EXPECT_TRUE(std::isnan(gap[2].x()));
    EXPECT_EQ(gap[3], QPointF(3, 5));
    EXPECT_EQ(gap[4], QPointF(5, 5));
}

TEST(StreamGraphTest, GrowingPlotDrawsTheSameCurvesAsAFreshOne) {
    // The kept image grows by the appended points; a plot drawn in one go from the same data
    // must show the same curves (a few soft-edge pixels may differ).
    auto fill = [](LifetimePlot& plot, int from, int to) {
        for (int c = from; c < to; ++c) {
            CycleRecord r;
            for (int p : {1, 2}) {
                CyclePoint cp;
                cp.pixel = p;
                cp.time = c * 600.0;
                cp.point[Quantity::Current] = 0.001 * p + 1e-4 * std::sin(c * 0.3);
                cp.point[Quantity::Luminance] = 500.0 * p * std::exp(-c / 80.0);
                r.append(cp);
            }
            plot.updatePlot(r);
        }
    };
    LifetimePlot growing, fresh;
    for (LifetimePlot* plot : {&growing, &fresh}) {
        plot->resize(900, 600);
        plot->show();
        plot->resetPlot({1, 2});
    }
    fill(growing, 0, 100);
    growing.graph_life->toPixmap(); // draws and keeps the first 100 cycles
    for (int c = 100; c < 140; ++c) {
        fill(growing, c, c + 1);
        growing.graph_life->toPixmap();
    }
    fill(fresh, 0, 140);
    for (LifetimePlot* plot : {&growing, &fresh}) { // same ranges, so the same pixels
        plot->graph_life->xAxis->setRange(-1, 25);
        plot->graph_life->yAxis->setRange(0, 0.0025);
        plot->graph_life->right_axis->setRange(0, 1100);
    }
    growing.graph_life->toPixmap(); // axes moved: drawn afresh
    fill(growing, 140, 160);
    fill(fresh, 140, 160);
    const QImage a = growing.graph_life->toPixmap().toImage();
    const QImage b = fresh.graph_life->toPixmap().toImage();
    ASSERT_EQ(a.size(), b.size());
    int differing = 0, curve = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor ca = a.pixelColor(x, y), cb = b.pixelColor(x, y);
            if (ca.saturation() > 100)
                ++curve;
            if (std::abs(ca.red() - cb.red()) + std::abs(ca.green() - cb.green()) +
                    std::abs(ca.blue() - cb.blue()) >
                120)
                ++differing;
        }
    EXPECT_GT(curve, 1000);
    EXPECT_LT(differing, curve / 20) << differing << " of " << curve;
}

} // namespace
