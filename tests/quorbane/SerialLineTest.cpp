// The serial link on a line as real ones behave: replies that arrive at 9600 baud or in pieces
// 16 ms apart are read whole, no byte of one reply becomes part of the next, and a port that
// cannot be opened says why.

#include "quorbane/SerialLine.h"
#include "LogCapture.h"
#include "ReplyPrinter.h"
#include "SimFixture.h"
#include "core/Errors.h"
#include "quorbane/Device.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace quorbane;
using simtest::SimProcess;

namespace {

CallOptions raw() {
    CallOptions o;
    o.format = QString();
    return o;
}

CallOptions noReply() {
    CallOptions o;
    o.response = false;
    return o;
}

struct Line {
    const char* name;
    QStringList args;
};

class PacedLine : public ::testing::TestWithParam<Line> {};

TEST_P(PacedLine, EveryReplyKindArrivesWhole) {
    QStringList args = GetParam().args;
    args << "--no-tcp";
    SimProcess sim(simtest::loopbackAddress(1), args);
    Device device(sim.ptyPath());
    EXPECT_EQ(device.select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    EXPECT_EQ(device.call({"serial"}, raw()), Reply(QStringLiteral("140855704D2\n")));
    EXPECT_EQ(device.select("smartio", "get", "rbid").call(), Reply(QVector<double>{70.0}));
    EXPECT_EQ(device.select("smartio", "get", "value", "pin").call({15}), Reply(1.0));
    EXPECT_EQ(device.select("smartio", "set", "channel").call({0}), Reply(0.0));
    EXPECT_EQ(device.select("smu1", "get", "error").call(),
              Reply(QStringLiteral("false") + QChar(u'\0')));
    device.select("smartio", "set", "value", "pin").call({0, true}, noReply());
    device.select("smu1", "set", "enabled").call({1}, noReply());
    const Reply point = device.select("smu1", "oneshot").call({3.0});
    ASSERT_TRUE(point.isMatrix()) << ::testing::PrintToString(point);
    EXPECT_EQ(point.matrix().at(0).at(0), 3.0);
    EXPECT_GT(point.matrix().at(0).at(1), 1e-5);
    device.select("smartio", "set", "luxenable").call({1, 1});
    const Reply lux = device.select("smartio", "get", "lux").call({1});
    ASSERT_TRUE(lux.isNumber()) << ::testing::PrintToString(lux);
    EXPECT_GT(lux.number(), 1.0);
    EXPECT_EQ(sim.commands().size(), 11);
}

INSTANTIATE_TEST_SUITE_P(Lines, PacedLine,
                         ::testing::Values(Line{"Baud9600", {"--baud", "9600"}},
                                           Line{"Pieces16ms", {"--chunk-ms", "16"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SerialLine, TrailingBytesOfABracketedReplyNeverReachTheNextReply) {
    // "[65]" ends the reply by its own form; its "\r\n" comes 16 ms later in a piece of its
    // own, and the next command follows at once.
    SimProcess sim(simtest::loopbackAddress(2), {"--no-tcp", "--chunk-ms", "16", "--chunk-bytes",
                                                 "4", "--reply", "smartio get rbid=[65]\\r\\n"});
    {
        Device device(sim.ptyPath());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(device.select("smartio", "get", "rbid").call(), Reply(QVector<double>{65.0}));
            EXPECT_EQ(device.call({"serial"}, raw()), Reply(QStringLiteral("140855704D2\n")));
        }
        EXPECT_EQ(device.select("smartio", "get", "rbid").call(), Reply(QVector<double>{65.0}));
    }
    // Also when the next command goes over a new link on the same port.
    Device next(sim.ptyPath());
    EXPECT_EQ(next.call({"serial"}, raw()), Reply(QStringLiteral("140855704D2\n")));
}

TEST(SerialLine, BytesWaitingBeforeACommandAreDiscardedWithAWarning) {
    SimProcess sim(simtest::loopbackAddress(3), {"--no-tcp", "--delay-ms", "100", "--log-replies"});
    Device device(sim.ptyPath());
    LogCapture log;
    // Sent without awaiting: its reply comes while nobody reads.
    EXPECT_EQ(device.select("product", "id").call({}, noReply()), Reply(QString()));
    ASSERT_TRUE(sim.waitForReplies(1));
    EXPECT_EQ(device.call({"serial"}, raw()), Reply(QStringLiteral("140855704D2\n")));
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().first().startsWith("WARNING:Quorbane:Discarded 5 byte(s) from " +
                                               sim.ptyPath() +
                                               " that belong to no reply, "
                                               "before 'serial': Q-410"))
        << log.lines().first().toStdString();
}

TEST(SerialLine, APortRefusedForLackOfPermissionNamesTheFix) {
    const QString denied = serialOpenFailureText("/dev/ttyUSB0", QSerialPort::PermissionError,
                                                 "Permission denied", false, "dialout");
    EXPECT_TRUE(denied.startsWith("Could not open serial port /dev/ttyUSB0: Permission denied"))
        << denied.toStdString();
#ifdef Q_OS_LINUX
    EXPECT_TRUE(denied.contains("group \"dialout\"")) << denied.toStdString();
    EXPECT_TRUE(denied.contains("usermod -aG dialout")) << denied.toStdString();
#endif
    // Busy (the user may use the port, another program has it) or missing: no such advice.
    EXPECT_FALSE(
        serialOpenFailureText("/dev/ttyUSB0", QSerialPort::PermissionError, "Busy", true, "dialout")
            .contains("dialout"));
    EXPECT_EQ(serialOpenFailureText("/dev/ttyUSB9", QSerialPort::DeviceNotFoundError,
                                    "No such file or directory", false, {}),
              "Could not open serial port /dev/ttyUSB9: No such file or directory");
    try {
        Device missing("/dev/lucivolt-no-such-port");
        ADD_FAILURE() << "opened";
    } catch (const lucivolt::SerialFailure& e) {
        EXPECT_TRUE(e.message().startsWith("Could not open serial port /dev/lucivolt-no-such-port"))
            << e.message().toStdString();
    }
}

} // namespace
