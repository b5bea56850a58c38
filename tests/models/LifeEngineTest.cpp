#include "EngineFixture.h"
#include "Wait.h"
#include "core/Errors.h"
#include "models/LifeMeasurement.h"
#include "models/Worker.h"

#include <QMap>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimeZone>
#include <chrono>
#include <memory>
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
    testsupport::VirtualClock clock;
    LifeMeasurement engine;
    engine.setClock(clock);
    Recorder rec;
    LifeOptions o;
    o.pixels = {1, 2, 3};
    o.interval_min = 0.1;   // 6 s: a cycle of three pixels takes about 2.7 s of pauses
    o.duration_h = 0.00335; // 12.06 s: cycles due at 0, 6 and 12 s
    o.led_i_range = 2;
    o.hold_v = 4;
    const SentCommands sent(clock);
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
        // Each cycle's time is its point on the grid.
        EXPECT_NEAR(r[0].time, 6.0 * k, kRounding);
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
    expectCommands(sim.commands(), expected);
    const auto log = sent.log();
    expectCommands(commandsOf(log), expected);
    ASSERT_FALSE(::testing::Test::HasFailure());
    // One second after enabling the output, the usual pause after every other setting command;
    // the last pixel switch of the first two cycles is followed by the wait for the next cycle,
    // which starts on the grid: 6 s after the first.
    const qsizetype cycleLength = (expected.size() - 9 - switchOffCommands().size()) / 3;
    const qsizetype endOfFirst = 8 + cycleLength;
    const QList<double> waits =
        expectSettingPauses(log, 0.05, {8, endOfFirst, endOfFirst + cycleLength});
    ASSERT_EQ(waits.size(), 3);
    EXPECT_NEAR(waits[0], 1.0, kRounding);
    const double t0 = log[9].time;
    for (int k = 1; k < 3; ++k)
        EXPECT_NEAR(log[9 + k * cycleLength].time - t0, 6.0 * k, kRounding);
}

TEST(LifeEngine, SinglePixelWithAutorangeKeepsGrid) {
    SimProcess sim(simtest::loopbackAddress(12));
    testsupport::VirtualClock clock;
    LifeMeasurement engine;
    engine.setClock(clock);
    Recorder rec;
    LifeOptions o;
    o.pixels = {3};
    o.interval_min = 0.01;  // 0.6 s
    o.duration_h = 0.00055; // 1.98 s: cycles at 0, 0.6, 1.2, 1.8 s
    o.hold_v = 3.5;
    o.lux_range = 1;
    const SentCommands sent(clock);
    const bool done = engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), rec.data());
    EXPECT_TRUE(done);
    EXPECT_TRUE(rec.messages.isEmpty());
    ASSERT_EQ(rec.cycles.size(), 4);
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(rec.cycles[k].size(), 1);
        EXPECT_EQ(rec.cycles[k][0].pixel, 3);
        EXPECT_NEAR(rec.cycles[k][0].time, 0.6 * k, kRounding);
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
    expectCommands(sim.commands(), expected);
    const auto log = sent.log();
    expectCommands(commandsOf(log), expected);
    ASSERT_FALSE(::testing::Test::HasFailure());
    // The lux range's 0.05 s wait comes before every light reading.
    qsizetype at = findCommand(log, "smu1 set range 2");
    for (int k = 0; k < 4; ++k) {
        at = findCommand(log, "smartio get lux 1", at + 1);
        EXPECT_NEAR(log[at].time - log[at - 1].time, 0.05, kRounding);
    }
    // The cycles' readings lie on the 0.6 s grid of the first.
    const qsizetype first = findCommand(log, "smartio get lux 1") - 1;
    at = first;
    for (int k = 1; k < 4; ++k) {
        at = findCommand(log, "smartio get lux 1", at + 2) - 1;
        EXPECT_NEAR(log[at].time - log[first].time, 0.6 * k, kRounding);
    }
    // The run lasts its whole duration after its last cycle: the switch-off begins at its end.
    const qsizetype off = findCommand(log, "smu1 set voltage 0");
    ASSERT_GE(off, 0);
    EXPECT_NEAR(log[off].time - log[first].time, 1.98, kRounding);
}

