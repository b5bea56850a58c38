#include "EngineFixture.h"
#include "Wait.h"
#include "core/Errors.h"
#include "models/LifeMeasurement.h"
#include "models/Worker.h"

#include <QSemaphore>
#include <QThreadPool>
#include <chrono>
#include <thread>

using namespace lucivolt;
using namespace enginetest;
using simtest::SimProcess;

namespace {

QStringList lifeSetupCommands(int range, double hold) {
    QStringList c{QString("smu1 set range %1").arg(range), "smu1 set osr 1",
                  "smu1 set voltage " + numberText(hold)};
    c << riserTestCommands() << "smu1 set enabled 1";
    return c;
}

QStringList pinCommands(const QList<int>& pixels, bool on) {
    QStringList c;
    for (int p : pixels)
        c << QString("smartio set value pin %1 %2").arg(p - 1).arg(on ? "True" : "False");
    return c;
}

QStringList measureCommands(double hold, int pixel) {
    return {oneshot(hold), QString("smartio get lux %1").arg(sensorOf(pixel)),
            QString("smartio get white %1").arg(sensorOf(pixel))};
}

TEST(LifeEngine, ThreePixelsOnFixedGrid) {
    SimProcess sim(simtest::loopbackAddress(11));
    LifeMeasurement engine;
    Recorder rec;
    LifeOptions o;
    o.pixels = {1, 2, 3};
    o.interval_min = 0.1;   // 6 s: a cycle of three pixels takes about 2.7 s
    o.duration_h = 0.00335; // 12.06 s: cycles due at 0, 6 and 12 s
    o.led_i_range = 2;
    o.hold_v = 4;
    const bool done = engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), rec.data());
    EXPECT_TRUE(done);
    EXPECT_EQ(rec.messages,
              (QStringList{"Measurement cycle 1", "Measurement cycle 2", "Measurement cycle 3"}));
    ASSERT_EQ(rec.cycles.size(), 3);
    for (int k = 0; k < 3; ++k) {
        const CycleRecord& r = rec.cycles[k];
        ASSERT_EQ(r.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(r[i].pixel, i + 1);
            EXPECT_EQ(r[i].time, r[0].time); // one time per cycle
            EXPECT_NEAR(r[i].point[Quantity::Voltage], 4.0, 0.01);
            EXPECT_GT(r[i].point[Quantity::Current], 0.001);
            EXPECT_GT(r[i].point[Quantity::Luminance], 0.0);
        }
        EXPECT_GE(r[0].time, 6.0 * k);
        EXPECT_LE(r[0].time, 6.0 * k + kJitter);
    }

    QStringList expected = lifeSetupCommands(2, 4.0);
    for (int k = 0; k < 3; ++k) {
        expected << pinCommands(o.pixels, false);
        for (int p : o.pixels)
            expected << pixelOnCommands(p, 0) << measureCommands(4.0, p)
                     << QString("smartio set luxenable %1 0").arg(sensorOf(p));
        expected << pinCommands(o.pixels, true);
    }
    expected << switchOffCommands();
    const auto log = sim.log();
    expectCommands(commandsOf(log), expected);
    ASSERT_FALSE(::testing::Test::HasFailure());
    expectSettingPauses(log.mid(0, 8));
    // One second after enabling the output.
    EXPECT_GE(log[9].time - log[8].time, 1.0);
    EXPECT_LE(log[9].time - log[8].time, 1.0 + kJitter);
    // The last pixel switch of a cycle is followed by the wait for the next one.
    expectSettingPauses(log.mid(9), 0.05, 10.0);
    // Each cycle starts (its first pixel switch) on the grid of the first.
    const double t0 = log[9].time;
    qsizetype at = 9;
    for (int k = 1; k < 3; ++k) {
        at = findCommand(log, "smartio set value pin 0 False",
                         findCommand(log, "smartio set value pin 2 True", at) + 1);
        ASSERT_GE(at, 0);
        EXPECT_NEAR(log[at].time - t0, 6.0 * k, kJitter);
    }
}

