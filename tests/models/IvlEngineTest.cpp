#include "EngineFixture.h"
#include "core/Errors.h"
#include "models/IVLMeasurement.h"
#include "models/Worker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <memory>
#include <thread>

using namespace lucivolt;
using namespace enginetest;
using simtest::SimProcess;

namespace {

const QVector<double> kHysteresisVolts{0, 0.5, 1.0, 0.5, 0};

QStringList pointCommands(double v, int pixel, bool light, bool autorange) {
    QStringList c{oneshot(v), oneshot(v)};
    if (light)
        c << QString("smartio get lux %1").arg(sensorOf(pixel))
          << QString("smartio get white %1").arg(sensorOf(pixel));
    if (autorange)
        c << "smu1 get error";
    return c;
}

QStringList ivlSetupCommands(int pixel, int range, double start, bool light, int resolution = 0) {
    QStringList c;
    if (range != 0)
        c << QString("smu1 set range %1").arg(range);
    c << "smu1 set osr 1"
      << "smu1 set voltage " + numberText(start);
    c << riserTestCommands() << initialiseCommands();
    c << "smartio set value pin 14 True" << QString("smartio set value pin %1 True").arg(pixel - 1);
    if (light)
        c << initLuxCommands(pixel, resolution);
    c << "smu1 set enabled 1";
    return c;
}

// A start-range search at v whose currents stay below 10 uA: it walks from range 1 to 5.
QStringList searchToSmallestRange(double v) {
    QStringList c{"smu1 set range 1", "smu1 set voltage " + numberText(v), "smu1 get error",
                  oneshot(v)};
    for (int r = 2; r <= 5; ++r)
        c << "smu1 get error" << QString("smu1 set range %1").arg(r) << oneshot(v);
    return c;
}

TEST(IvlEngine, TwoPixelsWithHysteresisAndAutorange) {
    SimProcess sim(simtest::loopbackAddress(1));
    testsupport::VirtualClock clock;
    IVLMeasurement engine;
    engine.setClock(clock);
    Recorder rec;
    IvlOptions o;
    o.pixels = {1, 2};
    o.hysteresis = 1;
    o.settle = 0.02;
    const SentCommands sent(clock);
    const IvlResult result =
        engine.measurement(ivlSettings(sim.ptyPath(), o), rec.msg(), rec.data(), rec.nextPixel());

    QStringList expected;
    int range = 1;
    for (int pixel : {1, 2}) {
        expected << ivlSetupCommands(pixel, range, 0.0, true) << searchToSmallestRange(0.0);
        for (double v : kHysteresisVolts)
            expected << pointCommands(v, pixel, true, true);
        expected << switchOffCommands();
        range = 5; // carried over to the next pixel's set-up
    }
    expectCommands(sim.commands(), expected);
    const auto log = sent.log();
    expectCommands(commandsOf(log), expected);
    ASSERT_FALSE(::testing::Test::HasFailure());
    expectSettingPauses(log);
    // The settle wait lies between the two readings of every point (the two oneshots just
    // before each light reading), and nothing else takes time within a point.
    int settled = 0;
    for (qsizetype i = 2; i < log.size(); ++i) {
        if (!log[i].command.startsWith("smartio get lux"))
            continue;
        EXPECT_NEAR(log[i - 1].time - log[i - 2].time, 0.02, kRounding);
        EXPECT_EQ(log[i].time, log[i - 1].time);
        ++settled;
    }
    EXPECT_EQ(settled, 10);

    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(rec.next, (QStringList{"1", "2"}));
    EXPECT_EQ(rec.messages, (QStringList{"Measuring pixel 1", "Measuring pixel 2"}));
    ASSERT_EQ(rec.series.size(), 10);
    // Every point comes with the number of the pixel it was measured on.
    EXPECT_EQ(rec.pixels, (QList<int>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2}));
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(rec.series[k].size(), k % 5 + 1);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(result[k].pixel, k + 1);
        const Series& s = result[k].series;
        EXPECT_EQ(s, rec.series[k * 5 + 4]);
        EXPECT_EQ(s.column(Quantity::Voltage), kHysteresisVolts);
        for (qsizetype i = 0; i < s.size(); ++i) {
            const Point p = s.point(i);
            EXPECT_EQ(p[Quantity::Luminance], (p[Quantity::Illuminance] * 0.0001) / (0.1 * 0.0001));
            // Range 5's threshold is 10 nA; the sim's currents at these voltages lie above it
            // only by chance of noise, so either both efficiencies are set or both are 0.
            EXPECT_EQ(p[Quantity::CurrentEfficiency] == 0,
                      std::fabs(p[Quantity::Current]) <= 1e-08);
        }
    }
}

