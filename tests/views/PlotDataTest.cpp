// What the plots compute without widgets: the envelope store behind every curve, the per-column
// reduction, line simplification, dashes, SI prefixes and the axis and readout texts.

#include "views/EnvelopeStore.h"
#include "views/PlotMath.h"

#include <QLineF>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace lucivolt;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void append(EnvelopeStore& store, double key, double a, double b = 0) {
    const double values[] = {a, b};
    store.append(key, values);
}

struct Walked {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    qint64 samples = 0, raw = 0;
    std::vector<double> keys; // of the raw samples, in order
};

Walked walk(const EnvelopeStore& store, double k0, double k1, double resolution,
            bool magnitude = false, int column = 0) {
    Walked w;
    store.walk(column, magnitude, k0, k1, resolution, [&](const EnvelopeStore::Sample& s) {
        ++w.samples;
        if (s.index >= 0) {
            ++w.raw;
            w.keys.push_back(s.key0);
        }
        if (s.key1 >= k0 && s.key0 <= k1) {
            w.lo = std::min(w.lo, s.lo);
            w.hi = std::max(w.hi, s.hi);
        }
    });
    return w;
}

TEST(EnvelopeStoreTest, AWalkKeepsEverySpikeAtACostThatFollowsTheColumns) {
    EnvelopeStore store(2);
    const qint64 n = 1'000'000;
    QRandomGenerator random(3);
    for (qint64 i = 0; i < n; ++i) {
        double v = 1.0 + 0.01 * random.generateDouble();
        if (i == 654'321)
            v = 7.5; // one spike
        if (i == 123'456)
            v = -2.0; // one dip
        append(store, i * 0.5, v, -v);
    }
    ASSERT_EQ(store.size(), n);
    // Whole range at 1000 columns: the spike and the dip survive, in a few samples per column.
    const Walked whole = walk(store, 0, n * 0.5, n * 0.5 / 1000);
    EXPECT_FLOAT_EQ(whole.hi, 7.5);
    EXPECT_FLOAT_EQ(whole.lo, -2.0);
    EXPECT_LT(whole.samples, 1000 * 8);
    // Zoomed to 200 points around the spike: raw points there, and the spike is one of them.
    const Walked zoom = walk(store, 654'221 * 0.5, 654'421 * 0.5, 0.1);
    EXPECT_FLOAT_EQ(zoom.hi, 7.5);
    EXPECT_GE(zoom.raw, 200);
    EXPECT_LT(zoom.samples, 400);
    EXPECT_TRUE(std::is_sorted(zoom.keys.begin(), zoom.keys.end()));
    // Lines leaving the window keep their direction: the raw points just outside it come too.
    EXPECT_LE(zoom.keys.front(), 654'221 * 0.5);
    EXPECT_GE(zoom.keys.back(), 654'421 * 0.5);
    // The second column, and exact bounds for automatic ranging.
    EXPECT_FLOAT_EQ(walk(store, 0, n * 0.5, n * 0.5 / 1000, false, 1).hi, 2.0);
    EXPECT_EQ(store.valueRange(0, false).hi, 7.5);
    EXPECT_EQ(store.keyRange().hi, (n - 1) * 0.5);
}

TEST(EnvelopeStoreTest, DataThatTurnBackAreWalkedInMeasuringOrder) {
    // A sweep out to 2 V and back, as with hysteresis: the walk hands the points out in order.
    EnvelopeStore store(1);
    std::vector<double> volts;
    for (int i = 0; i <= 200; ++i)
        volts.push_back(i * 0.01);
    for (int i = 199; i >= 0; --i)
        volts.push_back(i * 0.01);
    for (double v : volts)
        append(store, v, v * v);
    const Walked w = walk(store, 0, 2, 0.001);
    ASSERT_EQ(w.keys.size(), volts.size());
    for (size_t i = 0; i < volts.size(); ++i)
        ASSERT_EQ(w.keys[i], volts[i]) << i;
}

TEST(EnvelopeStoreTest, MagnitudesLeaveZerosOutAndSkipNonFiniteValues) {
    EnvelopeStore store(1);
    for (double v : {0.0, -3e-9, 0.0, 2e-6, kNaN, -5e-3, 0.0})
        append(store, store.size(), v);
    append(store, kNaN, 1.0); // no key: not a point
    EXPECT_EQ(store.size(), 7);
    const EnvelopeStore::Range linear = store.valueRange(0, false);
    EXPECT_EQ(linear.lo, -5e-3);
    EXPECT_EQ(linear.hi, 2e-6);
    const EnvelopeStore::Range magnitude = store.valueRange(0, true);
    EXPECT_EQ(magnitude.lo, 3e-9);
    EXPECT_EQ(magnitude.hi, 5e-3);
    const Walked w = walk(store, 0, 10, 0.01, true);
    EXPECT_EQ(w.raw, 3);
    EXPECT_FLOAT_EQ(w.lo, 3e-9);
    // Envelopes too: with a coarse resolution the magnitudes' span comes from the buckets.
    const Walked coarse = walk(store, 0, 10, 100, true);
    EXPECT_FLOAT_EQ(coarse.lo, 3e-9);
    EXPECT_FLOAT_EQ(coarse.hi, 5e-3);
    EXPECT_TRUE(std::isnan(store.value(4, 0)));
    EXPECT_TRUE(EnvelopeStore(1).valueRange(0, true).empty);
}

TEST(EnvelopeStoreTest, MemoryStaysBoundedAndOldPointsLiveOnAsEnvelopes) {
    EnvelopeStore store(6);
    store.setRawCap(50'000);
    store.setBucketCap(3'000);
    const double values[6] = {1, 2, 3, 4, 5, 6};
    qint64 bytesAtCap = 0;
    for (qint64 i = 0; i < 4'000'000; ++i) {
        double v[6];
        std::copy(values, values + 6, v);
        v[0] = i == 1000 ? 99.0 : 1.0 + (i % 7) * 0.001; // an early spike
        store.append(i, v);
        if (i == 1'000'000)
            bytesAtCap = store.memoryBytes();
    }
    EXPECT_EQ(store.size(), 4'000'000);
    EXPECT_GT(store.firstRaw(), 3'900'000);
    EXPECT_LE(store.size() - store.firstRaw(), 50'000 + EnvelopeStore::kRawChunk);
    // Four times the points, not much more memory: only the coarsest levels still grow.
    EXPECT_LT(store.memoryBytes(), bytesAtCap * 1.2);
    // The early spike is still drawn, from envelopes.
    const Walked old = walk(store, 0, 10'000, 1);
    EXPECT_EQ(old.raw, 0);
    EXPECT_FLOAT_EQ(old.hi, 99.0);
    EXPECT_EQ(store.valueRange(0, false).hi, 99.0);

    const quint64 generation = store.generation();
    store.clear();
    EXPECT_NE(store.generation(), generation);
    EXPECT_TRUE(store.isEmpty());
    EXPECT_EQ(store.firstRaw(), 0);
    EXPECT_TRUE(store.keyRange().empty);
}

TEST(ColumnReducerTest, AMillionPointsBecomeAtMostFourPerColumnWithTheExtremesKept) {
    ColumnReducer reducer(1000); // no bands: lines only
    QRandomGenerator random(5);
    double lowest = 1e9, highest = -1e9;
    for (int i = 0; i < 1'000'000; ++i) {
        const QPointF p(i / 1000.0, 500 + 100 * random.generateDouble());
        lowest = std::min(lowest, p.y());
        highest = std::max(highest, p.y());
        reducer.add(p);
    }
    const QList<ColumnReducer::Piece> pieces = reducer.finish();
    ASSERT_EQ(pieces.size(), 1);
    const QVector<QPointF>& line = pieces[0].points;
    EXPECT_LE(line.size(), 4 * 1000);
    double lo = 1e9, hi = -1e9;
    for (const QPointF& p : line) {
        lo = std::min(lo, p.y());
        hi = std::max(hi, p.y());
    }
    EXPECT_EQ(lo, lowest);
    EXPECT_EQ(hi, highest);
    EXPECT_EQ(line.first().x(), 0);
}

TEST(ColumnReducerTest, TallColumnsBecomeBandsThatTheLineJoins) {
    ColumnReducer reducer(3);
    // A quiet line, ten noisy columns, a quiet line again.
    for (int x = 0; x < 10; ++x)
        reducer.add(QPointF(x + 0.5, 100));
    for (int x = 10; x < 20; ++x)
        for (int k = 0; k < 50; ++k)
            reducer.add(QPointF(x + k / 50.0, k % 2 ? 80 : 120));
    for (int x = 20; x < 30; ++x)
        reducer.add(QPointF(x + 0.5, 100));
    const QList<ColumnReducer::Piece> pieces = reducer.finish();
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_FALSE(pieces[0].band);
    ASSERT_TRUE(pieces[1].band);
    EXPECT_FALSE(pieces[2].band);
    EXPECT_EQ(pieces[1].points.size(), 10);
    EXPECT_EQ(pieces[1].points.first(), QPointF(10.5, 80));
    EXPECT_EQ(pieces[1].lower.first(), QPointF(10.5, 120));
    // The lines run into the band and out of it.
    EXPECT_EQ(pieces[0].points.last().x(), 10);
    EXPECT_GE(pieces[2].points.first().x(), 19);
    // A short envelope is a line across its width; a tall one a dense column.
    ColumnReducer spans(3);
    spans.addSpan(0.2, 1.8, 10, 11);
    spans.addSpan(5.2, 5.6, 0, 40);
    const QList<ColumnReducer::Piece> out = spans.finish();
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].points.first(), QPointF(0.2, 10));
    EXPECT_EQ(out[0].points.at(1), QPointF(1.8, 11));
    EXPECT_TRUE(out[1].band);
}

// Distance from p to the segment a-b.
double segmentDistance(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0;
    const QPointF q = a + t * ab;
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

TEST(SimplifyTest, DropsOnlyPointsWithinTheToleranceOfTheKeptLine) {
    QVector<QPointF> zigzag, out_and_back, with_gap;
    for (int i = 0; i <= 2000; ++i)
        zigzag.append(QPointF(i * 0.5, 100 + 40 * std::sin(i * 0.05) + 0.3 * ((i % 2) ? 1 : -1)));
    for (int i = 0; i <= 20; ++i)
        out_and_back.append(QPointF(i <= 10 ? i : 20 - i, 0)); // along a line and back
    with_gap = {{0, 0}, {1, 0}, {2, 0}, {kNaN, kNaN}, {3, 5}, {4, 5}, {5, 5}};

    for (const QVector<QPointF>& line : {zigzag, out_and_back}) {
        const QVector<QPointF> kept = simplifyPolyline(line, 0.5);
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
    EXPECT_TRUE(simplifyPolyline(out_and_back, 0.5).contains(QPointF(10, 0)));
    const QVector<QPointF> gap = simplifyPolyline(with_gap, 0.5);
    ASSERT_EQ(gap.size(), 5);
    EXPECT_EQ(gap[1], QPointF(2, 0));
    EXPECT_TRUE(std::isnan(gap[2].x()));
    EXPECT_EQ(gap[3], QPointF(3, 5));
    EXPECT_EQ(gap[4], QPointF(5, 5));
}

TEST(DashTest, APatternCarriesOnAcrossLinesDrawnInParts) {
    const QVector<double> pattern = {6, 4};
    auto onLength = [](const QList<QVector<QPointF>>& dashes) {
        double sum = 0;
        for (const QVector<QPointF>& d : dashes)
            for (qsizetype i = 1; i < d.size(); ++i)
                sum += QLineF(d[i - 1], d[i]).length();
        return sum;
    };
    // 100 px in one go, or in two parts of 37 and 63 px: the same dashes.
    double phase = 0;
    const QList<QVector<QPointF>> whole = dashPolyline({{0, 0}, {100, 0}}, pattern, &phase);
    EXPECT_EQ(whole.size(), 10);
    EXPECT_NEAR(onLength(whole), 60, 1e-9);
    double split = 0;
    QList<QVector<QPointF>> parts = dashPolyline({{0, 0}, {37, 0}}, pattern, &split);
    EXPECT_DOUBLE_EQ(split, 37);
    parts += dashPolyline({{37, 0}, {100, 0}}, pattern, &split);
    EXPECT_NEAR(onLength(parts), 60, 1e-9);
    // A dash going round a corner stays one polyline.
    double corner = 0;
    const QList<QVector<QPointF>> bent = dashPolyline({{0, 0}, {4, 0}, {4, 4}}, pattern, &corner);
    ASSERT_EQ(bent.size(), 1);
    EXPECT_EQ(bent[0], QVector<QPointF>({{0, 0}, {4, 0}, {4, 2}}));
}

TEST(PlotTextTest, PrefixesTitlesAndReadoutValues) {
    struct Prefix {
        double largest;
        QString prefix;
        double scale;
    };
    const Prefix prefixes[] = {{0.003, "m", 1e-3}, {1e-3, "m", 1e-3}, {0.0009, "\u00B5", 1e-6},
                               {1.0, "", 1.0},     {999.0, "", 1.0},  {1500.0, "k", 1e3},
                               {0.0, "", 1.0},     {2e-9, "n", 1e-9}, {-0.02, "m", 1e-3},
                               {kNaN, "", 1.0}};
    for (const Prefix& c : prefixes) {
        const SiPrefix p = siPrefix(c.largest);
        EXPECT_EQ(p.prefix, c.prefix) << c.largest;
        EXPECT_DOUBLE_EQ(p.scale, c.scale) << c.largest;
    }
    EXPECT_EQ(plainUnit("cd/m<sup>2</sup>"), "cd/m\u00B2");
    EXPECT_EQ(plainUnit("m<sup>-1</sup>"), "m\u207B\u00B9");
    EXPECT_EQ(axisTitle("Current", "A", "m"), "Current (mA)");
    EXPECT_EQ(axisTitle("Current", "A", "", true), "|Current| (A)");
    EXPECT_EQ(axisTitle("Elapsed Time", "Hours", ""), "Elapsed Time (Hours)");
    EXPECT_EQ(axisTitle("x", "", ""), "x");
    EXPECT_FALSE(takesSiPrefix("count"));
    EXPECT_FALSE(takesSiPrefix("Hours"));
    EXPECT_TRUE(takesSiPrefix("lm/W"));

    struct Readout {
        double value;
        QString unit;
        QString text;
    };
    const Readout readouts[] = {{0.00123456, "A", "1.235 mA"},
                                {-3.2e-9, "A", "-3.2 nA"},
                                {523.14, "cd/m<sup>2</sup>", "523.1 cd/m\u00B2"},
                                {0.0, "V", "0 V"},
                                {1520, "count", "1520 count"},
                                {1.5, "Hours", "1.5 Hours"},
                                {2.45, "V", "2.45 V"}};
    for (const Readout& r : readouts)
        EXPECT_EQ(readoutValue(r.value, r.unit), r.text) << r.value;
}

} // namespace
