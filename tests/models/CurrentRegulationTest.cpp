#include "models/CurrentRegulation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lucivolt;

namespace {

// A diode with series resistance, as an OLED pixel behaves: I(V) from the junction voltage
// found by bisection. `shift` raises the voltage the pixel needs (aging).
double diodeCurrent(double v, double shift = 0.0) {
    const double is = 1.5e-17, vt = 0.1, rs = 40.0;
    double lo = 0.0, hi = std::max(v - shift, 0.0);
    for (int i = 0; i < 200; ++i) {
        const double vd = 0.5 * (lo + hi);
        const double f = vd + is * std::expm1(vd / vt) * rs - (v - shift);
        (f > 0 ? hi : lo) = vd;
    }
    return std::max(v - shift - lo, 0.0) / rs;
}

// Runs the regulator against the diode from voltage v until it reports; the readings taken.
struct Outcome {
    CurrentRegulator::Action action;
    double voltage;
    int readings;
    double largest_step;
};
Outcome settle(CurrentRegulator& reg, double v, double shift = 0.0, int max = 400) {
    double largest = 0.0;
    for (int n = 1; n <= max; ++n) {
        const auto next = reg.add({v, diodeCurrent(v, shift)});
        if (next.action != CurrentRegulator::Action::ReadAgain)
            return {next.action, next.voltage, n, largest};
        largest = std::max(largest, std::abs(next.voltage - v));
        v = next.voltage;
    }
    return {CurrentRegulator::Action::ReadAgain, v, max, largest};
}

struct ConvergeCase {
    const char* name;
    double start_v;
    double max_step;
};

class RegulationConverges : public ::testing::TestWithParam<ConvergeCase> {};

// From below (a ramp from 0 V, or just under) and from above, the current comes within 0.5 %
// of its target and no step passes the bound.
TEST_P(RegulationConverges, FromEitherSide) {
    const ConvergeCase c = GetParam();
    for (double target : {0.0005, 0.005, 0.05}) {
        CurrentRegulator reg(target, 10.0, c.max_step);
        const Outcome o = settle(reg, c.start_v);
        ASSERT_EQ(o.action, CurrentRegulator::Action::OnTarget) << target;
        EXPECT_LE(std::abs(diodeCurrent(o.voltage) - target), 0.005 * target);
        EXPECT_LE(o.largest_step, c.max_step + 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Start, RegulationConverges,
                         ::testing::Values(ConvergeCase{"RampFromZero", 0.0, kSearchStep},
                                           ConvergeCase{"JustBelow", 3.3, kCorrectionStep},
                                           ConvergeCase{"FromAbove", 4.4, kCorrectionStep}),
                         [](const auto& info) { return std::string(info.param.name); });

// An aging pixel: the needed voltage rises a little between cycles; a cycle's corrections bring
// the current back on target in a few readings, without any step over 50 mV.
TEST(CurrentRegulation, TracksARisingNeededVoltage) {
    const double target = 0.005;
    CurrentRegulator reg(target, 10.0, kSearchStep);
    Outcome o = settle(reg, 0.0);
    ASSERT_EQ(o.action, CurrentRegulator::Action::OnTarget);
    reg.setMaxStep(kCorrectionStep);
    const double v0 = o.voltage;
    double v = v0;
    for (int cycle = 1; cycle <= 100; ++cycle) {
        const double shift = 0.003 * cycle; // 0.3 V over the run
        o = settle(reg, v, shift, kMaxCorrections);
        ASSERT_EQ(o.action, CurrentRegulator::Action::OnTarget) << cycle;
        EXPECT_LE(o.readings, 4) << cycle;
        EXPECT_LE(o.largest_step, kCorrectionStep + 1e-12);
        v = o.voltage;
    }
    EXPECT_NEAR(v - v0, 0.3, 0.01);
}

// The voltage never passes the limit; at the limit and still short, the limit is reached.
TEST(CurrentRegulation, StopsAtTheLimit) {
    CurrentRegulator reg(0.005, 3.2, kSearchStep);
    const Outcome o = settle(reg, 0.0);
    EXPECT_EQ(o.action, CurrentRegulator::Action::LimitReached);
    EXPECT_DOUBLE_EQ(o.voltage, 3.2);
}

TEST(CurrentRegulation, SecantStepRules) {
    // No slope yet: the bound towards the target.
    EXPECT_DOUBLE_EQ(secantVoltage(std::nullopt, {3.0, 0.001}, 0.002, 0.05), 3.05);
    EXPECT_DOUBLE_EQ(secantVoltage(std::nullopt, {3.0, 0.003}, 0.002, 0.05), 2.95);
    // The chord, 1 mA per 0.1 V, and 0.5 mA short: 50 mV up, or the bound of 20 mV.
    EXPECT_DOUBLE_EQ(secantVoltage(RegulationReading{2.9, 0.0005}, {3.0, 0.0015}, 0.002, 0.1),
                     3.05);
    EXPECT_DOUBLE_EQ(secantVoltage(RegulationReading{2.9, 0.0005}, {3.0, 0.0015}, 0.002, 0.02),
                     3.02);
    // A chord that is not a rise (noise, aging between readings) falls back on the slope given.
    EXPECT_DOUBLE_EQ(
        secantVoltage(RegulationReading{3.0, 0.0021}, {3.0, 0.0019}, 0.002, 0.05, 0.01), 3.01);
    EXPECT_DOUBLE_EQ(secantVoltage(std::nullopt, {0.01, 0.0}, 0.002, 0.05, std::nullopt), 0.06);
    EXPECT_DOUBLE_EQ(secantVoltage(std::nullopt, {0.01, 0.003}, 0.002, 0.05), 0.0);
}

TEST(CurrentRegulation, CurrentAtLuminance) {
    EXPECT_DOUBLE_EQ(currentAtLuminance(1000, 0.002, 800, 0.003, 1200), 0.0025);
    EXPECT_DOUBLE_EQ(currentAtLuminance(1000, 0.002, 1000, 0.002, 1000), 0.002);
    EXPECT_DOUBLE_EQ(rampVoltage(0.1 + 0.2, 0.05, 8.0), 0.35);
    EXPECT_DOUBLE_EQ(rampVoltage(7.98, 0.05, 8.0), 8.0);
}

} // namespace
