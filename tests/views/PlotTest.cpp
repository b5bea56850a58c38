// The two plots and the two-axis chart beneath them: curve colours, pens, names, legend entries,
// data, show and hide, quantity changes, axis titles, scales and ranging, the readout, exports,
// and that what the kept drawing shows is what a fresh drawing shows.

#include "views/DoubleYPlot.h"
#include "views/EnvelopeStore.h"
#include "views/IVLPlot.h"
#include "views/LifetimePlot.h"
#include "views/PlotCurve.h"
#include "views/VarnelWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

QList<double> keysOf(const PlotCurve* c) {
    QList<double> out;
    for (qint64 i = c->store().firstRaw(); i < c->dataCount(); ++i)
        out.append(c->dataKey(i));
    return out;
}

// Values as the plot keeps them (float).
QList<float> valuesOf(const PlotCurve* c) {
    QList<float> out;
    for (qint64 i = c->store().firstRaw(); i < c->dataCount(); ++i)
        out.append(static_cast<float>(c->dataValue(i)));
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

void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A pixel has the same colour on both tabs, from one palette of distinct colours readable on
// white.
TEST(IVLPlotTest, CurvePairsTakeThePixelsColoursPensNamesAndOneLegendEntry) {
    IVLPlot plot;
    plot.resetPlot({1, 2, 3}, true);
    for (const char* pixel : {"1", "2", "3"})
        plot.addCurve(pixel);
    ASSERT_EQ(plot.left_curves.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QPen left = plot.left_curves[i]->pen();
        const QPen right = plot.right_curves[i]->pen();
        EXPECT_EQ(left.color(), LifetimePlot::pixelColour(i + 1));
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
        EXPECT_EQ(plot.records()[i].pixel, i + 1);
    }
    plot.graph_iv->replot(); // the legend's axis entries follow the curves shown
    EXPECT_EQ(plot.graph_iv->legendTexts(),
              QStringList({"Current, left axis", "Luminance, right axis", "Pixel 1", "Pixel 2",
                           "Pixel 3"}));
    EXPECT_EQ(plot.active_left_curve, plot.left_curves[2]);

    plot.resetPlot({4}, true);
    EXPECT_TRUE(plot.left_curves.isEmpty());
    EXPECT_TRUE(plot.records().isEmpty());
    EXPECT_EQ(plot.graph_iv->plottableCount(), 0);
    EXPECT_TRUE(plot.graph_iv->legendTexts().isEmpty());
    plot.addCurve("4");
    EXPECT_EQ(plot.left_curves[0]->pen().color(), PlotPanel::pixelColour(4));
}

// On a small screen the controls below the plot go into rows rather than being cut off: each
// lies inside the panel, at least as wide as it needs, and none covers another.
TEST(PlotPanelTest, ControlsBelowTheNarrowPlotAreNeverCutOff) {
    for (const int width : {1400, 520}) {
        SCOPED_TRACE(width);
        LifetimePlot plot;
        plot.resize(width, 500);
        plot.show();
        settle();
        const QList<QWidget*> controls = {plot.left_axis_box, plot.log_left,   plot.toggle_left,
                                          plot.reset_btn,     plot.export_btn, plot.fit_box,
                                          plot.toggle_right,  plot.log_right,  plot.right_axis_box};
        for (qsizetype i = 0; i < controls.size(); ++i) {
            const QWidget* w = controls[i];
            EXPECT_TRUE(plot.rect().contains(w->geometry())) << i;
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << i;
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(w->geometry().intersects(controls[j]->geometry())) << i << " " << j;
        }
    }
}

// "Current Density" is a quantity both plots offer: the current per pixel area, in A/cm² (read
// as mA/cm² with the SI prefix).
TEST(IVLPlotTest, CurrentDensityIsTheCurrentPerPixelArea) {
    IVLPlot plot;
    ASSERT_EQ(plot.left_axis_box->findText("Current Density"), 6);
    plot.setPixelArea(0.25);
    plot.updateLeftAxis("Current Density");
    plot.resetPlot({1}, true);
    plot.addCurve("1");
    for (double v : {1.0, 2.0})
        plot.addPoint(series({v}).point(0));
    EXPECT_EQ(valuesOf(plot.active_left_curve), QList<float>({0.004f, 0.008f}));
    EXPECT_EQ(PlotPanel::unitOf("Current Density"), "A/cm<sup>2</sup>");
    LifetimePlot life;
    EXPECT_GE(life.left_axis_box->findText("Current Density"), 0);
}

TEST(IVLPlotTest, PointsAppendToTheActivePairInMeasuringOrder) {
    IVLPlot plot;
    plot.addPoint(series({1}).point(0)); // before any curve: ignored
    plot.resetPlot({2}, true);
    plot.addCurve("2");
    for (double v : {0.0, 1.0, 2.0, 1.0, 0.0}) // the return pass runs back
        plot.addPoint(series({v}).point(0));
    EXPECT_EQ(keysOf(plot.active_left_curve), QList<double>({0, 1, 2, 1, 0}));
    EXPECT_EQ(valuesOf(plot.active_left_curve), QList<float>({0, 0.001f, 0.002f, 0.001f, 0}));
    EXPECT_EQ(valuesOf(plot.active_right_curve), QList<float>({0, 100, 200, 100, 0}));
    // A whole series replaces what the pair held.
    plot.updatePlot(series({3, 4}));
    EXPECT_EQ(keysOf(plot.active_left_curve), QList<double>({3, 4}));

    // During a run the axes keep room to grow; afterwards they fit the data.
    plot.enableUI(false);
    plot.resetPlot({2}, true);
    plot.addCurve("2");
    for (int i = 0; i <= 100; ++i)
        plot.addPoint(series({i * 0.01}).point(0));
    plot.graph_iv->applyAutoRange();
    EXPECT_GT(plot.graph_iv->xAxis->range().upper, 1.021);
    plot.enableUI(true);
    plot.graph_iv->applyAutoRange();
    EXPECT_NEAR(plot.graph_iv->xAxis->range().upper, 1.02, 1e-9);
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
    plot.graph_iv->replot();
    EXPECT_EQ(plot.graph_iv->legendTexts(),
              QStringList({"Luminance, right axis", "Pixel 1", "Pixel 2"}));
}

TEST(IVLPlotTest, ShowAndHideBeforeTheFirstRunDoNothing) {
    IVLPlot plot;
    plot.showHideLeft(false);
    plot.showHideRight(true);
    EXPECT_EQ(plot.graph_iv->plottableCount(), 0);
}

TEST(IVLPlotTest, ChangePlottedDataFindsPixelsByTheirRecordAndEmptiesThoseWithoutSeries) {
    IVLPlot plot;
    plot.resetPlot({2, 4, 6}, true);
    plot.addCurve("2");
    plot.updatePlot(series({0, 1}));
    plot.addCurve("4");
    plot.updatePlot(series({0, 1}, 2));
    plot.addCurve("6"); // announced, but its set-up failed: not in the result
    plot.updatePlot(series({5}));
    // The curves' names play no part in finding their pixel.
    for (PlotCurve* c : plot.left_curves)
        c->setName("renamed");
    const IvlResult result = {{4, series({0, 1}, 2)}, {2, series({0, 1})}};

    plot.left_axis_box->setCurrentText("Power Efficiency");
    EXPECT_EQ(plot.left_axis, "Power Efficiency");
    // Only the label changes until the presenter redraws.
    EXPECT_EQ(valuesOf(plot.left_curves[0]), QList<float>({0, 0.001f}));

    plot.changePlottedData(result);
    EXPECT_EQ(valuesOf(plot.left_curves[0]), QList<float>({0, 7}));
    EXPECT_EQ(valuesOf(plot.left_curves[1]), QList<float>({0, 14}));
    EXPECT_EQ(valuesOf(plot.right_curves[1]), QList<float>({0, 200}));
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
    // Set from outside, the selector follows.
    plot.updateLeftAxis("Current");
    EXPECT_EQ(plot.left_axis_box->currentText(), "Current");
    EXPECT_EQ(count, 3);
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

// A lifetime plot on screen at 900 x 600, ready for a run over `pixels`, showing only the left
// axis' curves.
void showLeftCurves(LifetimePlot& panel, const QList<int>& pixels) {
    panel.resize(900, 600);
    panel.show();
    panel.resetPlot(pixels);
    panel.toggle_right->setChecked(false);
}

TEST(LifetimePlotTest, EachPixelKeepsItsHueAndTheLegendListsTheRunsPixels) {
    LifetimePlot plot;
    ASSERT_EQ(plot.left_curves.size(), 12);
    plot.resetPlot({1, 5, 9});
    const QList<int> pixels = {1, 5, 9};
    for (int i = 0; i < 3; ++i) {
        const PlotCurve* left = plot.left_curves[pixels[i] - 1];
        const PlotCurve* right = plot.right_curves[pixels[i] - 1];
        EXPECT_EQ(left->pen().color(), PlotPanel::pixelColour(pixels[i]));
        EXPECT_EQ(right->pen().color(), left->pen().color());
        EXPECT_EQ(left->pen().widthF(), 3.0);
        EXPECT_EQ(right->pen().style(), Qt::DashLine);
        EXPECT_EQ(left->name(), QString("Pixel %1").arg(pixels[i]));
        EXPECT_EQ(right->name(), left->name());
        EXPECT_TRUE(left->visible());
        EXPECT_TRUE(right->visible());
    }
    plot.graph_life->replot();
    EXPECT_EQ(plot.graph_life->legendTexts(),
              QStringList({"Current, left axis", "Luminance, right axis", "Pixel 1", "Pixel 5",
                           "Pixel 9"}));
    EXPECT_FALSE(plot.left_curves[1]->visible());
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
    EXPECT_EQ(valuesOf(plot.left_curves[1]), QList<float>({0.002f, 0.004f}));
    EXPECT_EQ(valuesOf(plot.right_curves[0]), QList<float>({0.01f, 0.02f}));
    plot.updatePlot(cycle(7200, {13, 0}, 1)); // no such pixels: ignored
    EXPECT_EQ(keysOf(plot.left_curves[0]).size(), 2);
}

TEST(LifetimePlotTest, OtherQuantitiesRedrawWhatWasMeasuredAndASecondRunStartsEmpty) {
    LifetimePlot plot;
    plot.resetPlot({1, 2, 3});
    plot.updatePlot(cycle(60, {1, 2, 3}, 0.001));
    plot.updatePlot(cycle(120, {1, 2, 3}, 0.002));
    // During or after a run, the points already measured show the new quantities.
    plot.left_axis_box->setCurrentText("Illuminance");
    plot.updateRightAxis("White Count");
    EXPECT_EQ(valuesOf(plot.left_curves[1]), QList<float>({0.2f, 0.4f}));
    EXPECT_EQ(valuesOf(plot.right_curves[2]), QList<float>({3.0f, 6.0f}));
    EXPECT_EQ(plot.graph_life->yAxis->label(), "Illuminance (mlx)"); // 0.2 to 0.6 lx
    EXPECT_EQ(plot.graph_life->right_axis->label(), "White Count (count)");
    EXPECT_EQ(plot.right_axis_box->currentText(), "White Count");
    plot.graph_life->applyAutoRange();
    EXPECT_TRUE(plot.graph_life->yAxis->range().contains(0.6));

    plot.resetPlot({2});
    plot.graph_life->replot();
    EXPECT_EQ(plot.graph_life->legendTexts(),
              QStringList({"Illuminance, left axis", "White Count, right axis", "Pixel 2"}));
    for (const PlotCurve* c : plot.left_curves + plot.right_curves)
        EXPECT_EQ(c->dataCount(), 0);
    plot.updatePlot(cycle(60, {2}, 0.01));
    EXPECT_EQ(valuesOf(plot.left_curves[1]), QList<float>({2.0f}));
    EXPECT_EQ(valuesOf(plot.right_curves[1]), QList<float>({20.0f}));
}

TEST(LifetimePlotTest, TheFirstPointsGetASensibleRangeAndMarkers) {
    LifetimePlot plot;
    plot.resetPlot({2});
    // The first cycle starts a few microseconds into the run: hours of 1e-10.
    plot.updatePlot(cycle(3e-7, {2}, 0.004));
    plot.graph_life->applyAutoRange();
    const QCPRange time = plot.graph_life->xAxis->range();
    EXPECT_EQ(time.lower, 0);
    EXPECT_GE(time.upper, 0.1);
    EXPECT_LT(time.upper, 1);
    const QCPRange current = plot.graph_life->yAxis->range();
    EXPECT_TRUE(current.contains(0.008));
    EXPECT_NEAR(current.size(), 0.0008, 0.0002); // 5 % either side of the value
    // Neither the count nor the elapsed hours take an SI prefix, however small the range.
    EXPECT_EQ(plot.graph_life->xAxis->label(), "Elapsed Time (Hours)");
    EXPECT_EQ(plot.graph_life->yAxis->label(), "Current (mA)");

    EXPECT_TRUE(plot.left_curves[1]->markers());
    for (int c = 1; c <= PlotCurve::kMarkerLimit; ++c)
        plot.updatePlot(cycle(c * 60.0, {2}, 0.004));
    EXPECT_FALSE(plot.left_curves[1]->markers());
}

TEST(DoubleYPlotTest, TitlesCarryAnSiPrefixThatFollowsTheShownRange) {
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

// A curve of one column with the given points.
PlotCurve* curve(DoubleYPlot& plot, QCPAxis* valueAxis, const QList<QPointF>& points) {
    auto store = std::make_shared<EnvelopeStore>(1);
    for (const QPointF& p : points) {
        const double v[] = {p.y()};
        store->append(p.x(), v);
    }
    return new PlotCurve(plot.xAxis, valueAxis, store, 0);
}

TEST(DoubleYPlotTest, EachAxisRangesOnItsOwnUntilTheUserMovesTheView) {
    DoubleYPlot plot("x", "s", "left", "A", "right", "lx");
    curve(plot, plot.yAxis, {{0, 1}, {10, 2}});
    PlotCurve* right = curve(plot, plot.right_axis, {{5, -300}, {20, 700}});
    plot.applyAutoRange();
    EXPECT_TRUE(plot.xAxis->range().contains(0) && plot.xAxis->range().contains(20));
    EXPECT_TRUE(plot.yAxis->range().contains(1) && plot.yAxis->range().contains(2));
    EXPECT_LT(plot.yAxis->range().upper, 3);
    EXPECT_TRUE(plot.right_axis->range().contains(-300) && plot.right_axis->range().contains(700));

    plot.setAutoRange(plot.yAxis, false); // as after a drag
    plot.yAxis->setRange(100, 200);
    curve(plot, plot.yAxis, {{11, 5}});
    plot.applyAutoRange();
    EXPECT_EQ(plot.yAxis->range(), QCPRange(100, 200));
    plot.enableAutoRange();
    EXPECT_TRUE(plot.yAxis->range().contains(5));

    right->setVisible(false); // hidden curves do not stretch their axis
    plot.applyAutoRange();
    EXPECT_LT(plot.xAxis->range().upper, 15);
}

TEST(DoubleYPlotTest, ALogarithmicAxisShowsMagnitudesOverTheirDecades) {
    DoubleYPlot plot("Voltage", "V", "Current", "A", "Luminance", "cd/m<sup>2</sup>");
    plot.resize(800, 600);
    // Reverse current below turn-on, zero at 0 V, then decades of forward current.
    PlotCurve* c = curve(plot, plot.yAxis, {{-1, -2e-9}, {0, 0}, {1, 3e-8}, {2, 4e-5}, {3, 2e-2}});
    plot.setLogScale(plot.yAxis, true);
    EXPECT_TRUE(plot.logScale(plot.yAxis));
    EXPECT_TRUE(c->magnitude());
    EXPECT_EQ(plot.yAxis->label(), "|Current| (A)");
    const QCPRange r = plot.yAxis->range();
    EXPECT_GT(r.lower, 0);
    EXPECT_TRUE(r.contains(2e-9) && r.contains(2e-2));
    EXPECT_GT(r.lower, 1e-10); // the zero does not pull the range down
    plot.replot();
    EXPECT_GE(plot.yAxis->tickVector().size(), 5);

    plot.setLogScale(plot.yAxis, false);
    EXPECT_EQ(plot.yAxis->label(), "Current (mA)");
    EXPECT_TRUE(plot.yAxis->range().contains(-2e-9));
}

TEST(DoubleYPlotTest, TheLegendLeavesACornerTheCurvesRunThrough) {
    LifetimePlot panel;
    showLeftCurves(panel, {1});
    panel.updatePlot(cycle(0, {1}, 0.001));
    // 5 px inside the top-left corner, also after the plot changed its size.
    DoubleYPlot* plot = panel.graph_life;
    for (const QSize size : {QSize(900, 600), QSize(1300, 800)}) {
        panel.resize(size);
        settle();
        plot->replot();
        EXPECT_EQ(plot->legend->outerRect().topLeft(),
                  plot->axisRect()->rect().topLeft() + QPoint(5, 5));
    }
    panel.resize(900, 600);
    // A current that swings over its whole range at first, then stays at the bottom: through
    // the top-left corner, clear of the top-right.
    for (int c = 0; c < 400; ++c)
        panel.updatePlot(cycle(c * 60.0, {1}, c < 100 ? 0.001 * (c % 2) : 0.0));
    settle();
    // Placed by what the last frame drew.
    panel.graph_life->replot();
    panel.graph_life->replot();
    QCPLayoutInset* inset = panel.graph_life->axisRect()->insetLayout();
    EXPECT_EQ(inset->insetAlignment(0), Qt::AlignTop | Qt::AlignRight);
    panel.graph_life->replot(); // and it stays
    EXPECT_EQ(inset->insetAlignment(0), Qt::AlignTop | Qt::AlignRight);
}

TEST(DoubleYPlotTest, TheReadoutShowsTheNearestPointWithItsPartnersValue) {
    IVLPlot panel;
    panel.resize(1000, 700);
    panel.show();
    panel.resetPlot({3}, true);
    panel.addCurve("3");
    for (double v : {0.0, 1.0, 2.0, 3.0})
        panel.addPoint(series({v}).point(0));
    settle();
    DoubleYPlot* plot = panel.graph_iv;
    const QPointF at(plot->xAxis->coordToPixel(2.0), plot->yAxis->coordToPixel(0.002));
    plot->showReadoutAt(at + QPointF(4, -3));
    EXPECT_EQ(plot->readoutText(),
              "Pixel 3\nVoltage: 2 V\nCurrent: 2 mA\nLuminance: 200 cd/m\u00B2");
    // Far from every point: nothing.
    plot->showReadoutAt(QPointF(plot->xAxis->coordToPixel(0.5), plot->yAxis->coordToPixel(0.003)));
    EXPECT_TRUE(plot->readoutText().isEmpty());
}

// Whether a plot image holds, in some column near x, a pixel of the colour near y.
bool colourNear(const QImage& image, int x, int y, const QColor& colour, int reach = 3) {
    for (int dx = -reach; dx <= reach; ++dx)
        for (int dy = -reach; dy <= reach; ++dy) {
            const QPoint p(x + dx, y + dy);
            if (!image.valid(p))
                continue;
            const QColor c = image.pixelColor(p);
            if (std::abs(c.hue() - colour.hue()) < 10 && c.saturation() > 150)
                return true;
        }
    return false;
}

TEST(DoubleYPlotTest, ExportsSaveWhatIsShownInEachFormat) {
    LifetimePlot panel;
    panel.resize(900, 600);
    panel.show();
    panel.resetPlot({1, 7});
    for (int c = 0; c < 200; ++c)
        panel.updatePlot(cycle(c * 600.0, {1, 7}, 0.001 + c * 1e-6));
    panel.toggle_right->setChecked(false); // hidden curves stay out of the file
    settle();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath("plot.png");
    ASSERT_EQ(panel.exportPlot(png), "");
    QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), panel.graph_life->size());
    // Pixel 7's solid curve at its last point.
    const int x = panel.graph_life->xAxis->coordToPixel(199 * 600 / 3600.0);
    const int y = panel.graph_life->yAxis->coordToPixel(7 * (0.001 + 199e-6));
    EXPECT_TRUE(colourNear(image, x, y, PlotPanel::pixelColour(7)));

    const QString svg = dir.filePath("plot.svg");
    ASSERT_EQ(panel.exportPlot(svg), "");
    QFile svgFile(svg);
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    const QByteArray text = svgFile.readAll();
    EXPECT_TRUE(text.contains("<svg"));
    EXPECT_TRUE(text.contains("Pixel 7"));      // the legend
    EXPECT_TRUE(text.contains("Elapsed Time")); // the axes
    EXPECT_TRUE(text.contains("#882255"));      // pixel 7's curve, as vectors
    EXPECT_FALSE(text.contains("Luminance, right axis"));

    const QString pdf = dir.filePath("plot.pdf");
    ASSERT_EQ(panel.exportPlot(pdf), "");
    QFile pdfFile(pdf);
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdfFile.read(5).startsWith("%PDF-"));

    EXPECT_NE(panel.exportPlot(dir.filePath("plot.bmp")), "");
    EXPECT_NE(panel.exportPlot(dir.filePath("missing/plot.svg")), "");
}

