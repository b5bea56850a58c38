// Fault injection: the simulator misbehaves on request, as a failing instrument or link would.

#include "SimTestClient.h"
#include "Wait.h"
#include "sim/SimProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>

using namespace simtest;

namespace {

// The process id keeps test programs running in parallel from using the same link name, and n does
// the same for the tests within this one.
QString linkPath(int n) {
    return QDir::temp().filePath(
        QStringLiteral("q410-sim-fault-%1-%2").arg(QCoreApplication::applicationPid()).arg(n));
}

// The link disappears shortly after the simulator decides to vanish.
bool linkGoes(const QString& link) {
    // isSymLink() looks at the link itself, not its target, so a link left dangling still counts
    // as present and only its removal ends the wait.
    return testsupport::waitUntil([&] { return !QFileInfo(link).isSymLink(); }, 3000);
}

} // namespace

TEST(SimFault, CloseAfterEndsTheLinkAndTheInstrumentVanishes) {
    const QString link = linkPath(1);
    SimProcess sim(loopbackAddress(1), {"--close-after", "2", "--link", link});
    TcpClient tcp(sim.address());
    EXPECT_EQ(tcp.exchange("product id").bytes, "Q-410");
    const Received second = tcp.exchange("serial");
    EXPECT_EQ(second.bytes, "140855704D2\n"); // command 2 is still answered...
    EXPECT_TRUE(second.closed);               // ...then the link goes
    // A new connection is refused too, so it is the whole instrument that has gone and not just
    // the first link.
    EXPECT_FALSE(TcpClient(sim.address()).isConnected());
    EXPECT_TRUE(linkGoes(link));
    // The process itself lives on: isRunning() would turn false once the keeper thread saw it end.
    EXPECT_TRUE(sim.isRunning());
}

TEST(SimFault, CloseAfterOnTheSerialSideBreaksThePort) {
    const QString link = linkPath(2);
    SimProcess sim(loopbackAddress(2), {"--close-after", "1", "--link", link});
    // Opened before the fault strikes, so that the port already held is the one seen to break.
    SerialClient port(link);
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(port.exchange("product id").bytes, "Q-410");
    EXPECT_TRUE(linkGoes(link));
    const Received after = port.exchange("serial", true, 300);
    EXPECT_TRUE(after.bytes.isEmpty());
    EXPECT_TRUE(after.closed);
    EXPECT_FALSE(TcpClient(sim.address()).isConnected());
}

TEST(SimFault, DropAfterClosesOneConnectionOnly) {
    SimProcess sim(loopbackAddress(3), {"--drop-after", "1"});
    TcpClient first(sim.address());
    // A setting command gets no reply, yet it counts towards the limit of 1.
    const Received r = first.exchange("smu1 set range 2", false);
    EXPECT_TRUE(r.closed);
    TcpClient second(sim.address());
    ASSERT_TRUE(second.isConnected());
    EXPECT_EQ(second.exchange("product id").bytes, "Q-410");
}

TEST(SimFault, SilentAfterLogsButNeverAnswers) {
    SimProcess sim(loopbackAddress(4), {"--silent-after", "1"});
    TcpClient tcp(sim.address());
    EXPECT_EQ(tcp.exchange("product id").bytes, "Q-410");
    const Received r = tcp.exchange("product id", true, 300);
    EXPECT_TRUE(r.bytes.isEmpty());
    // Still open: this is what tells silence from a dropped connection.
    EXPECT_FALSE(r.closed);
    EXPECT_EQ(sim.commands(), QStringList({"product id", "product id"}));
}

TEST(SimFault, GarbageAfterSendsBytesThatAreNotUtf8) {
    SimProcess sim(loopbackAddress(5), {"--garbage-after", "1"});
    SerialClient port(sim.ptyPath());
    EXPECT_EQ(port.exchange("serial").bytes, "140855704D2\n");
    const Received r = port.exchange("serial");
    ASSERT_FALSE(r.bytes.isEmpty());
    // Decoding puts U+FFFD in place of invalid bytes, so only valid UTF-8 survives the round trip:
    // a lone 0xFF would come back as EF BF BD.
    EXPECT_NE(QString::fromUtf8(r.bytes).toUtf8(), r.bytes);
    EXPECT_EQ(r.pieces.size(), 1);
    // Setting commands still get no reply at all.
    EXPECT_TRUE(port.exchange("smu1 set range 3", false).bytes.isEmpty());
}

TEST(SimFault, DelayHoldsEachReplyBack) {
    SimProcess sim(loopbackAddress(6), {"--delay-ms", "250"});
    TcpClient tcp(sim.address());
    const Received r = tcp.exchange("product id");
    // Read from the steady clock in seconds, like the log's time stamps, so the two can be
    // subtracted. Only a lower bound is checked, as a busy machine can only add to the difference.
    const double arrived =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    EXPECT_EQ(r.bytes, "Q-410");
    EXPECT_EQ(r.pieces.size(), 1);
    // Stops here on an empty log, since first() needs an entry.
    ASSERT_EQ(sim.log().size(), 1);
    EXPECT_GE(arrived - sim.log().first().time, 0.25);
}

TEST(SimFault, EmptyOneshotListGivesEmptyReadings) {
    // The list counts from 1 and "4-" is open-ended: shots 2, 4 and 5 are empty, which are
    // replies[1], [3] and [4].
    SimProcess sim(loopbackAddress(7), {"--empty-oneshot", "2,4-"});
    TcpClient tcp(sim.address());
    QList<QByteArray> replies;
    for (int i = 0; i < 5; ++i)
        replies.append(tcp.exchange("smu1 oneshot 1.0").bytes);
    EXPECT_TRUE(replies[0].startsWith("[1.0,"));
    EXPECT_EQ(replies[1], "\n");
    EXPECT_TRUE(replies[2].startsWith("[1.0,"));
    EXPECT_EQ(replies[3], "\n");
    EXPECT_EQ(replies[4], "\n");
}
