#include "SimProcess.h"
#include "board/Smartboardv2.h"
#include "core/Errors.h"

#include <gtest/gtest.h>

using namespace lucivolt;
using quorbane::Device;
using simtest::SimProcess;

namespace {

QStringList initialiseCommands() {
    QStringList c{"smartio set direction ppins 0 0", "smartio set direction ppins 1 0"};
    for (int pin = 0; pin < 12; ++pin)
        c << QString("smartio set value pin %1 False").arg(pin);
    c << "smartio set value pin 13 0";
    return c;
}

bool isPinCommand(const QString& c) {
    return c.startsWith("smartio set direction") || c.startsWith("smartio set value");
}

// Every pin and direction command is followed by at least 0.05 s. A late stamp by the
// simulator shortens one gap and lengthens the one before, so a short gap passes when the two
// gaps together hold both required pauses; one gap in fifty (at least one) may still miss
// through a stall of the simulator, while a missing pause misses everywhere.
void expectPauses(const QList<simtest::LogEntry>& log) {
    int settings = 0, missed = 0;
    std::string report;
    for (qsizetype i = 0; i + 1 < log.size(); ++i) {
        if (!isPinCommand(log[i].command))
            continue;
        ++settings;
        const double gap = log[i + 1].time - log[i].time;
        const double before = i > 0 && isPinCommand(log[i - 1].command) ? 0.05 : 0.0;
        if (gap < 0.048 && !(i > 0 && log[i + 1].time - log[i - 1].time >= before + 0.048)) {
            ++missed;
            report += "#" + std::to_string(i) + " " + log[i].command.toStdString() + " then " +
                      std::to_string(gap) + "\n";
        }
    }
    EXPECT_LE(missed, std::max(1, settings / 50)) << report;
}

TEST(Smartboard, PinCommandsInOrderWithPauses) {
    SimProcess sim(simtest::loopbackAddress(1));
    {
        Device dev(sim.ptyPath());
        EXPECT_TRUE(Smartboardv2::Initialise(dev));
        EXPECT_TRUE(Smartboardv2::Pixel(dev, 1, true));
        EXPECT_TRUE(Smartboardv2::Pixel(dev, 12, false));
        EXPECT_TRUE(Smartboardv2::LuxSensor(dev, false));
        EXPECT_TRUE(Smartboardv2::SwitchSMU(dev, 0));
        EXPECT_TRUE(Smartboardv2::ExternalBNC(dev, true));
        EXPECT_TRUE(Smartboardv2::PixelMultiple(dev, {3, 5}, true));
        EXPECT_EQ(Smartboardv2::getRiserConnected(dev), 1);
        EXPECT_TRUE(Smartboardv2::initLuxPixel(dev, 3, 1, 7));
        // The last command gets no reply, so wait for it to be logged.
        EXPECT_TRUE(Smartboardv2::Pixel(dev, 2, true));
    }
    QStringList expected = initialiseCommands();
    expected << "smartio set value pin 0 True"
             << "smartio set value pin 11 False"
             << "smartio set value pin 14 True"
             << "smartio set value pin 13 0"
             << "smartio set value pin 12 True"
             << "smartio set value pin 2 True"
             << "smartio set value pin 4 True"
             << "smartio set direction ppins 0 1"
             << "smartio set direction ppins 1 1"
             << "smartio get value pin 15"
             << "smartio set direction ppins 0 0"
             << "smartio set direction ppins 1 0"
             << "smartio set channel 3"
             << "smartio set luxenable 1 1"
             << "smartio initlux 1"
             << "smartio set luxres 1 7"
             << "smartio set value pin 1 True";
    ASSERT_TRUE(sim.waitForCommands(expected.size()));
    const auto log = sim.log();
    EXPECT_EQ(sim.commands(), expected);
    expectPauses(log);
}

TEST(Smartboard, LidOpenHolderMissingAndRiserReplies) {
    {
        SimProcess sim(simtest::loopbackAddress(2),
                       {"--lid-open", "--no-holder", "--rbid-reply", "70\\n1"});
        Device dev(sim.ptyPath());
        EXPECT_THROW(Smartboardv2::initLuxPixel(dev, 0, 1, 0), LidOpenFailure);
        EXPECT_EQ(Smartboardv2::getRiserConnected(dev), 0);
        EXPECT_EQ(Smartboardv2::getRiserType(dev), 70);
        const QStringList c = sim.commands();
        ASSERT_GE(c.size(), 2);
        EXPECT_EQ(c[0], "smartio set channel 0");
        EXPECT_EQ(c[1], "smartio set direction ppins 0 1"); // nothing more after the lid answer
        EXPECT_EQ(c.mid(4, 2), (QStringList{"smartio set direction ppins 0 0",
                                            "smartio set direction ppins 1 0"}));
    }
    {
        SimProcess sim(simtest::loopbackAddress(3), {"--riser", "65"});
        Device dev(sim.address(), 8888);
        EXPECT_EQ(Smartboardv2::getRiserType(dev), 65);
    }
}

TEST(Smartboard, SerialFailureGivesFalseOrZeroButTheHolderTestPassesItOn) {
    // The port vanishes after the first command.
    SimProcess sim(simtest::loopbackAddress(4), {"--close-after", "1"});
    Device dev(sim.ptyPath());
    EXPECT_FALSE(Smartboardv2::Initialise(dev));
    EXPECT_FALSE(Smartboardv2::Pixel(dev, 1, true));
    // A broken link is no answer to the holder test: it must not read as "no holder".
    EXPECT_THROW(Smartboardv2::getRiserConnected(dev), lucivolt::SerialFailure);
    EXPECT_EQ(Smartboardv2::getRiserType(dev), 0);
    EXPECT_EQ(sim.commands(), (QStringList{"smartio set direction ppins 0 0"}));
}

} // namespace
