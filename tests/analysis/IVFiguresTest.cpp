#include "analysis/IVFigures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace lucivolt;

namespace {

// V, I, L, CE, PE of a small sweep; illuminance and white count are not used by the figures.
Series sweep(const std::vector<std::array<double, 5>>& rows) {
    Series s;
    for (const auto& r : rows) {
        Point p;
        p[Quantity::Voltage] = r[0];
        p[Quantity::Current] = r[1];
        p[Quantity::Luminance] = r[2];
        p[Quantity::CurrentEfficiency] = r[3];
        p[Quantity::PowerEfficiency] = r[4];
        s.append(p);
    }
    return s;
}

const std::vector<std::array<double, 5>> kSweep{
    {0.0, 0.0, 0.0, 0.0, 0.0},      {1.0, 1e-6, 0.5, 5.0, 3.0},     {2.0, 1e-5, 2.0, 10.0, 8.0},
    {3.0, 1e-4, 150.0, 20.0, 12.0}, {4.0, 1e-3, 1500.0, 15.0, 9.0}, {5.0, 2e-3, 2500.0, 12.0, 6.0},
};

const IVFigureSettings kSettings{1.0, 4.5, 0.5};

} // namespace

// Every figure of a six-point sweep, worked out by hand.
TEST(IVFigures, HandComputedSweep) {
    const IVFigures f = ivFigures(sweep(kSweep), kSettings);
    // L = 1 between 0.5 (1 V) and 2 (2 V): a third of the way.
    EXPECT_NEAR(*f.turn_on_v, 1.0 + 1.0 / 3.0, 1e-12);
    EXPECT_EQ(*f.max_ce, 20.0);
    EXPECT_EQ(*f.max_ce_v, 3.0);
    EXPECT_EQ(*f.max_ce_l, 150.0);
    EXPECT_EQ(*f.max_pe, 12.0);
    EXPECT_EQ(*f.max_pe_v, 3.0);
    EXPECT_EQ(*f.max_pe_l, 150.0);
    // 100 cd/m^2 between 2 and 150: 98/148 of the way from 2 V to 3 V.
    const double f100 = 98.0 / 148.0;
    EXPECT_NEAR(*f.at_100.ce, 10.0 + 10.0 * f100, 1e-12);
    EXPECT_NEAR(*f.at_100.pe, 8.0 + 4.0 * f100, 1e-12);
    EXPECT_NEAR(*f.at_100.v, 2.0 + f100, 1e-12);
    // 1000 cd/m^2 between 150 and 1500: 850/1350.
    const double f1000 = 850.0 / 1350.0;
    EXPECT_NEAR(*f.at_1000.ce, 20.0 - 5.0 * f1000, 1e-12);
    EXPECT_NEAR(*f.at_1000.pe, 12.0 - 3.0 * f1000, 1e-12);
    EXPECT_NEAR(*f.at_1000.v, 3.0 + f1000, 1e-12);
    // 4.5 V: 1.5 mA over 0.5 cm^2.
    EXPECT_NEAR(*f.density_ma_cm2, 3.0, 1e-12);
}

// The return sweep of a hysteresis run and an inverted device's negative drive leave the figures
// as they are; a rejected cell (not a number) drops its point only.
TEST(IVFigures, ReturnSweepInversionAndBadPointsDoNotChangeFigures) {
    const IVFigures plain = ivFigures(sweep(kSweep), kSettings);

    auto hysteresis = kSweep;
    hysteresis.push_back({4.0, 1.1e-3, 1800.0, 99.0, 99.0});
    hysteresis.push_back({3.0, 1.1e-4, 300.0, 99.0, 99.0});
    EXPECT_EQ(ivFigures(sweep(hysteresis), kSettings), plain);

    auto inverted = kSweep;
    for (auto& r : inverted) {
        r[0] = -r[0];
        r[1] = -r[1];
    }
    EXPECT_EQ(ivFigures(sweep(inverted), kSettings), plain);

    auto with_nan = kSweep;
    with_nan.insert(with_nan.begin() + 3,
                    {2.5, std::numeric_limits<double>::quiet_NaN(), 50.0, 1000.0, 1000.0});
    EXPECT_EQ(ivFigures(sweep(with_nan), kSettings), plain);
}

// Figures that the sweep did not reach have no value.
TEST(IVFigures, UnreachedFiguresAreEmpty) {
    const auto dim = std::vector<std::array<double, 5>>(kSweep.begin(), kSweep.begin() + 3);
    const IVFigures f = ivFigures(sweep(dim), IVFigureSettings{5.0, 6.0, 0.5});
    EXPECT_FALSE(f.turn_on_v); // L never reaches 5
    EXPECT_FALSE(f.at_100.ce);
    EXPECT_FALSE(f.at_1000.v);
    EXPECT_FALSE(f.density_ma_cm2); // 6 V is beyond the sweep
    EXPECT_EQ(*f.max_ce, 10.0);

    EXPECT_FALSE(ivFigures(sweep(kSweep), IVFigureSettings{1.0, 4.5, 0.0}).density_ma_cm2);
    EXPECT_EQ(ivFigures(Series{}, kSettings), IVFigures{});
    // Already bright at the first point: that point's voltage.
    EXPECT_EQ(*ivFigures(sweep(kSweep), IVFigureSettings{0.0, 0.0, 1.0}).turn_on_v, 0.0);
}
