// The two transports against the simulated instrument: reply framing (silence on TCP, the
// reply gap or a bracketed reply's own end on serial), bounded waits and replies, links that
// close, and link failures.

#include "LogCapture.h"
#include "ReplyPrinter.h"
#include "SimFixture.h"
#include "core/Errors.h"
#include "quorbane/Connection.h"
#include "quorbane/Device.h"

#include "quorbane/SerialLine.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace quorbane;
using lucivolt::ConnectionFailure;
using lucivolt::SerialFailure;
using simtest::SimProcess;

namespace {

constexpr double kPause = 0.001;
constexpr double kSilence = 0.07;
// Scheduling slack allowed on a loaded machine (and under sanitizers).
constexpr double kSlack = 0.06;

CallOptions noReply() {
    CallOptions o;
    o.response = false;
    return o;
}

CallOptions raw() {
    CallOptions o;
    o.format = QString();
    return o;
}

// One simulator per test, on its own loopback address; `serial` selects the pseudo-terminal.
struct Link {
    SimProcess sim;
    Device device;
    Link(bool serial, int n, const QStringList& args = {})
        : sim(simtest::loopbackAddress(n), args),
          device(serial ? sim.ptyPath() : sim.address(), serial ? 0 : 8888) {}
};

class Transport : public ::testing::TestWithParam<bool> {
protected:
    bool serial() const { return GetParam(); }
    int n(int k) const { return k * 2 + (serial() ? 1 : 0); }
};

TEST_P(Transport, RepliesAreFormattedAndTextsArriveUnchanged) {
    Link link(serial(), n(1));
    EXPECT_EQ(link.device.select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    EXPECT_EQ(link.device.call({"serial"}, raw()), Reply(QStringLiteral("140855704D2\n")));
    EXPECT_EQ(link.device.serial(), (SerialNumber{1234, 23, 21, 2, 5}));
    const Reply point = link.device.select("smu1", "oneshot").call({0.5});
    ASSERT_TRUE(point.isMatrix()) << ::testing::PrintToString(point);
    EXPECT_EQ(point.matrix().at(0).at(0), 0.5);
    link.device.select("smu1", "set", "voltage").call({1e-05}, noReply());
    link.device.select("smartio", "set", "value", "pin").call({13, false}, noReply());
    ASSERT_TRUE(link.sim.waitForCommands(6));
    EXPECT_EQ(link.sim.commands(),
              (QStringList{"product id", "serial", "serial", "smu1 oneshot 0.5",
                           "smu1 set voltage 1e-05", "smartio set value pin 13 False"}));
    for (const auto& entry : link.sim.log())
        EXPECT_EQ(entry.transport, serial() ? "serial" : "tcp");
}

TEST_P(Transport, ReplyEndsAtTheProtocolsRuleAndNotLater) {
    // TCP: a reply ends after 0.07 s of silence, so the next command follows it after the
    // silence and the 1 ms pause. Serial: after the reply gap (0.03 s by default).
    Link link(serial(), n(2));
    for (int i = 0; i < 4; ++i)
        link.device.select("product", "id").call();
    link.device.select("smu1", "set", "osr").call({3}, noReply());
    link.device.select("product", "id").call();
    ASSERT_EQ(link.sim.log().size(), 6);
    const QList<simtest::LogEntry> log = link.sim.log();
    // The setting command gets no reply: on serial nothing is waited for after it.
    expectGapsAtFloor(log.mid(0, 5), kPause + (serial() ? LinkLimits{}.reply_gap : kSilence),
                      kSlack);
    EXPECT_LT(log[5].time - log[4].time, (serial() ? 0.0 : kSilence) + kPause + kSlack);
}

TEST_P(Transport, ADelayedReplyIsAwaitedWhole) {
    Link link(serial(), n(3), {"--delay-ms", "250"});
    EXPECT_EQ(link.device.select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    link.device.select("product", "id").call();
    ASSERT_EQ(link.sim.log().size(), 2);
    expectGapsAtFloor(link.sim.log(), 0.25 + kPause + (serial() ? 0 : kSilence), kSlack);
}

TEST_P(Transport, AnAwaitedReplyThatNeverComesFailsAfterTheReplyTimeout) {
    Link link(serial(), n(4), {"--silent-after", "1"});
    link.device.setReplyTimeout(0.4);
    EXPECT_EQ(link.device.select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    try {
        link.device.select("product", "id").call();
        ADD_FAILURE() << "no failure";
    } catch (const ConnectionFailure& e) {
        EXPECT_EQ(e.message(), "No reply from instrument.");
    }
    EXPECT_FALSE(link.device.in_progress());
    // The link was closed, so that a late reply can never answer a later command: the next
    // command fails at once and nothing more reaches the instrument.
    EXPECT_THROW(link.device.select("product", "id").call(), lucivolt::Failure);
    EXPECT_EQ(link.sim.commands().size(), 2);
}

TEST_P(Transport, ALateReplyNeverAnswersALaterCommand) {
    // Every reply comes 0.5 s late; the limit is 0.3 s.
    Link link(serial(), n(7), {"--delay-ms", "500", "--log-replies"});
    link.device.setReplyTimeout(0.3);
    EXPECT_THROW(link.device.select("product", "id").call(), lucivolt::NoReplyFailure);
    // A new link for the next command, made at once: the late "Q-410" must not be its reply.
    Device next(serial() ? link.sim.ptyPath() : link.sim.address(), serial() ? 0 : 8888);
    next.setReplyTimeout(5);
    // On a serial port the late reply is in the port's input now; over TCP it went to the
    // closed link, never to this one.
    if (serial()) {
        ASSERT_TRUE(link.sim.waitForReplies(1));
    }
    EXPECT_EQ(next.call({"serial"}, raw()), Reply(QStringLiteral("140855704D2\n")));
}

TEST_P(Transport, AReplyThatKeepsComingIsCutAtTheSizeCapOrTheTimeLimit) {
    // 40 bytes at 200 baud: a byte every 50 ms, for 2 s.
    const QString reply(40, QLatin1Char('7'));
    Link link(serial(), n(8), {"--baud", "200", "--reply", "product id=" + reply});
    LinkLimits limits;
    limits.reply_gap = 0.3; // on serial the bytes do not end the reply by their gaps
    limits.reply_timeout = 0.5;
    link.device.setLimits(limits);
    try {
        link.device.select("product", "id").call();
        ADD_FAILURE() << "no failure";
    } catch (const ConnectionFailure& e) {
        EXPECT_TRUE(e.message().contains("did not end within 0.5 s")) << e.message().toStdString();
    }
    limits.reply_timeout = 10;
    limits.max_reply_bytes = 8;
    Link capped(serial(), n(9), {"--baud", "200", "--reply", "product id=" + reply});
    capped.device.setLimits(limits);
    try {
        capped.device.select("product", "id").call();
        ADD_FAILURE() << "no failure";
    } catch (const ConnectionFailure& e) {
        EXPECT_TRUE(e.message().contains("longer than 8 bytes")) << e.message().toStdString();
    }
}

TEST_P(Transport, AReplyThatIsNotUtf8TextFailsWithItsOwnMessage) {
    Link link(serial(), n(5), {"--garbage-after", "0"});
    try {
        link.device.select("product", "id").call();
        ADD_FAILURE() << "no failure";
    } catch (const ConnectionFailure& e) {
        EXPECT_TRUE(e.message().contains("is not valid UTF-8 text")) << e.message().toStdString();
    }
}

TEST_P(Transport, AVanishedInstrumentFailsTheNextCommand) {
    Link link(serial(), n(6), {"--close-after", "1"});
    // The reply to the last command still arrives; on TCP the read ends at the close.
    EXPECT_EQ(link.device.select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    link.device.setReplyTimeout(30);
    if (serial())
        EXPECT_THROW(link.device.select("product", "id").call(), SerialFailure);
    else
        EXPECT_THROW(link.device.select("product", "id").call(), ConnectionFailure);
}

INSTANTIATE_TEST_SUITE_P(Links, Transport, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Serial" : "Tcp"; });

TEST(TcpTransport, LinkClosedBeforeAnyByteIsAConnectionFailure) {
    SimProcess sim(simtest::loopbackAddress(1), {"--drop-after", "1", "--no-serial"});
    Device device(sim.address(), 8888);
    device.setReplyTimeout(30); // a hang would show as a long test, not as this failure
    try {
        device.select("smu1", "set", "voltage").call({1.0});
        ADD_FAILURE() << "no failure";
    } catch (const ConnectionFailure& e) {
        EXPECT_TRUE(e.message().contains("closed")) << e.message().toStdString();
    }
}

TEST(TcpTransport, RefusedOrMissingInstrumentFailsConstruction) {
    EXPECT_THROW(Device(simtest::loopbackAddress(3), 8888), ConnectionFailure);
    try {
        Device device(simtest::loopbackAddress(3), 8888);
    } catch (const ConnectionFailure& e) {
        EXPECT_TRUE(e.message().startsWith("Could not connect to " + simtest::loopbackAddress(3)))
            << e.message().toStdString();
    }
}

TEST(SerialTransport, MissingOrBusyPortFailsConstruction) {
    EXPECT_THROW(Device("/dev/lucivolt-no-such-port"), SerialFailure);
    EXPECT_THROW(Device("COM7"), SerialFailure);
    SimProcess sim(simtest::loopbackAddress(5), {"--no-tcp"});
    Device first(sim.ptyPath());
    EXPECT_THROW(Device second(sim.ptyPath()), SerialFailure);
    EXPECT_EQ(first.select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    EXPECT_EQ(first.toString(), "<Device connection=<Serial/USB " + sim.ptyPath() + " />/>");
}

TEST(SerialTransport, StaleInputIsDroppedWhenTheLinkOpens) {
    SimProcess sim(simtest::loopbackAddress(7), {"--no-tcp", "--delay-ms", "100", "--log-replies"});
    {
        Device device(sim.ptyPath());
        // Sent without awaiting: the reply comes after the device is gone.
        device.select("product", "id").call({}, noReply());
    }
    // The late reply is in the port's input.
    ASSERT_TRUE(sim.waitForReplies(1));
    Device device(sim.ptyPath());
    EXPECT_EQ(device.call({"serial"}, raw()), Reply(QStringLiteral("140855704D2\n")));
}

TEST(SerialTransport, SerialNumberWriteSendsSixBytesWithPausesThenReadsBack) {
    SimProcess sim(simtest::loopbackAddress(9), {"--no-tcp"});
    Device device(sim.ptyPath());
    SerialFields fields;
    fields.board_number = 7;
    fields.week = 40;
    fields.year = 24;
    fields.model = 3;
    fields.product = 9;
    const SerialNumber back = device.serial(fields);
    EXPECT_EQ(back, (SerialNumber{7, 40, 24, 3, 9}));
    const QList<simtest::LogEntry> log = sim.log();
    const quint64 word = SerialNumber{7, 40, 24, 3, 9}.toWord();
    QStringList expected;
    for (int i = 0; i < 6; ++i)
        expected << QStringLiteral("eeprom set %1 %2").arg(16383 - i).arg((word >> (8 * i)) & 0xFF);
    expected << "serial";
    EXPECT_EQ(sim.commands(), expected);
    // Each byte is followed by a 0.1 s pause, then the 1 ms pause of the next command.
    expectGapsAtFloor(log, 0.1 + kPause, kSlack);
    EXPECT_EQ(device.serial(), back);
}

TEST(SerialTransport, NoWaitCollectsOnlyWhatIsThere) {
    SimProcess sim(simtest::loopbackAddress(11), {"--no-tcp", "--delay-ms", "150"});
    Device device(sim.ptyPath());
    EXPECT_EQ(device.select("product", "id").call({}, noReply()), Reply(QString()));
}

} // namespace
