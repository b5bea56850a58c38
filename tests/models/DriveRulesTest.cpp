/*
 * Pins the rules that turn raw instrument values into decisions and derived quantities: which
 * current range to use next, how light readings become luminance and efficiencies, and how replies
 * are read. Range indices run from 1, the largest range, to 5, the smallest, and 0 stands for
 * compliance. The same index also selects the current threshold below which efficiencies are set
 * to 0. The functions are called directly with plain numbers and replies, so no instrument or
 * simulator is needed.
 */
#include "models/DriveRules.h"
#include "core/Errors.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

using namespace lucivolt;

namespace {

// The ranging state machine as a table: from index r with a point current and error flag,
// the step after a point gives the new index, compliance and whether a range command is sent.
struct StepCase {
    const char* name;
    int r;
    double current;
    bool error_flag;
    // In order: the new index, whether compliance is reported, and whether a range command must be
    // sent.
    RangeStep expected;
};

// Printed as its name, so that the test names CTest sees stay the same from run to run.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class RangeStepTable : public ::testing::TestWithParam<StepCase> {};

TEST_P(RangeStepTable, AfterPoint) {
    const auto& c = GetParam();
    EXPECT_EQ(rangeStepAfterPoint(c.r, c.current, c.error_flag), c.expected);
}

// Stepping down and stepping up use different limits, so a current between them does not make the
// range flip back and forth: 12 mA is too much to leave range 1 and too little to leave range 2.
// Both comparisons are strict, so a current exactly at a limit stays. Index 0 is left for range 1
// once the current is small and the error flag is clear.
INSTANTIATE_TEST_SUITE_P(
    Ranging, RangeStepTable,
    ::testing::Values(StepCase{"R1SmallStepsDown", 1, 0.009, false, {2, false, true}},
                      StepCase{"R1AboveLowerStays", 1, 0.012, false, {1, false, false}},
                      StepCase{"R2AtUpperLimitStays", 2, 0.015, false, {2, false, false}},
                      StepCase{"R2NegativeOverLimitStepsUp", 2, -0.02, false, {1, false, true}},
                      StepCase{"R1OverLimitComplies", 1, 0.3, false, {0, true, false}},
                      StepCase{"R1ErrorFlagComplies", 1, 0.05, true, {0, true, false}},
                      StepCase{"R3ErrorFlagStepsUp", 3, 1e-4, true, {2, false, true}},
                      StepCase{"R0BackToLargest", 0, 0.0, false, {1, false, true}},
                      StepCase{"R0ErrorFlagStaysInCompliance", 0, 0.0, true, {0, true, false}},
                      StepCase{"R0LargeCurrentStays", 0, 0.15, false, {0, false, false}},
                      StepCase{"R5NeverStepsDown", 5, 1e-12, false, {5, false, false}},
                      StepCase{"R5OverLimitStepsUp", 5, 2e-5, false, {4, false, true}},
                      StepCase{"R4JustBelowNextLower", 4, 9.9e-6, false, {5, false, true}},
                      StepCase{"R4AtNextLowerStays", 4, 1e-5, false, {4, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Ranging, StepUpAndUpperLimits) {
    EXPECT_EQ(stepUp(3), (RangeStep{2, false, true}));
    // No range lies above 1, so stepping up from it enters compliance without a range command, and
    // a further step stays there.
    EXPECT_EQ(stepUp(1), (RangeStep{0, true, false}));
    EXPECT_EQ(stepUp(0), (RangeStep{0, true, false}));
    // The compliance check re-ranges at the limit itself; the step after a point does not.
    EXPECT_TRUE(overUpperLimit(2, 0.015));
    // The magnitude counts, so reverse current is limited in the same way.
    EXPECT_TRUE(overUpperLimit(2, -0.02));
    EXPECT_FALSE(overUpperLimit(2, 0.0149));
    EXPECT_TRUE(belowNextLowerLimit(1, 0.0099));
    EXPECT_FALSE(belowNextLowerLimit(5, 0.0));
    EXPECT_DOUBLE_EQ(efficiencyThreshold(0), 1e-08);
    EXPECT_DOUBLE_EQ(efficiencyThreshold(1), 0.0005);
    EXPECT_DOUBLE_EQ(efficiencyThreshold(5), 1e-08);
}

TEST(Photometry, IlluminanceLuminanceAndLuxMap) {
    // The value treated as darkness depends on the lux range: 0.1152 becomes 0 on range 1 but is
    // kept as light on range 2. Negative and implausibly large readings also become 0.
    EXPECT_EQ(cleanIlluminance(0.1152, 1), 0.0);
    EXPECT_EQ(cleanIlluminance(0.0144, 2), 0.0);
    EXPECT_EQ(cleanIlluminance(1.8432, 0), 1.8432);
    EXPECT_EQ(cleanIlluminance(0.1152, 2), 0.1152);
    EXPECT_EQ(cleanIlluminance(-3, 0), 0.0);
    EXPECT_EQ(cleanIlluminance(500000000, 0), 0.0);
    EXPECT_EQ(cleanIlluminance(400000000, 0), 400000000.0);
    // 100 lx on a 1 cm^2 pixel is 100 cd/m^2.
    EXPECT_DOUBLE_EQ(luminance(100, 1e-4), 100.0);
    // The area is in square metres, here 0.1 cm^2, which gives about 1000 cd/m^2. The comparison
    // is exact, so the order of the multiplications and the division matters.
    EXPECT_EQ(luminance(100, 0.1 * 0.0001), (100 * 0.0001) / (0.1 * 0.0001));

    const int channels[] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    for (int pixel = 1; pixel <= 12; ++pixel) {
        EXPECT_EQ(luxMap(pixel).channel, channels[pixel - 1]) << pixel;
        // Two neighbouring pixels share a channel, the odd one on sensor 1 and the even one on
        // sensor 0: pixel 7 is channel 3, sensor 1.
        EXPECT_EQ(luxMap(pixel).lux_sensor, pixel % 2) << pixel;
    }
    EXPECT_EQ(luxRange(0).resolution, 0);
    EXPECT_EQ(luxRange(1).resolution, 4);
    EXPECT_EQ(luxRange(2).resolution, 7);
    EXPECT_EQ(luxRange(2).delay, 0.4);
}

Point pointOf(double v, double i, double l) {
    Point p;
    p[Quantity::Voltage] = v;
    p[Quantity::Current] = i;
    p[Quantity::Luminance] = l;
    return p;
}

TEST(Photometry, Efficiencies) {
    const double area = 0.1 * 0.0001;
    Point p = pointOf(3.0, 0.002, 500.0);
    calculateEfficiency(p, area, 2);
    // 2 mA over 1e-5 m^2 is 200 A/m^2, so 500 cd/m^2 gives 2.5 cd/A.
    EXPECT_EQ(p[Quantity::CurrentEfficiency], 500.0 / (0.002 / area));
    EXPECT_EQ(p[Quantity::PowerEfficiency], (500.0 * area * std::numbers::pi) / (0.002 * 3.0));

    // At the threshold itself both are 0; just above they are computed.
    p = pointOf(3.0, 1e-05, 500.0);
    calculateEfficiency(p, area, 2);
    EXPECT_EQ(p[Quantity::CurrentEfficiency], 0.0);
    EXPECT_EQ(p[Quantity::PowerEfficiency], 0.0);
    p = pointOf(3.0, -2e-05, 500.0);
    calculateEfficiency(p, area, 2);
    // The threshold looks at the magnitude but the result keeps the sign: -2 A/m^2 gives -250
    // cd/A.
    EXPECT_LT(p[Quantity::CurrentEfficiency], 0.0);

    // No guard on the voltage: infinite, or not-a-number without light.
    p = pointOf(0.0, 0.01, 10.0);
    calculateEfficiency(p, area, 1);
    EXPECT_EQ(p[Quantity::PowerEfficiency], std::numeric_limits<double>::infinity());
    p = pointOf(0.0, 0.01, 0.0);
    calculateEfficiency(p, area, 1);
    // Zero light over zero power is not-a-number, which equals nothing, itself included, so
    // EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(p[Quantity::PowerEfficiency]));
    // In the compliance state the smallest threshold applies.
    p = pointOf(1.0, 2e-08, 1.0);
    calculateEfficiency(p, area, 0);
    // 2e-08 A passes the 1e-08 threshold of index 0, but would give 0 on range 1, where the
    // threshold is 0.0005.
    EXPECT_NE(p[Quantity::CurrentEfficiency], 0.0);
}

TEST(Replies, ErrorFlagAndEmptyReading) {
    using quorbane::Reply;
    // Only the text with its trailing zero character counts as a set flag; the bare word and a
    // number do not.
    EXPECT_TRUE(errorFlagFromReply(Reply(QStringLiteral("true") + QChar(u'\0'))));
    EXPECT_FALSE(errorFlagFromReply(Reply(QStringLiteral("true"))));
    EXPECT_FALSE(errorFlagFromReply(Reply(QStringLiteral("false"))));
    EXPECT_FALSE(errorFlagFromReply(Reply(0.0)));
    EXPECT_TRUE(isEmptyReply(Reply(QString())));
    EXPECT_FALSE(isEmptyReply(Reply(Reply::Matrix{{1.0, 0.01}})));

    // Later rows are ignored, and the columns are voltage, then current.
    const Reading r = DriveRules::firstPair(Reply(Reply::Matrix{{2.5, 0.003}, {2.4, 0.002}}));
    EXPECT_EQ(r.voltage, 2.5);
    EXPECT_EQ(r.current, 0.003);
    // A reply that is not a matrix throws instead of yielding a made-up reading.
    EXPECT_THROW(DriveRules::firstPair(Reply(QString())), lucivolt::Failure);
    EXPECT_THROW(DriveRules::firstPair(Reply(1.5)), lucivolt::Failure);
}

} // namespace
