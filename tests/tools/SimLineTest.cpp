// The simulator as a real line: replies paced at a baud rate or split into pieces, command
// framing, and awaited commands whose arguments do not fit.

#include "CommandFraming.h"
#include "Outbox.h"
#include "SimTestClient.h"
#include "sim/SimProcess.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace simtest;
using q410sim::deliverySchedule;
using q410sim::LineModel;
using q410sim::Piece;

namespace {

double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(SimLine, DeliveryScheduleFollowsTheLineModel) {
    const double byte9600 = 10.0 / 9600;
    const struct {
        const char* name;
        LineModel line;
        QList<Piece> pieces;
    } cases[] = {
        {"unpaced", {}, {{0.0, "[1.0,2.0]"}}},
        {"chunks of two halves", {0, 16, 0}, {{0.0, "[1.0"}, {0.016, ",2.0]"}}},
        {"chunks of four bytes", {0, 10, 4}, {{0.0, "[1.0"}, {0.010, ",2.0"}, {0.020, "]"}}},
        {"baud", {9600, 0, 0}, {}},
        // The line is slower than the bridge: a chunk leaves when its last byte is in.
        {"baud and chunks", {1000, 5, 4}, {{0.04, "[1.0"}, {0.08, ",2.0"}, {0.09, "]"}}},
    };
    for (const auto& c : cases) {
        QList<Piece> expected = c.pieces;
        if (expected.isEmpty()) // byte by byte, each when its last bit is on the wire
            for (int i = 0; i < 9; ++i)
                expected.append({(i + 1) * byte9600, QByteArray(1, "[1.0,2.0]"[i])});
        const QList<Piece> got = deliverySchedule("[1.0,2.0]", c.line);
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].bytes, expected[i].bytes) << c.name << " #" << i;
            EXPECT_NEAR(got[i].offset, expected[i].offset, 1e-12) << c.name << " #" << i;
        }
    }
    EXPECT_EQ(deliverySchedule("0", {0, 16, 0}), (QList<Piece>{{0.0, "0"}}));
}

TEST(SimLine, CommandWordsInsideACommandDoNotSplitIt) {
    const struct {
        QByteArray burst;
        QList<QByteArray> commands;
    } cases[] = {
        {"smartio serial", {"smartio serial"}},
        {"smu1 product smartio", {"smu1 product smartio"}},
        {"smu1 set voltage 1.0smu1 set enabled 1", {"smu1 set voltage 1.0", "smu1 set enabled 1"}},
        {"eeprom set 1 2serial", {"eeprom set 1 2", "serial"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(q410sim::splitCommands(c.burst), c.commands) << c.burst.toStdString();
}

TEST(SimLine, PacedRepliesArriveWholeAndNoFasterThanTheLine) {
    SimProcess sim(loopbackAddress(1), {"--baud", "2400"});
    TcpClient tcp(sim.address());
    // "140855704D2\n": 12 bytes at 2400 baud take 50 ms on the wire.
    const Received r = tcp.exchange("serial");
    const double arrived = steadyNow();
    EXPECT_EQ(r.bytes, "140855704D2\n");
    ASSERT_EQ(sim.log().size(), 1);
    EXPECT_GE(arrived - sim.log().first().time, 0.05);
}

TEST(SimLine, ChunkedRepliesComeInPiecesTheGivenTimeApart) {
    SimProcess sim(loopbackAddress(2), {"--chunk-ms", "40"});
    SerialClient port(sim.ptyPath());
    ASSERT_TRUE(port.isOpen()) << port.errorString().toStdString();
    // The client's reading gives a split reply 20 ms to show its next piece: ask again for
    // the rest when the pieces are further apart.
    const Received r = port.exchange("smartio get rbid");
    const Received rest = port.exchange("", true, 1000);
    const double arrived = steadyNow();
    EXPECT_EQ(r.bytes + rest.bytes, "[70]");
    ASSERT_EQ(sim.log().size(), 1);
    EXPECT_GE(arrived - sim.log().first().time, 0.04);
}

TEST(SimLine, RepliesEndInTheChosenLineEnd) {
    const struct {
        const char* lineEnd;
        QByteArray product, serial, empty;
    } cases[] = {
        {"none", "Q-410", "140855704D2\n", "\n"},
        {"lf", "Q-410\n", "140855704D2\n", "\n"},
        {"crlf", "Q-410\r\n", "140855704D2\r\n", "\r\n"},
    };
    int slot = 10;
    for (const auto& c : cases) {
        SimProcess sim(loopbackAddress(slot++), {"--line-end", c.lineEnd, "--empty-oneshot", "1"});
        TcpClient tcp(sim.address());
        EXPECT_EQ(tcp.exchange("product id").bytes, c.product) << c.lineEnd;
        EXPECT_EQ(tcp.exchange("serial").bytes, c.serial) << c.lineEnd;
        EXPECT_EQ(tcp.exchange("smu1 oneshot 1.0").bytes, c.empty) << c.lineEnd;
    }
    // Late, the line end still follows its own reply and comes before the next one.
    SimProcess late(loopbackAddress(slot), {"--line-end", "lf", "--late-line-end"});
    TcpClient tcp(late.address());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tcp.exchange("product id").bytes, "Q-410\n");
}

TEST(SimLine, TheLogNumbersTheBurstThatBroughtEachCommand) {
    SimProcess sim(loopbackAddress(4), {"--log-bursts"});
    TcpClient tcp(sim.address());
    tcp.exchange("smu1 set voltage 1.0smu1 set enabled 1", false);
    tcp.exchange("product id");
    const QList<LogEntry> log = sim.log();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].burst, log[1].burst);
    EXPECT_NE(log[1].burst, log[2].burst);
    EXPECT_EQ(log[2].command, "product id");
}

TEST(SimLine, AwaitedCommandsWithBadArgumentsAnswerAtOnce) {
    SimProcess sim(loopbackAddress(3));
    TcpClient tcp(sim.address());
    for (const QByteArray command :
         {"smu1 oneshot", "smu1 oneshot x", "smu1 get error 1", "smartio get lux 7",
          "smartio get white", "smartio get value pin 16", "smartio get rbid 1",
          "smartio set channel 9", "smartio set luxenable 1 maybe", "smartio set luxres 0 8",
          "smartio initlux 2", "serial 1", "product id 2"}) {
        const Received r = tcp.exchange(command, true, 1000);
        EXPECT_EQ(r.bytes, "ERROR: invalid argument\n") << command.toStdString();
    }
    // Setting commands still answer nothing, whatever their arguments.
    EXPECT_TRUE(tcp.exchange("smu1 set range 9", false).bytes.isEmpty());
    EXPECT_TRUE(tcp.exchange("smartio set value pin 99 True", false).bytes.isEmpty());
}

} // namespace
