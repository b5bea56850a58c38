// The I-V snapshots of the lifetime engine, on a virtual clock against the simulated instrument:
// when they are taken, what they hold, how the stress is restored after them, and that the rows
// keep one time base around them.
#include "EngineFixture.h"
#include "core/Errors.h"
#include "core/SnapshotPlan.h"
#include "models/LifeMeasurement.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

using namespace lucivolt;
using namespace enginetest;
using simtest::SimProcess;

namespace {

// A lifetime run with snapshots every `every_h` hours, each a sweep of 2, 3 and 4 V with light.
SettingDict snapshotSettings(const QString& address, const LifeOptions& o, double every_h) {
    SettingDict s = lifeSettings(address, o);
    s.set("LIFETIME", "iv_profile", "Sweep");
    s.set("LIFETIME", "iv_every", every_h);
    IvlOptions sweep;
    sweep.start = 2;
    sweep.end = 4;
    sweep.inc = 1;
    sweep.led_i_range = 2;
    keepSnapshotSweep(s, ivlSettings(address, sweep));
    return s;
}

struct SnapshotRun {
    Recorder rec;
    QList<SnapshotRecord> snapshots;
    SnapshotCallback snapshot() {
        return [this](const SnapshotRecord& r) { snapshots.append(r); };
    }
    QList<double> hours() const {
        QList<double> h;
        for (const SnapshotRecord& r : snapshots)
            h.append(r.hours);
        return h;
    }
    QList<double> times() const {
        QList<double> t;
        for (const CycleRecord& c : rec.cycles)
            t.append(c.first().time);
        return t;
    }
};

// Every snapshot sweeps each pixel still in the run over the sweep's voltages; white counts
// tagged by the simulator show that each series is its own pixel's.
void expectSweeps(const SnapshotRecord& r, const QList<int>& pixels) {
    ASSERT_EQ(r.pixels.size(), pixels.size());
    for (qsizetype i = 0; i < pixels.size(); ++i) {
        const PixelSeries& p = r.pixels[i];
        EXPECT_EQ(p.pixel, pixels[i]);
        ASSERT_EQ(p.series.size(), 3);
        for (qsizetype k = 0; k < 3; ++k) {
            EXPECT_NEAR(p.series.column(Quantity::Voltage)[k], 2.0 + double(k), 0.01);
            EXPECT_EQ(std::floor(p.series.column(Quantity::WhiteCount)[k] / 1000), pixels[i]);
        }
        EXPECT_GT(p.series.column(Quantity::Current)[2], p.series.column(Quantity::Current)[1]);
    }
}

// Two pixels on a 3 s grid for 18 s, snapshots every 9 s: before the first cycle, after the
// cycle of 9 s and at the end. Between them the rows go on on the grid of the run's one origin (the
// cycles due during a snapshot are skipped), and after the snapshot between cycles the hold voltage
// and both pixels are switched on again.
TEST(LifeSnapshots, BeforeEveryIntervalAndAtTheEndOnOneTimeBase) {
    SimProcess sim(simtest::loopbackAddress(50), {"--tag-pixels"});
    testsupport::VirtualClock clock;
    LifeMeasurement engine;
    engine.setClock(clock);
    LifeOptions o;
    o.pixels = {1, 2};
    o.interval_min = 0.05; // 3 s
    o.duration_h = 0.005;  // 18 s
    o.led_i_range = 2;
    o.hold_v = 3.5;
    SnapshotRun run;
    EXPECT_TRUE(engine.measurement(snapshotSettings(sim.address(), o, 0.0025), run.rec.msg(),
                                   run.rec.data(), {}, {}, run.snapshot()));

    ASSERT_EQ(run.snapshots.size(), 3);
    EXPECT_EQ(run.snapshots[0].hours, 0.0);
    // Due with the cycle of 9 s, it follows that cycle.
    EXPECT_GT(run.snapshots[1].hours * 3600, 9.0);
    EXPECT_LT(run.snapshots[1].hours * 3600, 12.0);
    EXPECT_NEAR(run.snapshots[2].hours * 3600, 18.0, kRounding);
    for (const SnapshotRecord& r : run.snapshots)
        expectSweeps(r, o.pixels);

    // The rows: rising times on the 6 s grid from the one origin, none in the snapshot's time.
    const QList<double> times = run.times();
    ASSERT_GE(times.size(), 3);
    EXPECT_EQ(times.first(), 0.0);
    for (qsizetype i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i] / 3.0, std::round(times[i] / 3.0), 1e-6) << times[i];
        if (i > 0) {
            EXPECT_GT(times[i], times[i - 1]);
        }
        EXPECT_LT(times[i], 18.0);
    }
    EXPECT_EQ(times.mid(0, 4), (QList<double>{0.0, 3.0, 6.0, 9.0}));
    EXPECT_GT(times.last(), 12.0); // the rows go on after the snapshot
    for (const CycleRecord& c : run.rec.cycles)
        for (const CyclePoint& p : c)
            EXPECT_NEAR(p.point[Quantity::Voltage], 3.5, 0.01);

    EXPECT_TRUE(run.rec.messages.contains("I-V snapshot at 0.000 h: before the stress begins"));
    // Its hours as they begin its lines: three decimals, those of the interval.
    const QString mid =
        "I-V snapshot at " + snapshotHoursText(run.snapshots[1].hours, 0.005) + " h";
    EXPECT_TRUE(run.rec.messages.contains(mid + ": the stress is interrupted"));
    EXPECT_TRUE(run.rec.messages.contains(mid + " done: the stress goes on"));
    EXPECT_TRUE(run.rec.messages.contains("I-V snapshot at 0.005 h: the stress has ended"));
    EXPECT_EQ(run.rec.messages.last(), "I-V snapshot at 0.005 h done");

    // After the snapshot between cycles: the set-up at the hold voltage again (the first was
    // the run's own) and both pixels on.
    const QStringList commands = sim.commands();
    const qsizetype first = commands.indexOf("smu1 set voltage 3.5");
    const qsizetype restored = commands.indexOf("smu1 set voltage 3.5", first + 1);
    ASSERT_GT(restored, commands.indexOf("smu1 oneshot 4.0", first));
    EXPECT_EQ(commands.lastIndexOf("smu1 set voltage 3.5"), restored);
    const QStringList after = commands.mid(restored, 12);
    EXPECT_TRUE(after.contains("smu1 set enabled 1"));
    EXPECT_TRUE(after.contains("smartio set value pin 0 True"));
    EXPECT_TRUE(after.contains("smartio set value pin 1 True"));
    // The end: the last sweep, then the switch-off.
    EXPECT_EQ(commands.mid(commands.size() - switchOffCommands().size()), switchOffCommands());
}