// The third point is cut short in its settle wait: it was never read, so it is not recorded
// (neither in the result nor sent as data), and the run ends.
TEST(IvlEngine, StopDuringSettleWaitRecordsNoPointAndEnds) {
    SimProcess sim(simtest::loopbackAddress(2));
    testsupport::VirtualClock clock;
    IVLMeasurement engine;
    engine.setClock(clock);
    Recorder rec;
    IvlOptions o;
    o.pixels = {1, 2};
    o.start = 0;
    o.end = 2;
    o.inc = 0.5;
    o.settle = 2.0;
    o.light = 0;
    o.led_i_range = 3;
    // The stop comes 0.3 s into the third point's settle wait.
    double stopAt = -1;
    clock.setHook([&](auto now, auto deadline) {
        if (rec.series.size() == 2 && stopAt < 0 && deadline - now == std::chrono::seconds(2)) {
            clock.sleepUntil(now + std::chrono::milliseconds(300));
            stopAt = clock.seconds();
            engine.setStop();
        }
    });
    const SentCommands sent(clock);
    const IvlResult result =
        engine.measurement(ivlSettings(sim.ptyPath(), o), rec.msg(), rec.data(), rec.nextPixel());

    ASSERT_EQ(result.size(), 1);
    const Series& s = result[0].series;
    EXPECT_EQ(s.size(), 2);
    ASSERT_EQ(rec.series.size(), 2);
    EXPECT_EQ(rec.series.last(), s);
    EXPECT_EQ(rec.next, (QStringList{"1"}));

    QStringList expected = ivlSetupCommands(1, 3, 0.0, false);
    expected << oneshot(0) << oneshot(0) << oneshot(0.5) << oneshot(0.5) << oneshot(1.0);
    expected << switchOffCommands()
             << switchOffCommands(); // after the sweep, then at the next pixel
    expectCommands(sim.commands(), expected);
    const auto log = sent.log();
    expectCommands(commandsOf(log), expected);
    ASSERT_FALSE(::testing::Test::HasFailure());
    // The wait ended at the stop, before the settle time had passed: the switch-off began then.
    ASSERT_GE(stopAt, 0);
    const qsizetype third = findCommand(log, oneshot(1.0));
    EXPECT_EQ(log[third + 1].time, stopAt);
}

TEST(IvlEngine, MissingHolderOnSecondPixelKeepsFirstPixel) {
    const QString address = simtest::loopbackAddress(3);
    auto sim = std::make_unique<SimProcess>(address);
    QList<simtest::LogEntry> firstLog;
    testsupport::VirtualClock clock;
    IVLMeasurement engine;
    engine.setClock(clock);
    Recorder rec;
    IvlOptions o;
    o.pixels = {1, 2};
    o.end = 0.5;
    o.light = 0;
    o.led_i_range = 2;
    auto next = rec.nextPixel();
    const SentCommands sent(clock);
    const IvlResult result = engine.measurement(
        ivlSettings(address, o), rec.msg(), rec.data(), [&](const QString& pixel) {
            next(pixel);
            if (pixel == "2") {
                // The holder is gone when pixel 2 begins.
                firstLog = sent.log();
                EXPECT_EQ(commandsOf(firstLog), sim->commands());
                sim.reset();
                sim = std::make_unique<SimProcess>(address, QStringList{"--no-holder"});
            }
        });
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result[0].pixel, 1);
    EXPECT_EQ(result[0].series.size(), 2);
    EXPECT_EQ(rec.next, (QStringList{"1", "2"}));
    EXPECT_EQ(rec.messages.last(), "No device holder detected.");
    EXPECT_EQ(firstLog.last().command, "smartio set luxenable 0 0");
    // Over TCP too, the 0.05 s pause follows every setting command.
    expectSettingPauses(firstLog);

    QStringList expected{"smu1 set range 2", "smu1 set osr 1", "smu1 set voltage 0.0"};
    expected << riserTestCommands(); // and nothing more: no switch-off, output never enabled
    expectCommands(sim->commands(), expected);
}