TEST(LifeEngine, SinglePixelWithAutorangeKeepsGrid) {
    SimProcess sim(simtest::loopbackAddress(12));
    LifeMeasurement engine;
    Recorder rec;
    LifeOptions o;
    o.pixels = {3};
    o.interval_min = 0.01;  // 0.6 s
    o.duration_h = 0.00055; // 1.98 s: cycles at 0, 0.6, 1.2, 1.8 s
    o.hold_v = 3.5;
    o.lux_range = 1;
    const bool done = engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), rec.data());
    EXPECT_TRUE(done);
    EXPECT_TRUE(rec.messages.isEmpty());
    ASSERT_EQ(rec.cycles.size(), 4);
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(rec.cycles[k].size(), 1);
        EXPECT_EQ(rec.cycles[k][0].pixel, 3);
        EXPECT_GE(rec.cycles[k][0].time, 0.6 * k);
        EXPECT_LE(rec.cycles[k][0].time, 0.6 * k + kJitter);
    }

    QStringList expected = lifeSetupCommands(1, 3.5);
    expected << pixelOnCommands(3, 4);
    expected << "smu1 set range 1"
             << "smu1 set voltage 3.5"
             << "smu1 get error" << oneshot(3.5);
    expected << "smu1 get error"
             << "smu1 set range 2" << oneshot(3.5);
    for (int k = 0; k < 4; ++k)
        expected << measureCommands(3.5, 3) << "smu1 get error";
    expected << switchOffCommands();
    const auto log = sim.log();
    expectCommands(commandsOf(log), expected);
    ASSERT_FALSE(::testing::Test::HasFailure());
    // The lux range's 0.05 s wait comes before every light reading.
    qsizetype at = findCommand(log, "smu1 set range 2");
    for (int k = 0; k < 4; ++k) {
        at = findCommand(log, "smartio get lux 1", at + 1);
        EXPECT_GE(log[at].time - log[at - 1].time, 0.05 - 0.002);
    }
    // The cycles' readings lie on the 0.6 s grid of the first.
    const qsizetype first = findCommand(log, "smartio get lux 1") - 1;
    at = first;
    for (int k = 1; k < 4; ++k) {
        at = findCommand(log, "smartio get lux 1", at + 2) - 1;
        EXPECT_NEAR(log[at].time - log[first].time, 0.6 * k, kJitter);
    }
}

TEST(LifeEngine, StopWhileWaitingEndsPromptly) {
    SimProcess sim(simtest::loopbackAddress(13));
    LifeMeasurement engine;
    Recorder rec;
    LifeOptions o;
    o.pixels = {2};
    o.interval_min = 0.05;
    o.duration_h = 1;
    o.led_i_range = 2;
    std::thread stopper;
    std::chrono::steady_clock::time_point stopAt;
    auto data = rec.data();
    const bool done =
        engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), [&](const QVariant& v) {
            data(v);
            stopper = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                stopAt = std::chrono::steady_clock::now();
                engine.setStop();
            });
        });
    stopper.join();
    EXPECT_FALSE(done);
    EXPECT_EQ(rec.cycles.size(), 1);
    const auto log = sim.log();
    const qsizetype off = findCommand(log, "smu1 set voltage 0");
    ASSERT_GE(off, 0);
    expectCommands(commandsOf(log.mid(off)), switchOffCommands());
    const double stopTime = std::chrono::duration<double>(stopAt.time_since_epoch()).count();
    EXPECT_GE(log[off].time, stopTime);
    // Within one poll step, plus opening the link for the switch-off.
    EXPECT_LE(log[off].time - stopTime, 0.01 + 2 * kJitter);
}

// A stop asked for once the run has been requested, but before a pool thread takes it up, ends
// the run at its first test of the flag: set-up, switch-off, no cycle, an early end.
TEST(LifeEngine, StopBeforeThePoolTakesTheRunUpIsHonoured) {
    SimProcess sim(simtest::loopbackAddress(20));
    LifeMeasurement engine;
    LifeOptions o;
    o.pixels = {1, 2};
    o.interval_min = 1;
    o.duration_h = 0.001; // a cycle at 0 s, then the end
    o.led_i_range = 2;
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    QSemaphore busy;
    pool.start([&busy] { busy.acquire(); });
    Worker* worker = measurementWorker(engine, lifeSettings(sim.ptyPath(), o));
    QVariant result;
    int cycles = 0;
    bool finished = false;
    QObject::connect(worker->workerSignals(), &WorkerSignals::result,
                     [&](const QVariant& v) { result = v; });
    QObject::connect(worker->workerSignals(), &WorkerSignals::measdata, [&] { ++cycles; });
    QObject::connect(worker->workerSignals(), &WorkerSignals::finished, [&] { finished = true; });
    pool.start(worker);
    engine.setStop();
    busy.release();
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished; }));
    pool.waitForDone();
    EXPECT_EQ(result, QVariant(false));
    EXPECT_EQ(cycles, 0);
    expectCommands(sim.commands(), lifeSetupCommands(2, 4.0) + switchOffCommands());
}

