// Both engines on links that fail: their own failure texts, the holder message only for a
// holder test that answers 0, no reading made up from an unreadable reply, and a switch-off
// that carries on over a new link and says whether the output is off.

#include "EngineFixture.h"
#include "core/Errors.h"
#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"

#include <QTemporaryDir>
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
// `switch_off_s`: how long a switch-off whose output is not confirmed tries again.
Outcome run(Engine engine, const QString& address, const quorbane::LinkLimits& limits = {},
            double switch_off_s = 2.0) {
    Outcome out;
    Recorder rec;
    testing::internal::CaptureStderr(); // the diagnostics of the failures
    if (engine == Engine::Ivl) {
        IVLMeasurement e;
        e.rules().setLinkLimits(limits);
        e.rules().setSwitchOffWindow(switch_off_s);
        IvlOptions o;
        o.light = 0;
        o.led_i_range = 3;
        out.ivl = e.measurement(ivlSettings(address, o), rec.msg(), rec.data(), rec.nextPixel());
        out.outputMayBeOn = e.rules().outputMayBeOn();
    } else {
        LifeMeasurement e;
        e.rules().setLinkLimits(limits);
        e.rules().setSwitchOffWindow(switch_off_s);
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
    // The link drops right after the switch-off's output commands.
    SimProcess sim(simtest::loopbackAddress(5),
                   {"--faults-from", "smu1 set enabled False", "--drop-after", "1"});
    const Outcome out = run(GetParam(), sim.address());
    const QStringList commands = sim.commands();
    // The output's commands again over a new link, confirmed there, then the rest.
    const qsizetype n = commands.indexOf("smu1 set enabled False");
    ASSERT_GT(n, 0);
    EXPECT_EQ(commands[n - 1], "smu1 set voltage 0");
    EXPECT_GT(finalSwitchOff(commands), n);
    expectCommands(commands.mid(finalSwitchOff(commands)), switchOffCommands());
    EXPECT_FALSE(out.outputMayBeOn);
    for (const QString& m : out.messages)
        EXPECT_FALSE(m.contains("witch")) << m.toStdString();
}

TEST_P(EngineLink, ASwitchOffThatCannotReachTheInstrumentSaysTheOutputMayBeOn) {
    // The serial port vanishes after the switch-off's output commands: tried again for the
    // switch-off's window (2 s here), saying so. The port is reached through a link of its own
    // that goes with it: the terminal's number may be handed to another test's simulator.
    QTemporaryDir links;
    const QString port = links.filePath("q410");
    SimProcess sim(simtest::loopbackAddress(7), {"--faults-from", "smu1 set enabled False",
                                                 "--close-after", "1", "--link", port});
    const Outcome out = run(GetParam(), port);
    ASSERT_GE(out.messages.size(), 2);
    EXPECT_TRUE(out.messages[out.messages.size() - 2].startsWith(
        "The instrument does not confirm the switch-off ("))
        << out.messages.join('\n').toStdString();
    EXPECT_TRUE(
        out.messages[out.messages.size() - 2].endsWith("): trying again every 2 s for up to 2 s."))
        << out.messages.join('\n').toStdString();
    EXPECT_TRUE(out.messages.last().startsWith("Switch-off failed (Error communicating with "
                                               "system. "))
        << out.messages.last().toStdString();
    EXPECT_TRUE(out.messages.last().endsWith("): the output may still be on."))
        << out.messages.last().toStdString();
    EXPECT_TRUE(out.outputMayBeOn);
}

TEST_P(EngineLink, ALateReplyToAnotherCommandIsNeverTakenAsTheSwitchOffsConfirmation) {
    // Every reply comes 0.7 s late, after the 0.3 s limit: the holder test times out, before
    // the output was switched on, and the serial line still holds its late reply when the
    // switch-off asks for its confirmation. That reply is not taken. Whether the confirmation's
    // own late reply is then caught by the next try depends on timing, so both ends are right:
    // switched off after more than one try, or not confirmed; never on the holder's reply.
    SimProcess sim(simtest::loopbackAddress(8), {"--delay-ms", "700"});
    quorbane::LinkLimits limits;
    limits.reply_timeout = 0.3;
    const Outcome out = run(GetParam(), sim.ptyPath(), limits);
    ASSERT_EQ(out.messages.size(), 2) << out.messages.join('\n').toStdString();
    EXPECT_EQ(out.messages[0], "No reply from instrument.");
    const QStringList commands = sim.commands();
    const qsizetype off = commands.indexOf("smu1 set voltage 0");
    ASSERT_GT(off, 0);
    expectCommands(commands.mid(off, 3), switchOffCommands().mid(0, 3));
    if (out.messages[1] == "Output switched off.") {
        EXPECT_GE(commands.count("product id"), 2);
        expectCommands(commands.mid(commands.lastIndexOf("smu1 set voltage 0")),
                       switchOffCommands());
    } else {
        EXPECT_TRUE(out.messages[1].startsWith("Switch-off failed ("));
        EXPECT_TRUE(out.messages[1].endsWith("); this run had not switched the output on."))
            << out.messages[1].toStdString();
        EXPECT_EQ(commands.mid(off).filter("smartio").size(), 0);
    }
}

// The instrument stops answering right after the switch-off's output commands: nothing shows
// that they were taken, so the output may still be on, also after trying again over new links.
TEST_P(EngineLink, ASilentInstrumentIsNotSwitchedOff) {
    SimProcess sim(simtest::loopbackAddress(10),
                   {"--faults-from", "smu1 set enabled False", "--silent-after", "1"});
    quorbane::LinkLimits limits;
    limits.reply_timeout = 0.3;
    const Outcome out = run(GetParam(), sim.address(), limits, 3.0);
    EXPECT_TRUE(out.outputMayBeOn);
    ASSERT_GE(out.messages.size(), 2) << out.messages.join('\n').toStdString();
    EXPECT_EQ(out.messages.last(),
              "Switch-off failed (No reply from instrument): the output may still be on.");
    EXPECT_EQ(out.messages[out.messages.size() - 2],
              "The instrument does not confirm the switch-off (No reply from instrument): trying "
              "again every 2 s for up to 3 s.");
    // Tried again over new links: the output's commands and the confirmation each time, nothing
    // of the board.
    const qsizetype n = sim.commands().indexOf("smu1 set enabled False") - 1;
    ASSERT_GT(n, 0);
    const QStringList tries = sim.commands().mid(n);
    EXPECT_GE(tries.count("product id"), 2);
    EXPECT_EQ(tries.count("smu1 set voltage 0"), tries.count("product id"));
    EXPECT_EQ(tries.filter("smartio").size(), 0);
}

// An outage that begins right after the switch-off's output commands and ends 3 s later: the
// switch-off rides through it over new links and ends with the output off.
TEST_P(EngineLink, ASwitchOffRidesThroughAnOutage) {
    SimProcess sim(simtest::loopbackAddress(12), {"--faults-from", "smu1 set enabled False",
                                                  "--outage-after", "1", "--outage-ms", "3000"});
    const Outcome out = run(GetParam(), sim.address(), {}, 60.0);
    EXPECT_FALSE(out.outputMayBeOn);
    ASSERT_GE(out.messages.size(), 2) << out.messages.join('\n').toStdString();
    EXPECT_TRUE(out.messages[out.messages.size() - 2].startsWith(
        "The instrument does not confirm the switch-off ("));
    EXPECT_EQ(out.messages.last(), "Output switched off.");
    const QStringList commands = sim.commands();
    expectCommands(commands.mid(finalSwitchOff(commands)), switchOffCommands());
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
