#include "analysis/PixelLifetime.h"
#include "analysis/LifetimeAnalysis.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace lucivolt;

namespace {

struct Row {
    double t_s;
    double l;
};

PixelLifetime feed(const std::vector<Row>& rows) {
    PixelLifetime p;
    for (const Row& r : rows)
        p.addRow(r.t_s, r.l);
    return p;
}

double stretched(double l0, double tau_h, double beta, double t_h) {
    return l0 * std::exp(-std::pow(t_h / tau_h, beta));
}

// The time at which an exact stretched exponential reaches `fraction` of L0.
double exactHours(double tau_h, double beta, double fraction) {
    return tau_h * std::pow(-std::log(fraction), 1.0 / beta);
}

} // namespace

TEST(PixelLifetime, ExactStretchedExponentialsRecoverTauAndBeta) {
    struct Case {
        double l0, tau_h, beta, interval_s;
        int rows;
    } cases[] = {
        {1000.0, 100.0, 0.6, 600.0, 2000},   // a typical OLED decay, sampled for 333 h
        {250.0, 5.0, 1.0, 60.0, 300},        // a plain exponential, 5 h of minute rows
        {5000.0, 2000.0, 0.45, 3600.0, 200}, // LT50 far beyond the run
        {80.0, 0.5, 1.8, 10.0, 1000},        // a fast, compressed decay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tau " << c.tau_h << " beta " << c.beta);
        PixelLifetime p;
        for (int i = 0; i < c.rows; ++i) {
            const double t_s = i * c.interval_s;
            p.addRow(t_s, stretched(c.l0, c.tau_h, c.beta, t_s / 3600.0));
        }
        const LifetimeFigures f = p.figures();
        ASSERT_TRUE(f.tau_h && f.beta && f.lt50_projected_h);
        EXPECT_NEAR(*f.beta, c.beta, 1e-9 * c.beta);
        EXPECT_NEAR(*f.tau_h, c.tau_h, 1e-9 * c.tau_h);
        const double lt50 = exactHours(c.tau_h, c.beta, 0.5);
        EXPECT_NEAR(*f.lt50_projected_h, lt50, 1e-9 * lt50);
        EXPECT_EQ(f.l0, c.l0);
        // Crossings reached within the run lie between the rows that bracket the exact time.
        const double run_h = (c.rows - 1) * c.interval_s / 3600.0;
        for (LifetimeLevel level : kLifetimeLevels) {
            const double exact = exactHours(c.tau_h, c.beta, levelFraction(level));
            if (exact > run_h) {
                EXPECT_FALSE(p.reached(level)) << qPrintable(levelName(level));
                continue;
            }
            ASSERT_TRUE(p.reached(level)) << qPrintable(levelName(level));
            EXPECT_NEAR(*p.crossing(level), exact, c.interval_s / 3600.0)
                << qPrintable(levelName(level));
        }
    }
}

TEST(PixelLifetime, CrossingsAreInterpolatedBetweenTheBracketingRows) {
    // Straight segments, so linear interpolation is exact. The last fall crosses two levels.
    PixelLifetime p = feed({{0, 100}, {3600, 97}, {7200, 91}, {10800, 79}, {14400, 40}});
    const LifetimeFigures f = p.figures();
    EXPECT_DOUBLE_EQ(*f.crossing(LifetimeLevel::LT95), 1.0 + 2.0 / 6.0);
    EXPECT_DOUBLE_EQ(*f.crossing(LifetimeLevel::LT90), 2.0 + 1.0 / 12.0);
    EXPECT_DOUBLE_EQ(*f.crossing(LifetimeLevel::LT80), 2.0 + 11.0 / 12.0);
    EXPECT_DOUBLE_EQ(*f.crossing(LifetimeLevel::LT70), 3.0 + 9.0 / 39.0);
    EXPECT_DOUBLE_EQ(*f.crossing(LifetimeLevel::LT50), 3.0 + 29.0 / 39.0);

    // A crossing is the first fall: a later recovery and fall leaves it as it was.
    PixelLifetime q = feed({{0, 100}, {3600, 94}, {7200, 99}, {10800, 94}});
    EXPECT_DOUBLE_EQ(*q.crossing(LifetimeLevel::LT95), 1.0 - 1.0 / 6.0);
    EXPECT_FALSE(q.reached(LifetimeLevel::LT90));
}