// A stop during the wait for the next cycle ends the wait at once: the switch-off follows
// without any time passing.
TEST(LifeEngine, StopWhileWaitingEndsPromptly) {
    SimProcess sim(simtest::loopbackAddress(13));
    testsupport::VirtualClock clock;
    LifeMeasurement engine;
    engine.setClock(clock);
    Recorder rec;
    LifeOptions o;
    o.pixels = {2};
    o.interval_min = 0.05;
    o.duration_h = 1;
    o.led_i_range = 2;
    double stopAt = -1;
    clock.setHook([&](auto now, auto deadline) {
        // The wait for the second cycle: the stop comes one second into it.
        if (rec.cycles.size() == 1 && stopAt < 0 && deadline - now > std::chrono::seconds(1)) {
            clock.sleepUntil(now + std::chrono::seconds(1));
            stopAt = clock.seconds();
            engine.setStop();
        }
    });
    const SentCommands sent(clock);
    const bool done = engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), rec.data());
    EXPECT_FALSE(done);
    EXPECT_EQ(rec.cycles.size(), 1);
    ASSERT_GE(stopAt, 0);
    const auto log = sent.log();
    const qsizetype off = findCommand(log, "smu1 set voltage 0");
    ASSERT_GE(off, 0);
    expectCommands(commandsOf(log.mid(off)), switchOffCommands());
    expectCommands(sim.commands().mid(sim.commands().indexOf("smu1 set voltage 0")),
                   switchOffCommands());
    EXPECT_EQ(log[off].time, stopAt);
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
    QObject::connect(worker->workerSignals(), &WorkerSignals::cycle, [&] { ++cycles; });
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
    testsupport::VirtualClock clock;
    LifeMeasurement engine;
    engine.setClock(clock);
    Recorder rec;
    LifeOptions o;
    o.pixels = {1, 2};
    o.interval_min = 0.05;  // 3 s
    o.duration_h = 0.00445; // 16.02 s
    o.led_i_range = 2;
    const auto utcNow = [&] {
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(clock.utcMilliseconds()),
                                              QTimeZone::utc());
    };
    // Begun 10 s ago: the set-up takes some 1.4 s, so the cycles due at 12 and 15 s remain.
    const QDateTime origin = utcNow().addMSecs(-10000);
    // Two cycles are in the files already: the cycle numbers go on from them.
    const QList<PixelFile> files{{1, "/data/Dev Pixel 1 Lifetime.csv"},
                                 {2, "/data/Dev Pixel 2 Lifetime.csv"}};
    engine.resumeFrom(
        origin,
        [] {
            LifetimeAnalysis earlier({1, 2});
            for (double t : {0.0, 3.0})
                for (int pixel : {1, 2})
                    earlier.addRow(pixel, t, 100.0);
            return earlier;
        },
        files);
    QDateTime seenOrigin;
    QList<LifetimeRunHeader> headers;
    const CycleCallback data = rec.data();
    const SettingDict settings = lifeSettings(sim.ptyPath(), o);
    EXPECT_TRUE(engine.measurement(
        settings, rec.msg(),
        [&](const CycleRecord& c) {
            if (rec.cycles.isEmpty())
                seenOrigin = engine.runOrigin();
            EXPECT_EQ(headers.size(), 1) << "the header comes before the first cycle";
            data(c);
        },
        {}, [&](const LifetimeRunHeader& h) { headers.append(h); }));
    EXPECT_EQ(seenOrigin, origin);
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers[0].origin_utc, origin);
    EXPECT_TRUE(headers[0].continued);
    EXPECT_EQ(headers[0].plan.record, settings);
    EXPECT_EQ(headers[0].continued_files, files);
    QList<double> times;
    for (const CycleRecord& r : rec.cycles)
        times.append(r[0].time);
    EXPECT_EQ(times, (QList<double>{12.0, 15.0}));
    // The cycle numbers go on from the two cycles in the files.
    EXPECT_EQ(rec.messages.first(), "Measurement cycle 3");

    // The next run is a fresh one: its origin is the start of its own cycle loop.
    rec = Recorder{};
    o.duration_h = 0.0001; // 0.36 s: one cycle
    const QDateTime before = utcNow();
    EXPECT_TRUE(engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), rec.data()));
    EXPECT_GE(engine.runOrigin(), before);
    ASSERT_EQ(rec.cycles.size(), 1);
    EXPECT_EQ(rec.cycles[0][0].time, 0.0);

    // A run resumed after its end measures nothing more.
    rec = Recorder{};
    engine.resumeFrom(origin);
    EXPECT_TRUE(engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), rec.data()));
    EXPECT_TRUE(rec.cycles.isEmpty());
}

} // namespace