// A continued run takes no snapshot before it goes on and continues the schedule from the time
// elapsed: begun 2 s ago with snapshots every 7.2 s, its next ones fall at 7.2 and 14.4 s, then
// the one at its end (18 s). A stop ends a run without a snapshot at its end.
TEST(LifeSnapshots, AContinuedRunGoesOnWithTheScheduleAndAStopTakesNoneAtTheEnd) {
    SimProcess sim(simtest::loopbackAddress(51));
    testsupport::VirtualClock clock;
    LifeMeasurement engine;
    engine.setClock(clock);
    LifeOptions o;
    o.pixels = {3};
    o.interval_min = 0.05; // 3 s
    o.duration_h = 0.005;  // 18 s
    const SettingDict settings = snapshotSettings(sim.address(), o, 0.002);
    engine.resumeFrom(QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(clock.utcMilliseconds()) - 2000, QTimeZone::utc()));
    SnapshotRun run;
    EXPECT_TRUE(
        engine.measurement(settings, run.rec.msg(), run.rec.data(), {}, {}, run.snapshot()));
    const QList<double> hours = run.hours();
    ASSERT_EQ(hours.size(), 3);
    EXPECT_NEAR(hours[0] * 3600, 7.2, kRounding);
    EXPECT_NEAR(hours[1] * 3600, 14.4, kRounding);
    EXPECT_NEAR(hours[2] * 3600, 18.0, kRounding);
    const QList<double> times = run.times();
    for (qsizetype i = 1; i < times.size(); ++i)
        EXPECT_GT(times[i], times[i - 1]);
    ASSERT_FALSE(times.isEmpty());
    EXPECT_EQ(times.first(), 6.0);

    // A fresh run stopped at its second cycle: the snapshot before it, none at its end.
    SnapshotRun stopped;
    int cycles = 0;
    const CycleCallback data = stopped.rec.data();
    EXPECT_FALSE(engine.measurement(
        settings, stopped.rec.msg(),
        [&](const CycleRecord& c) {
            data(c);
            if (++cycles == 2)
                engine.setStop();
        },
        {}, {}, stopped.snapshot()));
    EXPECT_EQ(stopped.hours(), QList<double>{0.0});
}