TEST(PixelLifetime, ACrossingExactlyOnARowIsThatRowsTime) {
    // Rows six minutes apart: times in hours that are not exact binary fractions.
    const std::vector<double> levels{100, 97, 95, 92, 90, 80, 75, 70, 60, 50, 45};
    PixelLifetime p;
    std::vector<double> hours;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        p.addRow(360.0 * static_cast<double>(i), levels[i]);
        hours.push_back(360.0 * static_cast<double>(i) / 3600.0);
    }
    EXPECT_EQ(*p.crossing(LifetimeLevel::LT95), hours[2]);
    EXPECT_EQ(*p.crossing(LifetimeLevel::LT90), hours[4]);
    EXPECT_EQ(*p.crossing(LifetimeLevel::LT80), hours[5]);
    EXPECT_EQ(*p.crossing(LifetimeLevel::LT70), hours[7]);
    EXPECT_EQ(*p.crossing(LifetimeLevel::LT50), hours[9]);
    // An L0 whose levels are not exact in binary (0.7 * 0.3 ...) gives the same.
    PixelLifetime q = feed({{0, 0.3}, {1800, 0.7 * 0.3}});
    EXPECT_EQ(*q.crossing(LifetimeLevel::LT70), 0.5);
    EXPECT_FALSE(q.reached(LifetimeLevel::LT50));
}

TEST(PixelLifetime, ANoisyDecayGivesFiguresCloseToTheTrueCurve) {
    const double l0 = 1000.0, tau_h = 300.0, beta = 0.7;
    std::mt19937 gen(20240611);
    std::normal_distribution<double> noise(0.0, 0.002); // 0.2 % of the reading
    PixelLifetime p;
    p.addRow(0.0, l0);
    for (int i = 1; i <= 6000; ++i) { // ten-minute rows for 1000 h
        const double t_h = i / 6.0;
        p.addRow(t_h * 3600.0, stretched(l0, tau_h, beta, t_h) * (1.0 + noise(gen)));
    }
    const LifetimeFigures f = p.figures();
    ASSERT_TRUE(f.tau_h && f.beta && f.lt50_projected_h);
    EXPECT_NEAR(*f.beta, beta, 0.01 * beta);
    EXPECT_NEAR(*f.tau_h, tau_h, 0.01 * tau_h);
    const double lt50 = exactHours(tau_h, beta, 0.5);
    EXPECT_NEAR(*f.lt50_projected_h, lt50, 0.01 * lt50);
    for (LifetimeLevel level : kLifetimeLevels) {
        ASSERT_TRUE(p.reached(level));
        // Noise moves a first fall a little either way, but 0.2 % noise never passes for 1 %.
        const double early = exactHours(tau_h, beta, levelFraction(level) + 0.01);
        const double late = exactHours(tau_h, beta, levelFraction(level) - 0.01);
        EXPECT_GE(*p.crossing(level), early) << qPrintable(levelName(level));
        EXPECT_LE(*p.crossing(level), late) << qPrintable(levelName(level));
    }
}

TEST(PixelLifetime, ABurnInRiseKeepsTheFirstRowAsL0AndStaysOutOfTheFit) {
    // Luminance rises 10 % over the first two hours, then decays from the peak.
    PixelLifetime p;
    int fit_rows = 0;
    for (int i = 0; i <= 400; ++i) {
        const double t_h = i * 0.25;
        const double l = t_h <= 2.0 ? 100.0 + 5.0 * t_h : stretched(110.0, 60.0, 0.8, t_h - 2.0);
        p.addRow(t_h * 3600.0, l);
        if (t_h > 0 && l < 100.0)
            ++fit_rows;
        if (t_h <= 2.0) {
            EXPECT_FALSE(p.reached(LifetimeLevel::LT95)) << t_h;
        }
    }
    EXPECT_EQ(p.l0(), 100.0);
    EXPECT_EQ(p.fitRowCount(), fit_rows);
    // LT95 is where the decay after the peak passes 95 cd/m^2 (110 * exp(-((t-2)/60)^0.8)).
    const double lt95 = 2.0 + exactHours(60.0, 0.8, 95.0 / 110.0);
    EXPECT_NEAR(*p.crossing(LifetimeLevel::LT95), lt95, 0.25);
    const double lt50 = 2.0 + exactHours(60.0, 0.8, 50.0 / 110.0);
    EXPECT_NEAR(*p.crossing(LifetimeLevel::LT50), lt50, 0.25);
    // The fit still has a decay to fit, though its curve is not the true one.
    const auto fit = p.fit();
    ASSERT_TRUE(fit);
    EXPECT_GT(fit->beta, 0.0);
}

