// The network search against two simulated instruments on loopback. Every case broadcasts to
// 127.255.255.255 and holds a CTest resource lock, so that searches never overlap.

#include "ReplyPrinter.h"
#include "SimFixture.h"
#include "ToolRun.h"
#include "core/Errors.h"
#include "quorbane/Connection.h"
#include "quorbane/Device.h"

#include <gtest/gtest.h>

using namespace quorbane;
using simtest::SimProcess;

namespace {

const QString kBroadcast = QStringLiteral("127.255.255.255");

// Lists the devices in the order the search gave them, leaving out those whose connection is not a
// socket.
QStringList hosts(const std::vector<std::unique_ptr<Device>>& devices) {
    QStringList out;
    for (const auto& d : devices)
        if (auto* socket = dynamic_cast<SocketConnection*>(d->connection()))
            out << socket->host();
    return out;
}

class Discovery : public ::testing::Test {
protected:
    // Both instruments use the same port, so each needs a loopback address of its own. The fixture
    // makes a fresh pair for each case, which keeps the logs free of commands from other cases.
    SimProcess a{simtest::loopbackAddress(1), {"--udp", "--no-serial"}};
    SimProcess b{simtest::loopbackAddress(2), {"--udp", "--no-serial"}};
};

TEST_F(Discovery, FindsEveryResponderAndConnectsToIt) {
    const auto devices = Device::discover(kBroadcast, 0.3);
    const QStringList found = hosts(devices);
    // Other programs' simulators on this machine may answer too; ours must be there once each.
    EXPECT_EQ(found.count(a.address()), 1) << found.join(' ').toStdString();
    EXPECT_EQ(found.count(b.address()), 1) << found.join(' ').toStdString();
    for (const auto& device : devices) {
        auto* socket = dynamic_cast<SocketConnection*>(device->connection());
        // Stops the test before the pointer is used below.
        ASSERT_NE(socket, nullptr);
        EXPECT_EQ(socket->port(), 8888);
        // Only this test's own simulators are asked; a stranger that answered the search may
        // belong to another test run.
        if (socket->host() == a.address() || socket->host() == b.address()) {
            EXPECT_EQ(device->select("product", "id").call(), Reply(QStringLiteral("Q-410")));
        }
    }
    // The search itself may appear in the logs only as UDP traffic. Over any other transport the
    // one command allowed is the "product id" sent above, so connecting must not send commands of
    // its own.
    for (const SimProcess* sim : {&a, &b})
        for (const auto& entry : sim->log())
            EXPECT_TRUE(entry.transport == "udp" || entry.command == "product id");
}

TEST_F(Discovery, DefaultBroadcastAddressComesFromTheEnvironment) {
    const QByteArray saved = qgetenv("LUCIVOLT_BROADCAST");
    qputenv("LUCIVOLT_BROADCAST", kBroadcast.toUtf8());
    // An empty address makes the search fall back on the environment. The variable is put back
    // before the check, so the change lasts no longer than the search.
    const QStringList found = hosts(Device::discover({}, 0.3));
    if (saved.isNull())
        qunsetenv("LUCIVOLT_BROADCAST");
    else
        qputenv("LUCIVOLT_BROADCAST", saved);
    EXPECT_TRUE(found.contains(a.address()) && found.contains(b.address()))
        << found.join(' ').toStdString();
}

TEST_F(Discovery, ToolPrintsOneAddressALine) {
    const ToolRun r = ToolRun::run({"--discover", "--broadcast", kBroadcast, "--timeout", "0.3"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(a.address()) && lines.contains(b.address())) << r.out.toStdString();
    // The last address has its newline too; the split above drops the empty part that this leaves.
    EXPECT_TRUE(r.out.endsWith('\n'));
}

TEST_F(Discovery, ARespondentThatRefusesConnectionsHidesNoOther) {
    // c answers the search but takes no TCP connection.
    SimProcess c(simtest::loopbackAddress(3), {"--udp", "--no-serial", "--no-tcp"});
    // The failed connection to c must neither throw out of the search nor cost the devices that do
    // connect.
    const QStringList found = hosts(Device::discover(kBroadcast, 0.3));
    EXPECT_TRUE(found.contains(a.address()) && found.contains(b.address()))
        << found.join(' ').toStdString();
    EXPECT_FALSE(found.contains(c.address()));
    // The tool lists addresses only, so c is there too.
    const ToolRun r = ToolRun::run({"--discover", "--broadcast", kBroadcast, "--timeout", "0.3"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    for (const SimProcess* sim : {&a, &b, &c})
        EXPECT_EQ(lines.count(sim->address()), 1) << r.out.toStdString();
}

// Needs no simulators and so does without the fixture: a bad address is an error to the caller,
// not an empty list of devices.
TEST(DiscoveryAddress, ABroadcastAddressThatIsNotIpv4Fails) {
    EXPECT_THROW(Device::discover("not-an-address", 0.1), lucivolt::ConnectionFailure);
}

} // namespace