TEST(LifeEngine, RefusalsAndFailures) {
    SimProcess sim(simtest::loopbackAddress(14), {"--lid-open"});
    LifeMeasurement engine;
    Recorder rec;
    LifeOptions o;
    o.pixels = {};
    o.duration_h = 0.01;
    try {
        engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), rec.data());
        ADD_FAILURE() << "run without pixels accepted";
    } catch (const ValueFailure& e) {
        EXPECT_EQ(e.message(), "No pixels selected.");
    }
    EXPECT_TRUE(sim.commands().isEmpty());

    // Lid open while the single pixel is switched on: reported once, then switched off.
    o.pixels = {1};
    o.led_i_range = 2;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), rec.data()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("LidOpenFailure"), std::string::npos);
    EXPECT_EQ(rec.messages, (QStringList{"Warning: sensor lid open.", "Output switched off."}));
    QStringList expected = lifeSetupCommands(2, 4.0);
    QStringList on = pixelOnCommands(1, 0);
    expected << on.mid(0, on.indexOf("smartio set channel 0") + 1) << switchOffCommands();
    expectCommands(sim.commands(), expected);
    EXPECT_TRUE(rec.cycles.isEmpty());

    // A duration of 0 runs no cycle.
    sim.clearLog();
    o.duration_h = 0;
    o.pixels = {1, 2};
    EXPECT_TRUE(engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), rec.data()));
    expectCommands(sim.commands(), lifeSetupCommands(2, 4.0) + switchOffCommands());
    EXPECT_TRUE(rec.cycles.isEmpty());
}

TEST(LifeEngine, ComplianceStopsSinglePixelRun) {
    SimProcess sim(simtest::loopbackAddress(15));
    LifeMeasurement engine;
    Recorder rec;
    LifeOptions o;
    o.pixels = {1};
    o.hold_v = 20;
    o.duration_h = 0.01;
    EXPECT_FALSE(engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), rec.data()));
    EXPECT_EQ(rec.messages, (QStringList{"Current compliance reached, stopping measurement"}));
    EXPECT_TRUE(rec.cycles.isEmpty());
    QStringList expected = lifeSetupCommands(1, 20.0);
    expected << pixelOnCommands(1, 0) << "smu1 set range 1"
             << "smu1 set voltage 20.0"
             << "smu1 get error" << switchOffCommands();
    expectCommands(sim.commands(), expected);
}

} // namespace

namespace {

// A resumed run keeps its origin: the rows' times count from it, the cycles that fell due
// before the resumption are skipped rather than made up, and the run ends at origin + duration.
TEST(LifeEngine, ResumedRunKeepsItsOriginAndSkipsDueCycles) {
    SimProcess sim(simtest::loopbackAddress(16));
    LifeMeasurement engine;
    Recorder rec;
    LifeOptions o;
    o.pixels = {1, 2};
    o.interval_min = 0.05;  // 3 s
    o.duration_h = 0.00445; // 16.02 s
    o.led_i_range = 2;
    const QDateTime origin = QDateTime::currentDateTimeUtc().addMSecs(-10000);
    engine.resumeFrom(origin);
    QDateTime seenOrigin;
    auto data = rec.data();
    EXPECT_TRUE(
        engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), [&](const QVariant& v) {
            if (rec.cycles.isEmpty())
                seenOrigin = engine.runOrigin();
            data(v);
        }));
    EXPECT_EQ(seenOrigin, origin);
    ASSERT_FALSE(rec.cycles.isEmpty());
    for (const CycleRecord& r : rec.cycles) {
        const double t = r[0].time;
        EXPECT_GT(t, 10.0);
        EXPECT_LT(t, 16.02);
        EXPECT_NEAR(t - 3.0 * std::round(t / 3.0), 0.0, kJitter) << t;
    }
    for (qsizetype i = 1; i < rec.cycles.size(); ++i)
        EXPECT_NEAR(rec.cycles[i][0].time - rec.cycles[i - 1][0].time, 3.0, kJitter);
    // The cycle numbers go on counting the cycles measured by this run.
    EXPECT_EQ(rec.messages.first(), "Measurement cycle 1");

    // The next run is a fresh one: its origin is the start of its own cycle loop.
    rec = Recorder{};
    o.duration_h = 0.0001; // 0.36 s: one cycle
    const QDateTime before = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), rec.data()));
    EXPECT_GE(engine.runOrigin(), before);
    ASSERT_EQ(rec.cycles.size(), 1);
    EXPECT_LT(rec.cycles[0][0].time, kJitter);

    // A run resumed after its end measures nothing more.
    rec = Recorder{};
    engine.resumeFrom(origin);
    EXPECT_TRUE(engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), rec.data()));
    EXPECT_TRUE(rec.cycles.isEmpty());
}

} // namespace