namespace {

struct OutageLink {
    const char* name;
    bool serial;
};

class LifeOutage : public ::testing::TestWithParam<OutageLink> {
protected:
    // A simulator whose instrument goes away after command `after` for `ms` and comes back
    // under the same names; the engine's address: the terminal's link or the TCP address.
    std::unique_ptr<SimProcess> start(int n, qint64 after, int ms) {
        auto sim = std::make_unique<SimProcess>(
            simtest::loopbackAddress(n),
            QStringList{"--link", dir.filePath("q410"), "--outage-after", QString::number(after),
                        "--outage-ms", QString::number(ms)});
        address = GetParam().serial ? dir.filePath("q410") : sim->address();
        tcpAddress = sim->address();
        return sim;
    }
    // The run's messages go to `rec`; while the run waits to try the lost link again, the
    // virtual clock's time stands still until the instrument is back (it has come back when
    // its TCP port takes connections again: the terminal comes back before it), so that the
    // next try finds it. The outage thus lasts exactly one reconnect pause of the run.
    lucivolt::MessageCallback rideThrough(testsupport::VirtualClock& clock, Recorder& rec) {
        clock.setHook([this](auto now, auto deadline) {
            if (reconnecting && deadline - now == std::chrono::seconds(2)) {
                reconnecting = false;
                EXPECT_TRUE(testsupport::waitUntil([this] { return instrumentIsBack(); }))
                    << "the simulator did not come back";
            }
        });
        return [this, &rec](const QString& m) {
            rec.messages << m;
            if (m.endsWith("Reconnecting."))
                reconnecting = true;
        };
    }
    bool instrumentIsBack() const {
        QTcpSocket probe;
        probe.connectToHost(tcpAddress, 8888);
        const bool back = probe.waitForConnected(200);
        probe.abort();
        return back;
    }
    QTemporaryDir dir;
    QString address;
    QString tcpAddress;
    bool reconnecting = false;
};

// Set-up (9 commands), pixel on (20), then 3 commands a cycle on a fixed range: the link goes
// after the oneshot of the fourth cycle.
constexpr qint64 kAfterFourthOneshot = 9 + 20 + 3 * 3 + 1;

TEST_P(LifeOutage, ARunRidesThroughOnOneTimeBase) {
    auto sim = start(30, kAfterFourthOneshot, 3000);
    testsupport::VirtualClock clock;
    LifeMeasurement engine;
    engine.setClock(clock);
    engine.setReconnectWindow(60);
    Recorder rec;
    LifeOptions o;
    o.pixels = {1};
    o.interval_min = 0.02; // 1.2 s
    o.duration_h = 0.005;  // 18 s
    o.led_i_range = 2;
    const auto messages = rideThrough(clock, rec);
    testing::internal::CaptureStderr();
    const bool done = engine.measurement(lifeSettings(address, o), messages, rec.data());
    const QString diagnostics = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(done) << rec.messages.join('\n').toStdString();
    // The diagnostics tell of a lost link being ridden through, never of a failed measurement.
    EXPECT_TRUE(diagnostics.startsWith("Lucivolt: Lifetime measurement: link lost, reconnecting: "))
        << diagnostics.toStdString();
    EXPECT_FALSE(diagnostics.contains("failed")) << diagnostics.toStdString();
    ASSERT_EQ(rec.messages.size(), 3) << rec.messages.join('\n').toStdString();
    EXPECT_TRUE(rec.messages[0].startsWith("Instrument connection lost: "));
    EXPECT_TRUE(rec.messages[0].endsWith(". Reconnecting."));
    // The lost link was tried at once, then after one pause of 2 s, when it was back; the
    // set-up and the pixel's switching-on (1.35 s and 0.85 s of pauses) followed.
    EXPECT_EQ(rec.messages[1], "Instrument connection restored after 4 s");
    // The link went at the fourth cycle (3.6 s); the run went on at 3.6 + 4.2 = 7.8 s, and the
    // cycles due meanwhile are named as missed: those at 3.6, 4.8, 6.0 and 7.2 s.
    EXPECT_EQ(rec.messages[2], "4 cycles at 0.1 to 0.1 min missed: no instrument connection");
    // Rows on the grid of the first, the cycles due meanwhile skipped, not made up.
    QList<double> times, expected;
    for (const CycleRecord& r : rec.cycles)
        times.append(r[0].time);
    for (int k : {0, 1, 2, 7, 8, 9, 10, 11, 12, 13, 14})
        expected.append(1.2 * k);
    ASSERT_EQ(times.size(), expected.size());
    for (qsizetype i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], expected[i], kRounding) << i;
    // The set-up and the pixel's switching-on were repeated on the new link.
    const QStringList commands = sim->commands();
    EXPECT_EQ(commands.count("smu1 set enabled 1"), 2);
    EXPECT_EQ(commands.count("smu1 set range 2"), 2);
    EXPECT_EQ(commands.count("smartio set value pin 0 True"), 2);
    expectCommands(commands.mid(commands.lastIndexOf("smu1 set voltage 0")), switchOffCommands());
    EXPECT_FALSE(engine.rules().outputMayBeOn());
}