// The extension typed decides the file type, whatever the dialog's filter shows; the filter's
// extension is appended only when none (of a plot type) was typed.
TEST(PlotExport, TheTypedExtensionDecides) {
    const QString png = "PNG image (*.png)", pdf = "PDF document (*.pdf)",
                  svg = "SVG image (*.svg)";
    const struct {
        const char* typed;
        QString filter;
        const char* written;
    } cases[] = {
        {"/d/plot.pdf", png, "/d/plot.pdf"},   {"/d/plot.SVG", png, "/d/plot.SVG"},
        {"/d/plot.png", svg, "/d/plot.png"},   {"/d/plot", pdf, "/d/plot.pdf"},
        {"/d/plot.v2", svg, "/d/plot.v2.svg"}, {"/d/plot", "other", "/d/plot.png"},
        {"/d/a.pdf.png", pdf, "/d/a.pdf.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlotPanel::exportPath(c.typed, c.filter), c.written) << c.typed;
}

// The plot as the screen shows it.
QImage shown(DoubleYPlot* plot) {
    settle();
    return plot->grab().toImage();
}

// A logarithmic bottom axis spreads the keys over their decades (efficiency against
// luminance): keys at or below zero (a dark pixel's zero luminance, a reverse voltage) are left
// out and do not pull the range down, and a feature at the low end is drawn where it is, even
// where one pixel column of the linear scale would hold decades of keys.
TEST(DoubleYPlotTest, ALogarithmicKeyAxisDrawsThePositiveKeysAtTheirDecades) {
    DoubleYPlot plot("Luminance", "cd/m<sup>2</sup>", "Current Efficiency", "cd/A");
    plot.resize(800, 600);
    plot.show();
    // No light below turn-on, then 2000 points from 0.01 to 10^4 cd/m^2 at 10 cd/A, with one
    // reading of 50 cd/A near 0.1 cd/m^2 and one of 0 near 100 cd/m^2.
    const auto key = [](int k) { return 0.01 * std::pow(10.0, 6.0 * k / 1999); };
    QList<QPointF> points{{-0.5, 0.0}, {0.0, 0.0}};
    for (int k = 0; k < 2000; ++k)
        points.append({key(k), k == 333 ? 50.0 : k == 1333 ? 0.0 : 10.0});
    PlotCurve* c = curve(plot, plot.yAxis, points);
    const QColor blue(0, 0, 255);
    c->setPen(QPen(blue, 2));

    plot.setLogScale(plot.xAxis, true);
    EXPECT_TRUE(plot.logScale(plot.xAxis));
    EXPECT_EQ(plot.xAxis2->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_EQ(plot.xAxis->label(), "Luminance (cd/m²)"); // keys, not magnitudes
    const QCPRange r = plot.xAxis->range();
    EXPECT_GT(r.lower, 0.005);
    EXPECT_LT(r.lower, 0.01);
    EXPECT_GT(r.upper, 1e4);
    EXPECT_LT(r.upper, 2e4);
    EXPECT_FALSE(std::isfinite(c->pixelOf(0).x())); // -0.5 cd/m^2
    EXPECT_FALSE(std::isfinite(c->pixelOf(1).x())); // 0 cd/m^2
    EXPECT_TRUE(std::isfinite(c->pixelOf(2).x()));

    QImage image = shown(&plot);
    const auto at = [&](double l, double ce) {
        return QPoint(qRound(plot.xAxis->coordToPixel(l)), qRound(plot.yAxis->coordToPixel(ce)));
    };
    EXPECT_TRUE(colourNear(image, at(key(333), 50).x(), at(key(333), 50).y(), blue));
    EXPECT_TRUE(colourNear(image, at(0.03, 10).x(), at(0.03, 10).y(), blue));
    EXPECT_TRUE(colourNear(image, at(3000, 10).x(), at(3000, 10).y(), blue));

    // Both axes logarithmic: the zero reading is left out as well; nothing else changes.
    plot.setLogScale(plot.yAxis, true);
    EXPECT_GT(plot.yAxis->range().lower, 5);
    image = shown(&plot);
    EXPECT_TRUE(colourNear(image, at(key(333), 50).x(), at(key(333), 50).y(), blue));
    EXPECT_TRUE(colourNear(image, at(3000, 10).x(), at(3000, 10).y(), blue));

    plot.setLogScale(plot.xAxis, false);
    EXPECT_EQ(plot.xAxis2->scaleType(), QCPAxis::stLinear);
    EXPECT_TRUE(plot.xAxis->range().contains(-0.5));
}

int differingPixels(const QImage& a, const QImage& b, int* curvePixels) {
    int differing = 0;
    *curvePixels = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor ca = a.pixelColor(x, y), cb = b.pixelColor(x, y);
            if (ca.saturation() > 100)
                ++*curvePixels;
            if (std::abs(ca.red() - cb.red()) + std::abs(ca.green() - cb.green()) +
                    std::abs(ca.blue() - cb.blue()) >
                120)
                ++differing;
        }
    return differing;
}

TEST(CurveCanvasTest, AppendedPointsShowAsAFreshDrawingWouldShowThem) {
    // The kept drawing grows by the appended points, painted where they are; a plot drawn in
    // one go from the same data must look the same (a few soft-edge pixels may differ).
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
        settle();
    }
    for (LifetimePlot* plot : {&growing, &fresh}) { // same ranges, so the same pixels
        plot->graph_life->setAutoRange(plot->graph_life->xAxis, false);
        plot->graph_life->setAutoRange(plot->graph_life->yAxis, false);
        plot->graph_life->setAutoRange(plot->graph_life->right_axis, false);
        plot->graph_life->xAxis->setRange(-1, 30);
        plot->graph_life->yAxis->setRange(0, 0.0025);
        plot->graph_life->right_axis->setRange(0, 1100);
    }
    fill(growing, 0, 100);
    shown(growing.graph_life); // drawn and kept
    for (int c = 100; c < 160; ++c) {
        fill(growing, c, c + 1);
        shown(growing.graph_life); // each cycle painted where it is
    }
    fill(fresh, 0, 160);
    fresh.graph_life->replot();
    const QImage a = shown(growing.graph_life);
    const QImage b = shown(fresh.graph_life);
    ASSERT_EQ(a.size(), b.size());
    int curve = 0;
    const int differing = differingPixels(a, b, &curve);
    EXPECT_GT(curve, 1000);
    EXPECT_LT(differing, curve / 20) << differing << " of " << curve;
}

TEST(CurveCanvasTest, AMillionPointsDrawWithEverySpike) {
    LifetimePlot panel;
    showLeftCurves(panel, {4});
    CycleRecord r(1);
    r[0].pixel = 4;
    for (int c = 0; c < 1'000'000; ++c) {
        r[0].time = c * 2.0;
        r[0].point[Quantity::Current] = c == 777'777 ? 0.02 : 0.01 + 1e-4 * (c % 3);
        panel.updatePlot(r);
    }
    const QImage image = shown(panel.graph_life);
    DoubleYPlot* plot = panel.graph_life;
    const int x = plot->xAxis->coordToPixel(777'777 * 2.0 / 3600);
    const QColor colour = PlotPanel::pixelColour(4);
    EXPECT_TRUE(colourNear(image, x, plot->yAxis->coordToPixel(0.02), colour));
    EXPECT_TRUE(colourNear(image, x / 2, plot->yAxis->coordToPixel(0.0101), colour));
    // Nothing drawn where no point lies.
    EXPECT_FALSE(colourNear(image, x / 2, plot->yAxis->coordToPixel(0.015), colour));
}

} // namespace