TEST(IvlEngine, LidOpenSwitchesOffAndReports) {
    SimProcess sim(simtest::loopbackAddress(4), {"--lid-open"});
    IVLMeasurement engine;
    Recorder rec;
    testing::internal::CaptureStderr();
    const IvlResult result =
        engine.measurement(ivlSettings(sim.ptyPath(), {}), rec.msg(), rec.data(), rec.nextPixel());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(rec.messages, (QStringList{"Warning: sensor lid open.", "Output switched off."}));
    EXPECT_NE(err.find("LidOpenFailure"), std::string::npos) << err;
    QStringList expected = ivlSetupCommands(1, 1, 0.0, true);
    expected = expected.mid(0, expected.indexOf("smartio set channel 0") + 1);
    expected << switchOffCommands();
    expectCommands(sim.commands(), expected);
}

TEST(IvlEngine, ComplianceGivesZeroPointsAndMessages) {
    {
        // Far beyond 200 mA: range 1 gives no reading and the error flag stays set.
        SimProcess sim(simtest::loopbackAddress(5));
        IVLMeasurement engine;
        Recorder rec;
        IvlOptions o;
        o.start = 20;
        o.end = 21;
        o.inc = 1;
        const IvlResult result = engine.measurement(ivlSettings(sim.ptyPath(), o), rec.msg(),
                                                    rec.data(), rec.nextPixel());
        EXPECT_EQ(rec.messages, (QStringList{"Current compliance reached.", "Measuring pixel 1",
                                             "Current compliance reached."}));
        ASSERT_EQ(result.size(), 1);
        ASSERT_EQ(result[0].series.size(), 2);
        for (int i = 0; i < 2; ++i) {
            Point zero;
            zero[Quantity::Voltage] = 20.0 + i;
            EXPECT_EQ(result[0].series.point(i), zero);
        }
        QStringList expected = ivlSetupCommands(1, 1, 20.0, true);
        expected << "smu1 set range 1"
                 << "smu1 set voltage 20.0"
                 << "smu1 get error";
        expected << oneshot(20.0) << "smu1 get error" << oneshot(21.0) << "smu1 get error";
        expected << switchOffCommands();
        expectCommands(sim.commands(), expected);
    }
    {
        // Without autoranging an empty reading is a zero point and nothing is reported.
        SimProcess sim(simtest::loopbackAddress(6), {"--empty-oneshot", "1"});
        IVLMeasurement engine;
        Recorder rec;
        IvlOptions o;
        o.start = 3;
        o.end = 4;
        o.inc = 1;
        o.led_i_range = 2;
        const IvlResult result = engine.measurement(ivlSettings(sim.ptyPath(), o), rec.msg(),
                                                    rec.data(), rec.nextPixel());
        EXPECT_EQ(rec.messages, (QStringList{"Measuring pixel 1"}));
        ASSERT_EQ(result[0].series.size(), 2);
        Point zero;
        zero[Quantity::Voltage] = 3.0;
        EXPECT_EQ(result[0].series.point(0), zero);
        EXPECT_GT(result[0].series.point(1)[Quantity::Current], 0.001);
        EXPECT_GT(result[0].series.point(1)[Quantity::Illuminance], 0.0);
    }
}