TEST_P(LifeOutage, AWindowThatPassesEndsTheRunAndAStopEndsTheWaitAtOnce) {
    {
        auto sim = start(31, kAfterFourthOneshot, 8000);
        // The windows pass on a virtual clock, long before the instrument comes back.
        testsupport::VirtualClock clock;
        LifeMeasurement engine;
        engine.setClock(clock);
        engine.setReconnectWindow(1);
        engine.rules().setSwitchOffWindow(1);
        Recorder rec;
        LifeOptions o;
        o.interval_min = 0.02;
        o.duration_h = 0.003;
        o.led_i_range = 2;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(engine.measurement(lifeSettings(address, o), rec.msg(), rec.data()));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(rec.cycles.size(), 3); // what came before the loss is kept
        ASSERT_GE(rec.messages.size(), 3) << rec.messages.join('\n').toStdString();
        EXPECT_TRUE(rec.messages[0].startsWith("Instrument connection lost: "));
        EXPECT_EQ(rec.messages[1].toStdString(), "Instrument connection not restored within 1 s.");
        // Then the failure and the switch-off's outcome, as any failed run ends.
        EXPECT_TRUE(rec.messages.last().contains("witch")) << rec.messages.last().toStdString();
        EXPECT_EQ(sim->commands().count("smu1 set enabled 1"), 1);
    }
    {
        auto sim = start(32, kAfterFourthOneshot, 30000);
        testsupport::VirtualClock clock;
        LifeMeasurement engine;
        engine.setClock(clock);
        engine.setReconnectWindow(600);
        engine.rules().setSwitchOffWindow(1);
        Recorder rec;
        LifeOptions o;
        o.interval_min = 0.02;
        o.duration_h = 1;
        o.led_i_range = 2;
        // The stop comes half a second into the first pause before the link is tried again.
        bool reconnecting = false;
        double stopAt = -1, switchOffTriesAgainAt = -1;
        clock.setHook([&](auto now, auto deadline) {
            if (reconnecting && stopAt < 0 && deadline - now == std::chrono::seconds(2)) {
                clock.sleepUntil(now + std::chrono::milliseconds(500));
                stopAt = clock.seconds();
                engine.setStop();
            }
        });
        testing::internal::CaptureStderr();
        const bool done = engine.measurement(
            lifeSettings(address, o),
            [&](const QString& m) {
                rec.messages << m;
                reconnecting = reconnecting || m.endsWith("Reconnecting.");
                if (m.contains("does not confirm the switch-off"))
                    switchOffTriesAgainAt = clock.seconds();
            },
            rec.data());
        testing::internal::GetCapturedStderr();
        // The switch-off began at the stop: its first two tries failed at once (the instrument
        // is still away) and it said that it tries again.
        ASSERT_GE(stopAt, 0);
        EXPECT_EQ(switchOffTriesAgainAt, stopAt);
        EXPECT_FALSE(done);
        // The stop ended the wait long before the instrument came back: no second set-up.
        EXPECT_TRUE(sim->isRunning());
        EXPECT_EQ(sim->commands().count("smu1 set enabled 1"), 1);
        EXPECT_FALSE(rec.messages.join('\n').contains("restored"));
    }
}

