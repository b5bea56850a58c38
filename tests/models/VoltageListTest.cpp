/*
 * Checks how a start, an end and an increment become the voltages a sweep drives. The table calls
 * voltageList() directly and compares exact doubles, while the settings tests go through
 * IVLMeasurement::updateSettings(), which returns a message when it refuses the settings and an
 * empty optional when it accepts them. Only after an acceptance is volt_list() read, to see how
 * the sweep was oriented. The settings tests start from one valid set and spoil or vary values in
 * it.
 */
#include "models/VoltageList.h"
#include "core/SettingDict.h"
#include "models/IVLMeasurement.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

struct ListCase {
    const char* name;
    double start, end, inc;
    QVector<double> expected;
};

// Printed as its name, so that the test names CTest sees stay the same from run to run.
void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

// Each ListCase becomes a test of its own, named by the generator at the end of the instantiation.
class VoltageListTable : public ::testing::TestWithParam<ListCase> {};

TEST_P(VoltageListTable, MatchesGridArithmetic) {
    const auto& c = GetParam();
    const QVector<double> list = voltageList(c.start, c.end, c.inc);
    // A fatal check, because the loop below indexes both lists by the same counter.
    ASSERT_EQ(list.size(), c.expected.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Exact doubles: the list decides which points the instrument is driven to.
        EXPECT_EQ(list[i], c.expected[i]) << "point " << i;
        // Negative zero compares equal to zero, so only the sign bit tells the two apart.
        EXPECT_EQ(std::signbit(list[i]), std::signbit(c.expected[i])) << "point " << i;
    }
}

// The expected counts fit the span plus one increment, divided by the increment and rounded up: 0
// to 0.5 by 1 gives 1.5, so two points, the last beyond the end. The points are multiples of a
// step, not a running sum. Downwards, that step is 0.9 - 1, slightly less than a tenth in size, so
// the tenth multiple leaves 2.2e-16 instead of 0.
INSTANTIATE_TEST_SUITE_P(
    Grid, VoltageListTable,
    ::testing::Values(
        ListCase{"ZeroToOneByTenth",
                 0,
                 1,
                 0.1,
                 {0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6000000000000001,
                  0.7000000000000001, 0.8, 0.9, 1.0}},
        // The division gives a count one larger: one point beyond the end.
        ListCase{"ZeroToTwoTenthsGivesFour", 0, 0.2, 0.1, {0, 0.1, 0.2, 0.30000000000000004}},
        ListCase{"ThreeTenthSteps", 0, 1, 0.3, {0, 0.3, 0.6, 0.8999999999999999, 1.2}},
        ListCase{"StepLargerThanSpan", 0, 0.5, 1, {0, 1}},
        ListCase{"Downwards",
                 1,
                 0,
                 -0.1,
                 {1, 0.9, 0.8, 0.7000000000000001, 0.6000000000000001, 0.5000000000000001,
                  0.40000000000000013, 0.30000000000000016, 0.20000000000000018, 0.1000000000000002,
                  2.220446049250313e-16}},
        ListCase{"InvertedFromNegativeZero", -0.0, -2, -0.5, {-0.0, -0.5, -1.0, -1.5, -2.0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A complete set that the engine accepts when the three voltages are usable, so a refusal in a
// test comes from the value that test changed.
SettingDict ivlSettings(double start, double end, double inc, int inverted = 0) {
    SettingDict s;
    s.set("SYSTEM", "address", "127.0.0.1");
    s.set("SYSTEM", "led_i_range", 0);
    s.set("SYSTEM", "lux_range", 0);
    s.set("SYSTEM", "osr", 0);
    s.set("IVL", "meas_light", 1);
    s.set("IVL", "start_v", start);
    s.set("IVL", "end_v", end);
    s.set("IVL", "inc_v", inc);
    s.set("IVL", "settle_time", 0.0);
    s.set("IVL", "hysteresis", 0);
    s.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{1}));
    s.set("DEVICE", "pixel_area", 0.1);
    s.set("DEVICE", "inverted", inverted);
    return s;
}

TEST(IvlSettings, RejectsAndOrientsIncrement) {
    struct Case {
        double start, end, inc;
        int inverted;
        std::optional<QString> message;
        QVector<double> list;
    };
    // The third case breaks two rules at once and fixes their order: the zero increment is
    // reported before the equal voltages. In the last, 1 / 1e-300 asks for about 1e300 points,
    // more than any list can hold.
    const Case cases[] = {
        {0, 1, 0, 0, QStringLiteral("Voltage increment cannot be zero."), {}},
        {1, 1, 0.1, 0, QStringLiteral("Start and end voltage cannot be equal."), {}},
        {1, 1, 0, 1, QStringLiteral("Voltage increment cannot be zero."), {}},
        // A negative increment still sweeps from start towards end.
        {0, 0.3, -0.1, 0, std::nullopt, {0, 0.1, 0.2, 0.30000000000000004}},
        // Inversion negates start, end and increment; start 0 becomes negative zero.
        {0, 2, 0.5, 1, std::nullopt, {-0.0, -0.5, -1.0, -1.5, -2.0}},
        {0, 1, 1e-300, 0, QStringLiteral("Voltage range and increment give too many points."), {}},
    };
    for (const Case& c : cases) {
        IVLMeasurement engine;
        const auto message = engine.updateSettings(ivlSettings(c.start, c.end, c.inc, c.inverted));
        EXPECT_EQ(message, c.message) << c.start << " " << c.end << " " << c.inc;
        if (!c.message) {
            // List equality does not see the sign of a zero, so the first point's sign is checked
            // on its own below; the accepted cases all start at 0.
            ASSERT_EQ(engine.volt_list(), c.list);
            EXPECT_TRUE(std::signbit(engine.volt_list().first()) == (c.inverted == 1));
        }
    }
}

TEST(IvlSettings, RejectsUnusableSystemSettings) {
    SettingDict s = ivlSettings(0, 1, 0.1);
    s.set("SYSTEM", "address", "");
    IVLMeasurement engine;
    EXPECT_EQ(engine.updateSettings(s), QStringLiteral("No instrument selected."));
    // The settings are rebuilt before each change, so that an earlier bad value cannot be the one
    // reported.
    s = ivlSettings(0, 1, 0.1);
    s.set("SYSTEM", "led_i_range", 6);
    EXPECT_EQ(engine.updateSettings(s),
              QStringLiteral("Invalid value for setting SYSTEM/led_i_range."));
    s = ivlSettings(0, 1, 0.1);
    // Pixel 1 is valid, so the message must name the 13 beside it.
    s.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{1, 13}));
    EXPECT_EQ(engine.updateSettings(s), QStringLiteral("Invalid pixel number 13."));
}

} // namespace
