// The simulator's transports and its command log, through real sockets and a real
// pseudo-terminal.

#include "SimTestClient.h"
#include "sim/SimProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QUdpSocket>
#include <chrono>
#include <gtest/gtest.h>

using namespace simtest;

namespace {

// Seconds on the steady clock. The log test compares them directly with times written by the
// simulator process, so both sides must count from the same epoch.
double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The expected reply also sets how to wait: an empty one passes awaitReply as false, so 70 ms of
// silence counts as no answer. All cases share one connection, so a reply that came later than
// that would turn up in the bytes of a following case.
TEST(SimTransport, TcpRepliesArriveInOnePieceAndSettingsGetNone) {
    SimProcess sim(loopbackAddress(1));
    TcpClient client(sim.address());
    ASSERT_TRUE(client.isConnected());
    struct Case {
        QByteArray command;
        QByteArray reply;
    };
    // The length 6 given for "false" takes in the literal's terminating NUL, so six bytes are
    // expected on the wire; a plain literal would compare only five.
    const QList<Case> cases = {
        {"serial", "140855704D2\n"},
        {"product id", "Q-410"},
        {"smartio get rbid", "[70]"},
        {"smartio get value pin 15", "1"},
        {"smartio set channel 3", "0"},
        {"smartio set luxenable 1 1", "0"},
        {"smartio initlux 1", "0"},
        {"smartio set luxres 1 7", "0"},
        {"smu1 get error", QByteArray("false", 6)},
        {"smu1 set voltage 2.5", ""},
        {"smu1 set enabled 1", ""},
        {"smartio set value pin 4 True", ""},
        {"eeprom set 100 7", ""},
        {"no such command", ""},
    };
    for (const Case& c : cases) {
        const Received r = client.exchange(c.command, !c.reply.isEmpty());
        EXPECT_EQ(r.bytes, c.reply) << c.command.toStdString();
        EXPECT_LE(r.pieces.size(), 1) << c.command.toStdString();
        EXPECT_FALSE(r.closed);
    }
    // A measurement reply is a one-row matrix of shortest number texts.
    const Received shot = client.exchange("smu1 oneshot 3.0");
    // Exactly one piece is required before the text is matched. The pattern wants the asked
    // voltage as "3.0" and then a current with a decimal point and an optional negative exponent,
    // so "[3.0,4.1e-05]" passes.
    ASSERT_EQ(shot.pieces.size(), 1);
    EXPECT_TRUE(
        QString::fromLatin1(shot.bytes)
            .contains(QRegularExpression(QStringLiteral("^\\[3\\.0,-?\\d+\\.\\d+(e-\\d+)?\\]$"))))
        << shot.bytes.toStdString();
}

TEST(SimTransport, SerialSideAnswersOnThePseudoTerminalAcrossReopens) {
    SimProcess sim(loopbackAddress(2));
    ASSERT_FALSE(sim.ptyPath().isEmpty());
    // The client is destroyed at the end of each round, which closes the port, so rounds two and
    // three open a terminal that has already been used and closed.
    for (int round = 0; round < 3; ++round) {
        SerialClient port(sim.ptyPath());
        ASSERT_TRUE(port.isOpen()) << port.errorString().toStdString();
        const Received id = port.exchange("product id");
        EXPECT_EQ(id.bytes, "Q-410");
        EXPECT_EQ(id.pieces.size(), 1);
        EXPECT_EQ(port.exchange("serial").bytes, "140855704D2\n");
        EXPECT_EQ(port.exchange("smu1 set range 2", false).bytes, "");
    }
    const QList<LogEntry> log = sim.log();
    // Three rounds of three commands make nine entries; a command lost or logged twice around a
    // reopen would change the count.
    ASSERT_EQ(log.size(), 9);
    for (const LogEntry& e : log)
        EXPECT_EQ(e.transport, "serial");
}

TEST(SimTransport, LinkOptionMakesAStableSymlinkThatGoesAtTermination) {
    // The process id in the name keeps test processes running at the same time from fighting over
    // one link in the shared temporary folder.
    const QString link = QDir::temp().filePath(
        QStringLiteral("q410-sim-link-%1").arg(QCoreApplication::applicationPid()));
    {
        // The simulator lives only inside this block, so the check after it sees the file system
        // once the simulator is gone.
        SimProcess sim(loopbackAddress(3), {"--link", link});
        const QFileInfo info(link);
        ASSERT_TRUE(info.isSymLink());
        EXPECT_EQ(info.symLinkTarget(), sim.ptyPath());
        SerialClient port(link);
        ASSERT_TRUE(port.isOpen());
        EXPECT_EQ(port.exchange("smartio get value pin 15").bytes, "1");
    }
    // isSymLink looks at the link itself, so a link left dangling after the terminal vanished
    // would still be found; exists() follows the link and would miss it.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(SimTransport, LogHoldsEveryCommandInOrderWithMonotonicTimes) {
    SimProcess sim(loopbackAddress(4));
    // The times before and after bracket the whole session, and every logged time has to fall
    // between them.
    const double before = steadyNow();
    {
        TcpClient tcp(sim.address());
        tcp.exchange("smu1 set osr 4", false);
        // This number has more digits than a shortened format would keep, so finding it unchanged
        // in the log shows that the command's text was not parsed and printed again.
        tcp.exchange("smu1 oneshot 0.30000000000000004");
    }
    {
        SerialClient port(sim.ptyPath());
        port.exchange("smartio get rbid");
        // Bytes the log must keep apart from its own tab and newline framing.
        port.exchange(QByteArray("smartio get lux 0\t\n\\", 20), false);
    }
    // The last command was sent without awaiting a reply, so its entry may lag behind the client.
    // Waiting for it must come before the closing time is taken, or the entry could be later than
    // that time.
    sim.waitForCommands(4);
    const double after = steadyNow();
    const QList<LogEntry> log = sim.log();
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(sim.commands(),
              QStringList({"smu1 set osr 4", "smu1 oneshot 0.30000000000000004", "smartio get rbid",
                           QString::fromUtf8("smartio get lux 0\t\n\\")}));
    EXPECT_EQ(log[0].transport, "tcp");
    EXPECT_EQ(log[1].transport, "tcp");
    EXPECT_EQ(log[2].transport, "serial");
    for (int i = 0; i < log.size(); ++i) {
        EXPECT_GE(log[i].time, before);
        EXPECT_LE(log[i].time, after);
        // Equal times are allowed, since two commands may fall on the same clock step; only going
        // backwards fails.
        if (i > 0) {
            EXPECT_GE(log[i].time, log[i - 1].time);
        }
    }

    // Each line: seconds with six decimals, transport, command.
    QFile file(sim.logPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_TRUE(QString::fromLatin1(lines[0]).contains(
        QRegularExpression(QStringLiteral("^\\d+\\.\\d{6}\\ttcp\\tsmu1 set osr 4$"))));

    // Clearing while the simulator runs must leave it logging: the next command is then the only
    // entry.
    sim.clearLog();
    EXPECT_TRUE(sim.log().isEmpty());
    tcpAsk(sim.address(), "product id");
    EXPECT_EQ(sim.commands(), QStringList({"product id"}));
}

TEST(SimTransport, CoalescedCommandsAreSplitAtCommandHeads) {
    SimProcess sim(loopbackAddress(5));
    TcpClient tcp(sim.address());
    const Received r =
        tcp.exchange("smu1 set voltage 1.0smu1 set enabled 1smartio get value pin 15serial");
    // The two settings answer nothing, so the pin's "1" is followed directly by the serial number
    // "140855704D2\n", giving "1140855704D2\n".
    EXPECT_EQ(r.bytes, "1140855704D2\n");
    EXPECT_EQ(sim.commands(), QStringList({"smu1 set voltage 1.0", "smu1 set enabled 1",
                                           "smartio get value pin 15", "serial"}));
    SerialClient port(sim.ptyPath());
    // There is no separator between the argument and the next command, so the split has to fall
    // between the digit 9 and the word "product".
    port.exchange("eeprom set 16383 9product id");
    // The log is shared by both transports; mid(4) skips the four commands that came over TCP.
    EXPECT_EQ(sim.commands().mid(4), QStringList({"eeprom set 16383 9", "product id"}));
}

TEST(SimTransport, DiscoveryAnswersFromItsOwnAddress) {
    SimProcess sim(loopbackAddress(6), {"--udp", "--udp-replies", "2"});
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress::AnyIPv4, 0));
    // This is the broadcast address of the loopback network, so the question can reach simulators
    // on other 127.x addresses too.
    socket.writeDatagram("quor", QHostAddress(QStringLiteral("127.255.255.255")), 8889);
    // Other simulators of tests running beside this one may answer too: count ours.
    int ours = 0;
    QDeadlineTimer deadline(3000);
    while (ours < 2 && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = socket.receiveDatagram();
            // The sender is rebuilt from its IPv4 number because an IPv4-mapped IPv6 address would
            // print with a "::ffff:" prefix and never equal the plain text.
            if (QHostAddress(d.senderAddress().toIPv4Address()).toString() == sim.address())
                ++ours;
        }
    }
    EXPECT_EQ(ours, 2);
    const QList<LogEntry> log = sim.log();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.first().transport, "udp");
    EXPECT_EQ(log.first().command, "quor");
}

