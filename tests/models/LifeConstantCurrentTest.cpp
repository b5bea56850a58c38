#include "EngineFixture.h"
#include "core/Errors.h"
#include "models/LifeMeasurement.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

using namespace lucivolt;
using namespace enginetest;
using simtest::SimProcess;

namespace {

struct DriveOptions {
    double hold_ma = 5.0;
    double start_luminance = 0.0;
    double limit = 8.0;
};

SettingDict constantCurrentSettings(const QString& address, LifeOptions o, const DriveOptions& d) {
    SettingDict s = lifeSettings(address, o);
    s.set("LIFETIME", "drive", 1);
    s.set("LIFETIME", "hold_i", d.hold_ma);
    s.set("LIFETIME", "start_luminance", d.start_luminance);
    s.set("LIFETIME", "v_limit", d.limit);
    return s;
}

double relativeError(const CyclePoint& p, double target) {
    return std::abs(p.point[Quantity::Current] - target) / target;
}

// A fresh pixel is found from below (a ramp from 0 V) and, as it ages so fast that its voltage
// rises by a good part of a volt within seconds, every row stays on the hold current while the
// voltage of the rows climbs.
TEST(LifeConstantCurrent, HoldsTheCurrentWhileTheNeededVoltageRises) {
    SimProcess sim(simtest::loopbackAddress(40), {"--aging", "0.9", "--time-scale", "400"});
    LifeMeasurement engine;
    Recorder rec;
    LifeOptions o;
    o.pixels = {1};
    o.duration_h = 8.0 / 3600; // 8 s
    const bool done =
        engine.measurement(constantCurrentSettings(sim.ptyPath(), o, {}), rec.msg(), rec.data());
    EXPECT_TRUE(done) << rec.messages.join('\n').toStdString();
    ASSERT_GE(rec.cycles.size(), 10);
    for (const CycleRecord& c : rec.cycles) {
        ASSERT_EQ(c.size(), 1);
        EXPECT_LE(relativeError(c[0], 0.005), 0.01) << c[0].time;
    }
    const double v_first = rec.cycles.first()[0].point[Quantity::Voltage];
    const double v_last = rec.cycles.last()[0].point[Quantity::Voltage];
    EXPECT_GT(v_first, 3.0);
    EXPECT_GT(v_last - v_first, 0.1) << "the aging pixel needs more voltage";
    EXPECT_GT(engine.regulationReadings(), static_cast<qint64>(rec.cycles.size()));
    // The set-up starts the search at 0 V; the output ends switched off.
    const QStringList commands = sim.commands();
    EXPECT_TRUE(commands.contains("smu1 set voltage 0"));
    EXPECT_EQ(commands.last(), switchOffCommands().last());
}

// The needed voltage passes the limit: the pixel leaves with its message, the run ends switched
// off, and the rows measured before stay delivered.
TEST(LifeConstantCurrent, VoltageLimitEndsThePixel) {
    SimProcess sim(simtest::loopbackAddress(41), {"--aging", "0.9", "--time-scale", "2000"});
    LifeMeasurement engine;
    Recorder rec;
    LifeOptions o;
    o.pixels = {2};
    o.duration_h = 1;
    DriveOptions d;
    d.limit = 3.75; // a little above what the fresh pixel needs for 5 mA
    engine.measurement(constantCurrentSettings(sim.ptyPath(), o, d), rec.msg(), rec.data());
    EXPECT_FALSE(rec.cycles.isEmpty());
    ASSERT_FALSE(rec.messages.isEmpty());
    EXPECT_EQ(rec.messages.last(), "Pixel 2: voltage limit reached at 3.75 V; it leaves the run.");
    for (const CycleRecord& c : rec.cycles)
        EXPECT_LE(c[0].point[Quantity::Voltage], 3.75 + 1e-9);
    const QStringList commands = sim.commands();
    const qsizetype off = commands.lastIndexOf("smu1 set voltage 0");
    ASSERT_GE(off, 0);
    expectCommands(commands.mid(off), switchOffCommands());
    EXPECT_FALSE(engine.rules().outputMayBeOn());
}

// A limit below what the fresh pixel needs ends the search before any row.
TEST(LifeConstantCurrent, LimitBelowTheHoldCurrentEndsBeforeTheFirstRow) {
    SimProcess sim(simtest::loopbackAddress(42));
    LifeMeasurement engine;
    Recorder rec;
    LifeOptions o;
    o.pixels = {1};
    o.duration_h = 1;
    DriveOptions d;
    d.limit = 2.5;
    EXPECT_FALSE(
        engine.measurement(constantCurrentSettings(sim.ptyPath(), o, d), rec.msg(), rec.data()));
    EXPECT_TRUE(rec.cycles.isEmpty());
    EXPECT_EQ(rec.messages,
              QStringList{"Pixel 1: voltage limit reached at 2.5 V; it leaves the run."});
    EXPECT_FALSE(engine.failure().isEmpty());
    EXPECT_TRUE(sim.commands().filter(QRegularExpression("^smu1 oneshot 2\\.[6-9]")).isEmpty());
}

// "Start Luminance": the first row's luminance lands within 5 % of it, and the rows hold the
// current found there; on the 5000 lx range and an inverted device alike.
TEST(LifeConstantCurrent, StartLuminanceLandsOnItsTarget) {
    struct Case {
        int inverted;
        int lux_range;
        double target;
    };
    for (const Case c : {Case{0, 1, 1000.0}, Case{1, 0, 300.0}}) {
        SimProcess sim(simtest::loopbackAddress(43 + c.inverted),
                       c.inverted ? QStringList{"--inverted"} : QStringList{});
        LifeMeasurement engine;
        Recorder rec;
        LifeOptions o;
        o.pixels = {3};
        o.duration_h = 2.0 / 3600;
        o.inverted = c.inverted;
        o.lux_range = c.lux_range;
        DriveOptions d;
        d.hold_ma = 0; // taken from the luminance
        d.start_luminance = c.target;
        EXPECT_TRUE(
            engine.measurement(constantCurrentSettings(sim.ptyPath(), o, d), rec.msg(), rec.data()))
            << rec.messages.join('\n').toStdString();
        ASSERT_FALSE(rec.cycles.isEmpty());
        const Point& first = rec.cycles.first()[0].point;
        EXPECT_NEAR(first[Quantity::Luminance], c.target, 0.05 * c.target);
        EXPECT_GT(first[Quantity::Voltage], 0) << "the user's sign";
        EXPECT_NEAR(engine.holdCurrent(), first[Quantity::Current], 0.006 * engine.holdCurrent());
        for (const CycleRecord& r : rec.cycles)
            EXPECT_LE(relativeError(r[0], engine.holdCurrent()), 0.01);
    }
}

TEST(LifeConstantCurrent, SeveralPixelsAreRefusedBeforeAnyTraffic) {
    SimProcess sim(simtest::loopbackAddress(45));
    LifeMeasurement engine;
    Recorder rec;
    LifeOptions o;
    o.pixels = {1, 2};
    o.interval_min = 1;
    o.duration_h = 1;
    try {
        engine.measurement(constantCurrentSettings(sim.ptyPath(), o, {}), rec.msg(), rec.data());
        FAIL() << "the run started";
    } catch (const ValueFailure& e) {
        EXPECT_EQ(e.message(), "Constant current needs exactly one selected pixel: the board "
                               "drives the selected pixels in parallel from one output, so their "
                               "currents cannot be set one by one.");
    }
    EXPECT_TRUE(sim.commands().isEmpty());
}

// A continued run starts its regulation at the last voltage of its rows, from above or below the
// voltage the pixel needs now, and holds the current its first row was held at.
TEST(LifeConstantCurrent, ContinuedRunStartsAtItsLastVoltage) {
    for (const double last_v : {3.9, 3.4}) {
        SimProcess sim(simtest::loopbackAddress(46));
        LifeMeasurement engine;
        Recorder rec;
        LifeOptions o;
        o.pixels = {4};
        o.duration_h = 20.0 / 3600;
        const QDateTime origin = QDateTime::currentDateTimeUtc().addMSecs(-14000);
        engine.resumeFrom(origin, [last_v] {
            LifetimeAnalysis earlier({4});
            earlier.addRow(4, 0.0, 500.0, 3.5, 0.004);
            earlier.addRow(4, 10.0, 480.0, last_v, 0.004);
            return earlier;
        });
        DriveOptions d;
        d.hold_ma = 0;
        d.start_luminance = 700; // the first row's current stays the target
        EXPECT_TRUE(engine.measurement(constantCurrentSettings(sim.ptyPath(), o, d), rec.msg(),
                                       rec.data()));
        const QStringList commands = sim.commands();
        const QStringList shots = commands.filter(QRegularExpression("^smu1 oneshot "));
        ASSERT_FALSE(shots.isEmpty());
        EXPECT_EQ(shots.first(), oneshot(last_v));
        ASSERT_FALSE(rec.cycles.isEmpty());
        EXPECT_DOUBLE_EQ(engine.holdCurrent(), 0.004);
        EXPECT_LE(relativeError(rec.cycles.first()[0], 0.004), 0.01);
    }
}

} // namespace