TEST(IvlEngine, DroppedLinkKeepsPartialSeries) {
    // Set-up without light and with a fixed range is 26 commands; the link goes after the
    // first reading of the third point.
    const int setup = 26;
    const QString dropAfter = QString::number(setup + 2 * 2 + 1);
    IvlOptions o;
    o.end = 2;
    o.light = 0;
    o.led_i_range = 3;
    QStringList beforeDrop = ivlSetupCommands(1, 3, 0.0, false);
    ASSERT_EQ(beforeDrop.size(), setup);
    beforeDrop << oneshot(0) << oneshot(0) << oneshot(0.5) << oneshot(0.5) << oneshot(1.0);

    {
        // TCP: the connection breaks; the switch-off gets through on a new connection.
        const QString address = simtest::loopbackAddress(7);
        SimProcess sim(address, {"--drop-after", dropAfter});
        IVLMeasurement engine;
        Recorder rec;
        testing::internal::CaptureStderr();
        const IvlResult result =
            engine.measurement(ivlSettings(address, o), rec.msg(), rec.data(), rec.nextPixel());
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(result.size(), 1);
        EXPECT_EQ(result[0].series, rec.series.last());
        EXPECT_EQ(result[0].series.size(), 2);
        EXPECT_EQ(rec.messages,
                  (QStringList{"Measuring pixel 1", "Connection to " + address + ":8888 is closed.",
                               "Output switched off."}));
        EXPECT_NE(err.find("ConnectionFailure"), std::string::npos) << err;
        expectCommands(sim.commands(), beforeDrop + switchOffCommands());
    }
    {
        // A link broken during the set-up ends the run too, switched off as far as possible.
        const QString address = simtest::loopbackAddress(13);
        SimProcess sim(address, {"--drop-after", "3"});
        IVLMeasurement engine;
        Recorder rec;
        testing::internal::CaptureStderr();
        const IvlResult result =
            engine.measurement(ivlSettings(address, o), rec.msg(), rec.data(), rec.nextPixel());
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(result.isEmpty());
        EXPECT_EQ(rec.messages.size(), 2);
        EXPECT_EQ(rec.messages.last(), "Output switched off.");
        expectCommands(sim.commands(), beforeDrop.mid(0, 3) + switchOffCommands());
    }
    {
        // Serial: the port vanishes; nothing more can be sent. The switch-off tries again for
        // its window (2 s here), saying so, then says that the output may still be on. The port
        // is reached through a link of its own that goes with it: the terminal's number may be
        // handed to another test's simulator meanwhile.
        QTemporaryDir links;
        const QString port = links.filePath("q410");
        SimProcess sim(simtest::loopbackAddress(8), {"--close-after", dropAfter, "--link", port});
        IVLMeasurement engine;
        engine.rules().setSwitchOffWindow(2);
        Recorder rec;
        testing::internal::CaptureStderr();
        const IvlResult result =
            engine.measurement(ivlSettings(port, o), rec.msg(), rec.data(), rec.nextPixel());
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(result.size(), 1);
        EXPECT_EQ(result[0].series.size(), 2);
        ASSERT_EQ(rec.messages.size(), 4);
        EXPECT_TRUE(
            rec.messages[1].startsWith("Error communicating with system. Serial port " + port))
            << rec.messages[1].toStdString();
        EXPECT_TRUE(rec.messages[2].startsWith("The instrument does not confirm the switch-off"))
            << rec.messages[2].toStdString();
        EXPECT_TRUE(rec.messages[3].endsWith("the output may still be on."))
            << rec.messages[3].toStdString();
        EXPECT_TRUE(engine.rules().outputMayBeOn());
        expectCommands(sim.commands(), beforeDrop);
    }
}

TEST(IvlEngine, MissingRepliesEndRunWithResultSoFar) {
    IvlOptions o;
    o.end = 2;
    o.light = 0;
    o.led_i_range = 3;
    {
        // The instrument falls silent after the first reading of the third point: the reply
        // time-out ends the run. The switch-off's commands go out, but nothing confirms them:
        // tried again over new links for the switch-off's window (2 s here), then the output
        // may still be on, and the board is not addressed.
        const int setup = 26;
        SimProcess sim(simtest::loopbackAddress(11),
                       {"--silent-after", QString::number(setup + 2 * 2 + 1)});
        IVLMeasurement engine;
        quorbane::LinkLimits limits;
        limits.reply_timeout = 0.5;
        engine.rules().setLinkLimits(limits);
        engine.rules().setSwitchOffWindow(2);
        Recorder rec;
        testing::internal::CaptureStderr();
        const IvlResult result = engine.measurement(ivlSettings(sim.ptyPath(), o), rec.msg(),
                                                    rec.data(), rec.nextPixel());
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(result.size(), 1);
        EXPECT_EQ(result[0].series.size(), 2);
        EXPECT_EQ(rec.messages,
                  (QStringList{"Measuring pixel 1", "No reply from instrument.",
                               "The instrument does not confirm the switch-off (No reply from "
                               "instrument): trying again every 2 s for up to 2 s.",
                               "Switch-off failed (No reply from instrument): the output may "
                               "still be on."}));
        EXPECT_TRUE(engine.rules().outputMayBeOn());
        EXPECT_NE(err.find("NoReplyFailure"), std::string::npos) << err;
        QStringList expected = ivlSetupCommands(1, 3, 0.0, false);
        expected << oneshot(0) << oneshot(0) << oneshot(0.5) << oneshot(0.5) << oneshot(1.0)
                 << oneshot(1.0);
        const QStringList commands = sim.commands();
        expectCommands(commands.mid(0, expected.size()), expected);
        // Two tries, each the output's commands and the confirmation.
        expectCommands(commands.mid(expected.size()),
                       switchOffCommands().mid(0, 3) + switchOffCommands().mid(0, 3));
    }
    {
        // An empty reading in the start-range search has no fallback.
        SimProcess sim(simtest::loopbackAddress(12), {"--empty-oneshot", "1"});
        IVLMeasurement engine;
        Recorder rec;
        o.led_i_range = 0;
        testing::internal::CaptureStderr();
        const IvlResult result = engine.measurement(ivlSettings(sim.ptyPath(), o), rec.msg(),
                                                    rec.data(), rec.nextPixel());
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(result.isEmpty());
        EXPECT_EQ(rec.messages,
                  (QStringList{"No reading from instrument.", "Output switched off."}));
        QStringList expected = ivlSetupCommands(1, 1, 0.0, false);
        expected << "smu1 set range 1"
                 << "smu1 set voltage 0.0"
                 << "smu1 get error" << oneshot(0) << switchOffCommands();
        expectCommands(sim.commands(), expected);
    }
}