TEST(SimTransport, OptionsSwitchTransportsOff) {
    SimProcess sim(loopbackAddress(7), {"--no-serial", "--no-tcp", "--udp"});
    EXPECT_TRUE(sim.ptyPath().isEmpty());
    TcpClient client(sim.address());
    // A failed connection does not throw in TcpClient; it shows only in the state.
    EXPECT_FALSE(client.isConnected());
}

TEST(SimTransport, BadArgumentsFailWithAReason) {
    QProcess p;
    // The program is started directly here because the exit code and the error text are wanted,
    // whereas SimProcess is expected to report a failed start as an exception, as the last check
    // shows.
    p.start(simulatorPath(), {"--port", "seventy", "--no-udp"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("--port"));
    EXPECT_THROW(SimProcess(loopbackAddress(8), {"--empty-oneshot", "x"}), std::runtime_error);
}

// Both help options print the help and end at once; neither starts a simulator (which would
// listen on 127.0.0.1 and run on).
TEST(SimTransport, HelpOptionsPrintTheHelpAndEnd) {
    for (const char* option : {"--help", "--help-all"}) {
        QProcess p;
        p.start(simulatorPath(), {option});
        // A simulator that kept running instead of ending would fail here after ten seconds.
        ASSERT_TRUE(p.waitForFinished(10000)) << option;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << option;
        EXPECT_EQ(p.exitCode(), 0) << option;
        const QByteArray out = p.readAllStandardOutput();
        EXPECT_TRUE(out.startsWith("Usage:")) << option;
        // Finding an option's name shows that the list of options was printed and not just the
        // usage line.
        EXPECT_TRUE(out.contains("--outage-after")) << option;
    }
}
