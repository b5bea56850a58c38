// Both engines on links that fail: their own failure texts, the holder message only for a
// holder test that answers 0, no reading made up from an unreadable reply, and a switch-off
// that carries on over a new link and says whether the output is off.

#include "EngineFixture.h"
#include "core/Errors.h"
#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"

#include <gtest/gtest.h>

using namespace lucivolt;
using namespace enginetest;
using simtest::SimProcess;

namespace {

enum class Engine { Ivl, Life };

struct Outcome {
    QStringList messages;
    bool outputMayBeOn = false;
    IvlResult ivl;
};

// One short run: an I-V sweep of pixel 1 at 0, 0.5 and 1 V without light on a fixed range, or
// a lifetime run of pixel 1 with a duration of 0 (set-up, then the switch-off).
Outcome run(Engine engine, const QString& address, const quorbane::LinkLimits& limits = {}) {
    Outcome out;
    Recorder rec;
    testing::internal::CaptureStderr(); // the diagnostics of the failures
    if (engine == Engine::Ivl) {
        IVLMeasurement e;
        e.rules().setLinkLimits(limits);
        IvlOptions o;
        o.light = 0;
        o.led_i_range = 3;
        out.ivl = e.measurement(ivlSettings(address, o), rec.msg(), rec.data(), rec.nextPixel());
        out.outputMayBeOn = e.rules().outputMayBeOn();
    } else {
        LifeMeasurement e;
        e.rules().setLinkLimits(limits);
        LifeOptions o;
        o.led_i_range = 2;
        e.measurement(lifeSettings(address, o), rec.msg(), rec.data());
        out.outputMayBeOn = e.rules().outputMayBeOn();
    }
    testing::internal::GetCapturedStderr();
    out.messages = rec.messages;
    return out;
}

class EngineLink : public ::testing::TestWithParam<Engine> {};

TEST_P(EngineLink, AnUnreachableInstrumentIsReportedAsItselfNeverAsAMissingHolder) {
    const QString address = simtest::loopbackAddress(1); // nothing listens there
    const Outcome out = run(GetParam(), address);
    ASSERT_EQ(out.messages.size(), 2) << out.messages.join('\n').toStdString();
    EXPECT_EQ(out.messages[0], "Could not connect to " + address + ":8888: Connection refused");
    EXPECT_EQ(out.messages[1], "Switch-off failed (Could not connect to " + address +
                                   ":8888: Connection refused); this run had not switched the "
                                   "output on.");
    EXPECT_FALSE(out.outputMayBeOn);
}

TEST_P(EngineLink, OnlyAHolderTestThatAnswersZeroMeansNoHolder) {
    {
        SimProcess sim(simtest::loopbackAddress(2), {"--no-holder"});
        const Outcome out = run(GetParam(), sim.ptyPath());
        EXPECT_EQ(out.messages.first(), "No device holder detected.");
    }
    {
        SimProcess sim(simtest::loopbackAddress(3), {"--reply", "smartio get value pin 15=x"});
        const Outcome out = run(GetParam(), sim.ptyPath());
        EXPECT_EQ(out.messages, (QStringList{"Unexpected reply to the device holder test.",
                                             "Output switched off."}));
    }
}

// The index in the log of the last "smu1 set voltage 0": the final switch-off's first command.
qsizetype finalSwitchOff(const QStringList& commands) {
    return commands.lastIndexOf("smu1 set voltage 0");
}

TEST_P(EngineLink, ASwitchOffWhoseLinkDropsCarriesOnOverANewOne) {
    // A dry run finds the switch-off's first command; then the link drops right after it.
    qsizetype n = 0;
    {
        SimProcess sim(simtest::loopbackAddress(4));
        run(GetParam(), sim.address());
        n = finalSwitchOff(sim.commands());
        ASSERT_GT(n, 0);
    }
    SimProcess sim(simtest::loopbackAddress(5), {"--drop-after", QString::number(n + 1)});
    const Outcome out = run(GetParam(), sim.address());
    const QStringList commands = sim.commands();
    EXPECT_EQ(finalSwitchOff(commands), n);
    expectCommands(commands.mid(n), switchOffCommands());
    EXPECT_FALSE(out.outputMayBeOn);
    for (const QString& m : out.messages)
        EXPECT_FALSE(m.contains("witch")) << m.toStdString();
}

TEST_P(EngineLink, ASwitchOffThatCannotReachTheInstrumentSaysTheOutputMayBeOn) {
    qsizetype n = 0;
    {
        SimProcess sim(simtest::loopbackAddress(6));
        run(GetParam(), sim.ptyPath());
        n = finalSwitchOff(sim.commands());
    }
    // The serial port vanishes after the switch-off's first command.
    SimProcess sim(simtest::loopbackAddress(7), {"--close-after", QString::number(n + 1)});
    const Outcome out = run(GetParam(), sim.ptyPath());
    ASSERT_FALSE(out.messages.isEmpty());
    EXPECT_TRUE(out.messages.last().startsWith("Switch-off failed (Error communicating with "
                                               "system. "))
        << out.messages.last().toStdString();
    EXPECT_TRUE(out.messages.last().endsWith("): the output may still be on."))
        << out.messages.last().toStdString();
    EXPECT_TRUE(out.outputMayBeOn);
}

TEST_P(EngineLink, AfterAReplyTimeoutNoLateReplyIsTakenAndTheSwitchOffStaysShort) {
    // Every reply comes 0.7 s late, after the 0.3 s limit: the holder test times out. The
    // switch-off then awaits no reply, so it is neither held up by the silent instrument nor
    // handed the late answers.
    SimProcess sim(simtest::loopbackAddress(8), {"--delay-ms", "700"});
    quorbane::LinkLimits limits;
    limits.reply_timeout = 0.3;
    const Outcome out = run(GetParam(), sim.ptyPath(), limits);
    EXPECT_EQ(out.messages, (QStringList{"No reply from instrument.", "Output switched off."}));
    const QList<simtest::LogEntry> log = sim.log();
    const qsizetype off = findCommand(log, "smu1 set voltage 0");
    ASSERT_GT(off, 0);
    expectCommands(commandsOf(log.mid(off)), switchOffCommands());
    // 41 commands with their pauses take about 1.5 s; awaiting the 24 replies would add 7.2 s.
    EXPECT_LT(log.last().time - log[off].time, 24 * 0.3);
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineLink, ::testing::Values(Engine::Ivl, Engine::Life),
                         [](const auto& info) {
                             return info.param == Engine::Ivl ? "Ivl" : "Lifetime";
                         });

TEST(EngineLink, AnUnreadableReplyIsNeverAReading) {
    // Garbage replies from the second point on: the first oneshot of point 2 is command 29
    // (26 set-up commands, two readings a point).
    SimProcess sim(simtest::loopbackAddress(9), {"--garbage-after", "28"});
    const Outcome out = run(Engine::Ivl, sim.ptyPath());
    ASSERT_EQ(out.ivl.size(), 1);
    ASSERT_EQ(out.ivl[0].series.size(), 1);
    EXPECT_EQ(out.ivl[0].series.point(0)[Quantity::Voltage], 0.0);
    ASSERT_GE(out.messages.size(), 2);
    EXPECT_TRUE(
        out.messages[1].startsWith("Reply from " + sim.ptyPath() + " is not valid UTF-8 text"))
        << out.messages[1].toStdString();
    EXPECT_EQ(sim.commands().mid(26, 3), (QStringList{oneshot(0), oneshot(0), oneshot(0.5)}));
}

} // namespace