TEST(PixelLifetime, TheFitWaitsForThreeQualifyingRowsAndADecay) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        bool fits;
    } cases[] = {
        {"no row", {}, false},
        {"one row", {{0, 100}}, false},
        // The first row never qualifies (L = L0), so three rows give two points.
        {"two qualifying rows", {{0, 100}, {3600, 90}, {7200, 80}}, false},
        {"three qualifying rows", {{0, 100}, {3600, 90}, {7200, 80}, {10800, 72}}, true},
        {"rows at or above L0 do not count",
         {{0, 100}, {3600, 100}, {7200, 101}, {10800, 90}, {14400, 80}},
         false},
        {"a row at time zero does not count", {{0, 100}, {0, 95}, {3600, 90}, {7200, 80}}, false},
        {"three rows at one time", {{0, 100}, {3600, 95}, {3600, 90}, {3600, 85}}, false},
        {"a recovery is no decay", {{0, 100}, {3600, 50}, {7200, 70}, {10800, 90}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LifetimeFigures f = feed(c.rows).figures();
        EXPECT_EQ(f.tau_h.has_value(), c.fits);
        EXPECT_EQ(f.beta.has_value(), c.fits);
        EXPECT_EQ(f.lt50_projected_h.has_value(), c.fits);
    }
}

TEST(PixelLifetime, ZeroLuminance) {
    // A dark pixel: L0 is 0 and nothing is a fraction of it.
    const LifetimeFigures dark = feed({{0, 0}, {3600, 0}, {7200, 5}, {10800, 0}}).figures();
    LifetimeFigures only_l0;
    only_l0.l0 = 0.0;
    EXPECT_EQ(dark, only_l0);

    // A pixel that dies: every level left is crossed between the last lit row and the dark one,
    // and the dark rows stay out of the fit.
    PixelLifetime p = feed({{0, 100}, {3600, 96}, {7200, 94}, {10800, 0}, {14400, 0}});
    EXPECT_EQ(p.fitRowCount(), 2);
    EXPECT_DOUBLE_EQ(*p.crossing(LifetimeLevel::LT95), 1.5);
    EXPECT_DOUBLE_EQ(*p.crossing(LifetimeLevel::LT90), 2.0 + 4.0 / 94.0);
    EXPECT_DOUBLE_EQ(*p.crossing(LifetimeLevel::LT50), 2.0 + 44.0 / 94.0);
    EXPECT_FALSE(p.fit());
}

TEST(PixelLifetime, RowsThatAreNotNumbersAreIgnored) {
    const double nan = std::nan("");
    PixelLifetime p = feed({{0, nan}, {nan, 100}, {0, 100}, {3600, INFINITY}, {3600, 90}});
    EXPECT_EQ(p.rowCount(), 2);
    EXPECT_EQ(p.l0(), 100.0);
    EXPECT_DOUBLE_EQ(*p.crossing(LifetimeLevel::LT90), 1.0);
}

TEST(PixelLifetime, LevelNames) {
    for (LifetimeLevel level : kLifetimeLevels)
        EXPECT_EQ(levelFromName(levelName(level)), level);
    EXPECT_EQ(levelName(LifetimeLevel::LT70), "LT70");
    EXPECT_EQ(levelFraction(LifetimeLevel::LT70), 0.7);
    EXPECT_FALSE(levelFromName("Off"));
    EXPECT_FALSE(levelFromName("LT60"));
}

TEST(LifetimeAnalysis, CyclesGoToTheirPixelsInRunOrder) {
    LifetimeAnalysis run({3, 1, 7});
    const auto cycle = [](double t_s, std::vector<std::pair<int, double>> lums) {
        CycleRecord record;
        for (const auto& [pixel, l] : lums) {
            Point point;
            point[Quantity::Luminance] = l;
            point[Quantity::Current] = 0.01; // other quantities do not matter
            record.append(CyclePoint{pixel, t_s, point});
        }
        return record;
    };
    run.addCycle(cycle(0, {{3, 200}, {1, 100}}));
    run.addCycle(cycle(3600, {{3, 180}, {1, 99}}));
    run.addCycle(cycle(7200, {{3, 150}, {1, 98}, {9, 40}}));

    EXPECT_EQ(run.pixels(), (QList<int>{3, 1, 7, 9}));
    EXPECT_TRUE(run.reached(3, LifetimeLevel::LT80));
    EXPECT_FALSE(run.reached(3, LifetimeLevel::LT70));
    EXPECT_FALSE(run.reached(1, LifetimeLevel::LT95));
    EXPECT_FALSE(run.reached(7, LifetimeLevel::LT95));
    EXPECT_FALSE(run.reached(5, LifetimeLevel::LT95));
    EXPECT_EQ(run.pixel(5), nullptr);
    EXPECT_EQ(run.pixel(3)->rowCount(), 3);

    const QList<PixelFigures> figures = run.figures();
    ASSERT_EQ(figures.size(), 4);
    EXPECT_EQ(figures[0].pixel, 3);
    EXPECT_EQ(figures[0].figures.l0, 200.0);
    EXPECT_DOUBLE_EQ(*figures[0].figures.crossing(LifetimeLevel::LT90), 1.0);
    EXPECT_EQ(figures[2], (PixelFigures{7, {}})); // selected, never measured
    EXPECT_EQ(figures[3].figures.l0, 40.0);
}
