// Port listing, the named constructors and the q410 tool against the simulated instrument.

#include "ReplyPrinter.h"
#include "SimFixture.h"
#include "ToolRun.h"
#include "core/Errors.h"
#include "quorbane/Device.h"
#include "quorbane/SerialPorts.h"

#include <functional>
#include <gtest/gtest.h>

using namespace quorbane;
using simtest::SimProcess;

namespace {

const QString kMissing = QStringLiteral("/dev/lucivolt-no-such-port");

// Sets LUCIVOLT_SERIAL_PORTS for the length of a test.
class SerialPortsVariable {
public:
    explicit SerialPortsVariable(const QString& value) : m_saved(qgetenv(kName)) {
        qputenv(kName, value.toUtf8());
    }
    ~SerialPortsVariable() {
        // A null array marks a variable that was unset before the test; it is removed again rather
        // than left behind with an empty value.
        if (m_saved.isNull())
            qunsetenv(kName);
        else
            qputenv(kName, m_saved);
    }
    SerialPortsVariable(const SerialPortsVariable&) = delete;
    SerialPortsVariable& operator=(const SerialPortsVariable&) = delete;

private:
    static constexpr const char* kName = "LUCIVOLT_SERIAL_PORTS";
    QByteArray m_saved;
};

TEST(SerialPorts, NamedPortsComeFirstAndOnlyThoseThatOpenAreListed) {
    SimProcess sim(simtest::loopbackAddress(1), {"--no-tcp"});
    // Colons separate the names. The one at the end must not yield an empty candidate, which the
    // check for "/dev/" below would catch.
    SerialPortsVariable ports(kMissing + ":" + sim.ptyPath() + ":");
    const QStringList candidates = serialPortCandidates();
    // At least two, because ports of the machine itself may follow the named ones.
    ASSERT_GE(candidates.size(), 2);
    EXPECT_EQ(candidates.mid(0, 2), (QStringList{kMissing, sim.ptyPath()}));
    for (const QString& name : candidates)
        EXPECT_TRUE(name.startsWith("/dev/")) << name.toStdString();
    const QStringList open = serial_ports();
    ASSERT_FALSE(open.isEmpty());
    // kMissing leads the candidates, but it does not open and is dropped, so the pseudo-terminal
    // moves up to first place.
    EXPECT_EQ(open.first(), sim.ptyPath());
    EXPECT_FALSE(open.contains(kMissing));
    // A port in use by a device is busy and left out.
    Device device(sim.ptyPath());
    EXPECT_FALSE(serial_ports().contains(sim.ptyPath()));
    // Probing wrote nothing to the instrument.
    EXPECT_TRUE(sim.commands().isEmpty());
}

TEST(NamedConstructors, UsbAndFirstTakeTheFirstOpenPortNetworkTakesTcp8888) {
    SimProcess sim(simtest::loopbackAddress(2));
    // Named ports are tried before the machine's own, which makes the simulated one the first that
    // opens.
    SerialPortsVariable ports(sim.ptyPath());
    {
        // The block ends the device's life and frees the port. A port in use is left out of the
        // search, so first() below could not find it otherwise.
        auto usb = Device::USB();
        EXPECT_EQ(usb->toString(), "<Device connection=<Serial/USB " + sim.ptyPath() + " />/>");
        EXPECT_EQ(usb->select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    }
    {
        auto first = Device::first();
        EXPECT_EQ(first->select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    }
    auto network = Device::Network(sim.address());
    EXPECT_EQ(network->toString(), "<Device connection=<Socket " + sim.address() + ":8888 />/>");
    EXPECT_EQ(network->select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    // A port given by name fails with SerialFailure when it cannot be opened; a search that finds
    // nothing throws NotFoundFailure instead.
    EXPECT_THROW(Device::COM(7), lucivolt::SerialFailure);
    EXPECT_THROW(Device::USB(kMissing), lucivolt::SerialFailure);
}

TEST(NamedConstructors, PassTheirOptionsOn) {
    SimProcess sim(simtest::loopbackAddress(4));
    DeviceOptions options;
    options.limits.reply_timeout = 2.5;
    options.limits.reply_gap = 0.02;
    SerialPortsVariable ports(sim.ptyPath());
    // Kept as functions so that each device is opened inside the loop and destroyed before the
    // next one: the first two makers need the same pseudo-terminal.
    const std::function<std::unique_ptr<Device>()> makers[] = {
        [&] { return Device::openUSB(QString(), options); },
        [&] { return Device::first(options); },
        [&] { return Device::fromNetwork(sim.address(), options); },
    };
    for (const auto& make : makers) {
        const std::unique_ptr<Device> device = make();
        EXPECT_EQ(device->limits().reply_timeout, 2.5);
        EXPECT_EQ(device->limits().reply_gap, 0.02);
        EXPECT_EQ(device->select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    }
}

TEST(NamedConstructors, TheSerialSearchEndsAtItsTimeLimit) {
    // No port to find (the only one named is busy): the search gives up after its time limit.
    SimProcess sim(simtest::loopbackAddress(5), {"--no-tcp"});
    SerialPortsVariable ports(sim.ptyPath());
    Device busy(sim.ptyPath());
    // With another free port on the machine the search would succeed and open it, so the time
    // limit could not be tested.
    if (!serial_ports().isEmpty())
        GTEST_SKIP() << "this machine has serial ports of its own";
    // The empty name asks for a search, the empty options keep the defaults, and 0.3 is the limit
    // of the search in seconds.
    EXPECT_THROW(Device::USB({}, {}, 0.3), lucivolt::NotFoundFailure);
}

TEST(Q410Tool, SendsWordsAsTheirKindsAndPrintsRepliesAsJson) {
    SimProcess sim(simtest::loopbackAddress(3));
    const QString tcp = sim.address();
    const QString pty = sim.ptyPath();

    ToolRun r = ToolRun::run({tcp, "smu1", "oneshot", "2.5"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The row starts with the voltage that was sent; the reading after it is measured, so only the
    // ends of the line are compared.
    EXPECT_TRUE(r.out.startsWith("[[2.5,") && r.out.endsWith("]]\n") && r.out.count('\n') == 1)
        << r.out.toStdString();

    r = ToolRun::run({pty, "product", "id"});
    EXPECT_EQ(r.out, "\"Q-410\"\n");
    r = ToolRun::run({"--serial", pty});
    EXPECT_EQ(r.out, "{\"board_number\":1234,\"week\":23,\"year\":21,\"model\":2,\"product\":5}\n");
    r = ToolRun::run({pty, "smartio", "get", "rbid"});
    EXPECT_EQ(r.out, "[70.0]\n");

    // The "--" ends the options; "-1.5" after it is a command word and not an option.
    r = ToolRun::run({"--no-reply", tcp, "--", "smu1", "set", "voltage", "-1.5"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Without a reply to wait for, the tool still prints a line of JSON: the empty string.
    EXPECT_EQ(r.out, "\"\"\n");
    ToolRun::run({"--no-reply", pty, "smu1", "set", "voltage", "1e-05"});
    ToolRun::run({"--no-reply", pty, "smartio", "set", "value", "pin", "+13", "False"});
    // Numbers are read and written anew on the way: "3.50" arrives as 3.5 here, and "+13" above as
    // 13, while 1e-05 keeps its form.
    ToolRun::run({"--no-reply", "--port", "8888", tcp, "smu1", "set", "osr", "3.50"});
    // One list in order of arrival covers both links, so it also shows that each run of the tool
    // sent its command once.
    EXPECT_EQ(sim.commands(),
              (QStringList{"smu1 oneshot 2.5", "product id", "serial", "smartio get rbid",
                           "smu1 set voltage -1.5", "smu1 set voltage 1e-05",
                           "smartio set value pin 13 False", "smu1 set osr 3.5"}));
}

TEST(Q410Tool, FailuresExitNonZeroWithOneLine) {
    SimProcess sim(simtest::loopbackAddress(4), {"--no-serial"});
    // Exit code 1 stands for a link that failed or a reply that did not come, 2 for arguments that
    // were refused. "--port 9" shows both: with a network address the connection is tried and
    // fails, with COM3 the option itself is rejected.
    const struct {
        QStringList args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{kMissing, "product", "id"}, 1, "Could not open serial port"},
        {{"--timeout", "0.3", sim.address(), "smu1", "set", "osr", "3"}, 1, "No reply"},
        {{"--port", "9", sim.address(), "product", "id"}, 1, "Could not connect"},
        {{"--port", "9", "COM3", "product", "id"}, 2, "network addresses only"},
        {{"--bogus", sim.address()}, 2, "unknown option --bogus"},
        {{sim.address()}, 2, "no command words"},
        {{}, 2, "no address"},
    };
    for (const auto& c : cases) {
        const ToolRun r = ToolRun::run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        // Errors go to the error stream alone, so a script that reads the output as JSON gets no
        // message mixed in.
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.startsWith("q410: ") && r.err.contains(c.says) && r.err.count('\n') == 1)
            << r.err.toStdString();
    }
    const ToolRun help = ToolRun::run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage:"));
}

} // namespace