// Several pixels are driven together between cycles: after the outage the repeated set-up is
// followed at once by switching all of them on again, not by a wait for the next cycle. The
// cycle that fell due meanwhile is reported as missed, by its time on the grid.
TEST_P(LifeOutage, ReconnectedPixelsAreStressedAgainAtOnce) {
    // Set-up (9 commands), then the first cycle: the link goes within the second cycle.
    auto sim = start(34, 9 + 60, 2500);
    testsupport::VirtualClock clock;
    LifeMeasurement engine;
    engine.setClock(clock);
    engine.setReconnectWindow(60);
    Recorder rec;
    LifeOptions o;
    o.pixels = {1, 2};
    o.interval_min = 1.0 / 60; // 1 s
    o.duration_h = 8.0 / 3600; // 8 s: a cycle follows the reconnection (at some 7 s)
    o.led_i_range = 2;
    const auto messages_to = rideThrough(clock, rec);
    testing::internal::CaptureStderr();
    const bool done = engine.measurement(lifeSettings(address, o), messages_to, rec.data());
    testing::internal::GetCapturedStderr();
    const QString messages = rec.messages.join('\n');
    EXPECT_TRUE(done) << messages.toStdString();
    ASSERT_TRUE(messages.contains("Instrument connection restored")) << messages.toStdString();
    const QStringList commands = sim->commands();
    const qsizetype second_setup = commands.lastIndexOf("smu1 set enabled 1");
    ASSERT_GT(second_setup, commands.indexOf("smu1 set enabled 1"));
    EXPECT_EQ(commands.mid(second_setup + 1, 2),
              QStringList({"smartio set value pin 0 True", "smartio set value pin 1 True"}));
    // The cycles that fell due during the outage are named once, after the reconnection, and
    // the run goes on measuring.
    const QRegularExpression missed(
        "^(Cycle at [0-9.]+ min|\\d+ cycles at [0-9.]+ to [0-9.]+ min) missed: no instrument "
        "connection$");
    const qsizetype restored =
        rec.messages.indexOf(QRegularExpression("^Instrument connection restored after \\d+ s$"));
    ASSERT_GE(restored, 0) << messages.toStdString();
    EXPECT_EQ(rec.messages.indexOf(missed), restored + 1) << messages.toStdString();
    EXPECT_EQ(rec.messages.filter(missed).size(), 1) << messages.toStdString();
    EXPECT_TRUE(rec.messages.mid(restored).join('\n').contains("Measurement cycle"))
        << messages.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Links, LifeOutage,
                         ::testing::Values(OutageLink{"Serial", true}, OutageLink{"Tcp", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two pixels drawing currents some 35 times apart: each is measured on its own range, so both
// have efficiencies in every row. A pixel in compliance on the largest range leaves the run and
// the others go on.
TEST(LifeEngine, EveryPixelKeepsItsOwnRange) {
    SimProcess sim(simtest::loopbackAddress(33), {"--pixel-scale", "2=0.01"});
    LifeMeasurement engine;
    Recorder rec;
    LifeOptions o;
    o.pixels = {1, 2};
    o.hold_v = 3.5;
    o.interval_min = 0.05;  // 3 s
    o.duration_h = 0.00225; // 8.1 s: three cycles
    ASSERT_TRUE(engine.measurement(lifeSettings(sim.ptyPath(), o), rec.msg(), rec.data()));
    ASSERT_EQ(rec.cycles.size(), 3);
    for (const CycleRecord& r : rec.cycles) {
        ASSERT_EQ(r.size(), 2);
        for (const CyclePoint& p : r) {
            EXPECT_GT(p.point[Quantity::CurrentEfficiency], 0.0) << p.pixel;
            EXPECT_GT(p.point[Quantity::PowerEfficiency], 0.0) << p.pixel;
        }
        EXPECT_GT(r[0].point[Quantity::Current], 10 * r[1].point[Quantity::Current]);
    }
    // The range in force at each oneshot, by the pixel switched on last.
    const QStringList c = sim.commands();
    QMap<int, QList<int>> ranges;
    int range = 0, pixel = 0;
    for (const QString& s : c) {
        if (s.startsWith("smu1 set range "))
            range = s.mid(15).toInt();
        else if (s.startsWith("smartio set value pin ") && s.endsWith(" True") &&
                 s.section(' ', 4, 4).toInt() < 12)
            pixel = s.section(' ', 4, 4).toInt() + 1;
        else if (s.startsWith("smu1 oneshot"))
            ranges[pixel].append(range);
    }
    // After each pixel's start-range search, every cycle measures pixel 1 on the 20 mA range and
    // pixel 2 on the 200 uA range, setting it as each pixel comes.
    ASSERT_TRUE(ranges.contains(1) && ranges.contains(2));
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(ranges[1].at(ranges[1].size() - k), 2);
        EXPECT_EQ(ranges[2].at(ranges[2].size() - k), 4);
    }
    // The range is set only when the pixel to be measured needs another one than the last.
    QStringList rangeCommands;
    for (const QString& s : c.mid(c.lastIndexOf("smu1 set voltage 3.5")))
        if (s.startsWith("smu1 set range "))
            rangeCommands << s.mid(15);
    // Pixel 2's start-range search walks down to the 200 uA range, then each cycle sets pixel 1's
    // and pixel 2's ranges in turn.
    EXPECT_EQ(rangeCommands, (QStringList{"2", "3", "4", "2", "4", "2", "4", "2", "4"}));

    // Pixel 1 now draws far beyond the largest range: it leaves, pixel 2 goes on.
    SimProcess hot(simtest::loopbackAddress(34), {"--pixel-scale", "1=40"});
    rec = Recorder{};
    o.hold_v = 4;
    EXPECT_TRUE(engine.measurement(lifeSettings(hot.ptyPath(), o), rec.msg(), rec.data()));
    EXPECT_EQ(rec.messages.first(), "Pixel 1: current compliance reached; it leaves the run.");
    ASSERT_EQ(rec.cycles.size(), 3);
    for (const CycleRecord& r : rec.cycles) {
        ASSERT_EQ(r.size(), 1);
        EXPECT_EQ(r[0].pixel, 2);
    }
    EXPECT_EQ(hot.commands().count("smartio set value pin 0 True"), 1); // never on again
}

} // namespace

namespace {

// With "Stop at" LT95, each pixel of a decaying device leaves the run with the row in which its
// luminance reached 95 % of its first row's; the run ends, complete, once both have left.
TEST(LifeEngine, PixelsLeaveAtTheStopLevelAndTheRunEndsWhenAllHaveLeft) {
    // 1 % of the light per second of on-time.
    SimProcess sim(simtest::loopbackAddress(35), {"--aging", "0.5", "--time-scale", "72"});
    LifeMeasurement engine;
    Recorder rec;
    LifeOptions o;
    o.pixels = {1, 2};
    o.interval_min = 0.01; // 0.6 s
    o.duration_h = 1;
    o.led_i_range = 2;
    SettingDict s = lifeSettings(sim.ptyPath(), o);
    s.set("LIFETIME", "stop_at", 1);
    EXPECT_TRUE(engine.measurement(s, rec.msg(), rec.data()));
    EXPECT_TRUE(rec.messages.contains("Pixel 1 reached LT95; it leaves the run."));
    EXPECT_TRUE(rec.messages.contains("Pixel 2 reached LT95; it leaves the run."));
    EXPECT_EQ(rec.messages.last(), "Every pixel has left the run.");
    QMap<int, QList<double>> luminance;
    for (const CycleRecord& r : rec.cycles)
        for (const CyclePoint& p : r)
            luminance[p.pixel].append(p.point[Quantity::Luminance]);
    for (int pixel : {1, 2}) {
        const QList<double>& l = luminance[pixel];
        ASSERT_GE(l.size(), 3) << pixel;
        for (qsizetype i = 1; i + 1 < l.size(); ++i)
            EXPECT_GT(l[i], 0.95 * l[0]) << pixel << " row " << i;
        EXPECT_LE(l.last(), 0.95 * l[0]) << pixel;
    }
    EXPECT_LT(rec.cycles.last()[0].time, 600.0);
}

// A continued run takes the rows measured before its interruption into the rule: a pixel that
// had reached the level stays out, and the others count from the run's first row.
TEST(LifeEngine, AContinuedRunKeepsTheStopRuleOfItsEarlierRows) {
    SimProcess sim(simtest::loopbackAddress(36));
    LifeMeasurement engine;
    Recorder rec;
    LifeOptions o;
    o.pixels = {1, 2};
    o.interval_min = 0.01; // 0.6 s
    o.duration_h = 0.01;   // 36 s
    o.led_i_range = 2;
    SettingDict s = lifeSettings(sim.ptyPath(), o);
    s.set("LIFETIME", "stop_at", 5); // LT50
    engine.resumeFrom(QDateTime::currentDateTimeUtc().addSecs(-2), [] {
        LifetimeAnalysis earlier;
        earlier.addRow(1, 0.0, 1000.0);
        earlier.addRow(1, 1.0, 400.0); // pixel 1 has reached LT50
        earlier.addRow(2, 0.0, 1e12);  // far brighter than anything measured now
        return earlier;
    });
    EXPECT_TRUE(engine.measurement(s, rec.msg(), rec.data()));
    EXPECT_EQ(rec.messages.first(), "Pixel 1 reached LT50; it leaves the run.");
    EXPECT_TRUE(rec.messages.contains("Pixel 2 reached LT50; it leaves the run."));
    EXPECT_EQ(rec.messages.last(), "Every pixel has left the run.");
    ASSERT_EQ(rec.cycles.size(), 1);
    ASSERT_EQ(rec.cycles[0].size(), 1);
    EXPECT_EQ(rec.cycles[0][0].pixel, 2);
}

} // namespace