// At constant current the snapshot interrupts the regulation: after it the set-up puts back the
// voltage the regulation had reached, and the rows after it hold the current as before.
TEST(LifeSnapshots, ConstantCurrentGoesOnFromItsLastVoltage) {
    SimProcess sim(simtest::loopbackAddress(53));
    testsupport::VirtualClock clock;
    LifeMeasurement engine;
    engine.setClock(clock);
    LifeOptions o;
    o.pixels = {2};
    o.interval_min = 0.01; // 0.6 s
    o.duration_h = 0.003;  // 10.8 s
    SettingDict settings = snapshotSettings(sim.address(), o, 0.0015);
    settings.set("LIFETIME", "drive", 1);
    settings.set("LIFETIME", "hold_i", 5.0);
    settings.set("LIFETIME", "start_luminance", 0.0);
    settings.set("LIFETIME", "v_limit", 8.0);
    SnapshotRun run;
    EXPECT_TRUE(
        engine.measurement(settings, run.rec.msg(), run.rec.data(), {}, {}, run.snapshot()));
    ASSERT_EQ(run.snapshots.size(), 3);
    const double mid_s = run.snapshots[1].hours * 3600;
    bool after = false;
    for (const CycleRecord& c : run.rec.cycles) {
        EXPECT_NEAR(c[0].point[Quantity::Current], 0.005, 0.005 * 0.01) << c[0].time;
        after = after || c[0].time > mid_s;
    }
    EXPECT_TRUE(after);
    // The voltage last driven before the snapshot's sweep is the one set again after it.
    const QStringList commands = sim.commands();
    const qsizetype sweep =
        commands.indexOf("smu1 set voltage 2.0", commands.indexOf("smu1 set voltage 2.0") + 1);
    ASSERT_GT(sweep, 0);
    QString held;
    for (qsizetype i = sweep - 1; i >= 0 && held.isEmpty(); --i)
        if (commands[i].startsWith("smu1 oneshot "))
            held = commands[i].mid(13);
    qsizetype restored = commands.indexOf("smu1 oneshot 4.0", sweep);
    while (restored > 0 && !commands[restored].startsWith("smu1 set voltage "))
        ++restored;
    ASSERT_LT(restored, commands.size());
    EXPECT_EQ(commands[restored], "smu1 set voltage " + held);
}

// A sweep that the I-V engine would refuse refuses the lifetime run before any traffic, and so
// does a run whose settings lack the sweep of their profile.
TEST(LifeSnapshots, ASweepThatCannotBeRunRefusesTheStart) {
    LifeOptions o;
    SettingDict s = snapshotSettings("127.0.0.1", o, 0.0);
    s.set(kSnapshotSection, "inc_v", 0.0);
    LifeMeasurement engine;
    EXPECT_EQ(engine.updateSettings(s),
              "I-V snapshots (profile 'Sweep'): Voltage increment cannot be zero.");
    SettingDict unresolved = lifeSettings("127.0.0.1", o);
    unresolved.set("LIFETIME", "iv_profile", "Sweep");
    EXPECT_EQ(engine.updateSettings(unresolved),
              "The I-V sweep of the snapshots (profile 'Sweep') is missing from the run's "
              "settings.");
    EXPECT_EQ(engine.updateSettings(lifeSettings("127.0.0.1", o)), std::nullopt);
}

} // namespace