TEST(IvlEngine, InvertedDeviceAndRejectedSettings) {
    SimProcess sim(simtest::loopbackAddress(9), {"--inverted"});
    {
        IVLMeasurement engine;
        Recorder rec;
        IvlOptions o;
        o.end = 4;
        o.inc = 2;
        o.inverted = 1;
        o.light = 0;
        o.led_i_range = 1;
        const IvlResult result = engine.measurement(ivlSettings(sim.ptyPath(), o), rec.msg(),
                                                    rec.data(), rec.nextPixel());
        const QStringList commands = sim.commands();
        for (const char* v : {"-0.0", "-2.0", "-4.0"})
            EXPECT_EQ(commands.count(QString("smu1 oneshot ") + v), 2) << v;
        EXPECT_TRUE(commands.contains("smu1 set voltage -0.0"));
        ASSERT_EQ(result.size(), 1);
        const Point last = result[0].series.point(2);
        EXPECT_EQ(last[Quantity::Voltage], 4.0);
        EXPECT_GT(last[Quantity::Current], 0.001);
    }
    sim.clearLog();
    {
        IVLMeasurement engine;
        Recorder rec;
        IvlOptions o;
        o.inc = 0;
        try {
            engine.measurement(ivlSettings(sim.ptyPath(), o), rec.msg(), rec.data(),
                               rec.nextPixel());
            ADD_FAILURE() << "settings accepted";
        } catch (const ValueFailure& e) {
            EXPECT_EQ(e.message(), "Voltage increment cannot be zero.");
        }
        o.inc = 0.1;
        o.pixels = {};
        EXPECT_TRUE(
            engine
                .measurement(ivlSettings(sim.ptyPath(), o), rec.msg(), rec.data(), rec.nextPixel())
                .isEmpty());
        EXPECT_TRUE(rec.messages.isEmpty());
        EXPECT_TRUE(sim.commands().isEmpty());
    }
}

TEST(IvlEngine, RunsOnWorkerAndStopsFromUiThread) {
    SimProcess sim(simtest::loopbackAddress(10));
    IVLMeasurement engine;
    IvlOptions o;
    o.pixels = {1, 2};
    o.end = 3;
    o.light = 0;
    o.led_i_range = 3;
    Worker* worker = measurementWorker(engine, ivlSettings(sim.ptyPath(), o));
    QStringList events;
    IvlResult result;
    QEventLoop loop;
    WorkerSignals* s = worker->workerSignals();
    QObject::connect(s, &WorkerSignals::next_signal,
                     [&](const QString& p) { events << "next:" + p; });
    QObject::connect(s, &WorkerSignals::message,
                     [&](const QString& m) { events << "message:" + m; });
    QObject::connect(s, &WorkerSignals::point, [&](int pixel, const Point& p) {
        events << QString("point:%1:%2").arg(pixel).arg(p[Quantity::Voltage]);
        engine.setStop();
    });
    QObject::connect(s, &WorkerSignals::result, [&](const QVariant& v) {
        events << "result";
        result = v.value<IvlResult>();
    });
    QObject::connect(s, &WorkerSignals::error, [&](const QString& t) { events << "error:" + t; });
    QObject::connect(s, &WorkerSignals::finished, [&] {
        events << "finished";
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QThreadPool pool;
    pool.start(worker);
    loop.exec();
    pool.waitForDone();
    ASSERT_GE(events.size(), 5);
    EXPECT_EQ(events.first(), "next:1");
    EXPECT_EQ(events[1], "message:Measuring pixel 1");
    EXPECT_EQ(events[2], "point:1:0"); // the first point, pixel 1's, at the start voltage
    EXPECT_EQ(events.mid(events.size() - 2), (QStringList{"result", "finished"}));
    ASSERT_EQ(result.size(), 1);
    EXPECT_GE(result[0].series.size(), 1);
    EXPECT_LT(result[0].series.size(), 7);
}

} // namespace
