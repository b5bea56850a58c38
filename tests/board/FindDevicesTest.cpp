#include "board/FindDevices.h"
#include "SimProcess.h"
#include "quorbane/Device.h"

#include <QSet>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace lucivolt;
using simtest::SimProcess;

namespace {

TEST(FindDevices, AddressRule) {
    EXPECT_FALSE(quorbane::isNetworkAddress("COM7"));
    EXPECT_FALSE(quorbane::isNetworkAddress("com7"));
    EXPECT_FALSE(quorbane::isNetworkAddress("/dev/pts/4"));
    EXPECT_TRUE(quorbane::isNetworkAddress("10.0.0.5"));
    EXPECT_EQ(quorbane::portForAddress("10.0.0.5"), 8888);
    EXPECT_EQ(quorbane::portForAddress("COM3"), 0);
    // A broadcast address that cannot be read finds nothing instead of failing.
    EXPECT_TRUE(FindDevices::broadcastSearch("not an address").isEmpty());
}

TEST(FindDevices, SerialAndNetworkInstruments) {
    struct Sim {
        QStringList args;
        bool serialListed;
        bool networkListed;
    };
    const std::vector<Sim> sims = {
        {{"--board-number", "4321", "--riser", "65"}, true, true},
        {{"--product-id", "Q-41"}, false, false},
        {{"--year", "67"}, false, false},
        // Over serial only the first five bytes count; over TCP the carriage return spoils it.
        {{"--board-number", "7", "--product-id", "Q-410\\r\\n"}, true, false},
        {{"--board-number", "8", "--product-id", "Q-410\\n"}, true, true},
        // Replies that are not UTF-8.
        {{"--garbage-after", "0"}, false, false},
    };
    std::vector<std::unique_ptr<SimProcess>> running;
    QStringList ports;
    for (std::size_t i = 0; i < sims.size(); ++i) {
        running.push_back(
            std::make_unique<SimProcess>(simtest::loopbackAddress(static_cast<int>(i) + 1),
                                         sims[i].args + QStringList{"--udp"}));
        ports << running.back()->ptyPath();
    }
    // A candidate that cannot be opened is skipped.
    qputenv("LUCIVOLT_SERIAL_PORTS", (QStringList{"/nonexistent/ttyX"} + ports).join(':').toUtf8());
    qputenv("LUCIVOLT_BROADCAST", "127.255.255.255");

    const FindDevices::DeviceDict found = FindDevices::findDevices();

    QStringList ours;
    for (const auto& s : running)
        ours << s->ptyPath() << s->address();
    FindDevices::DeviceDict serial, network;
    for (const auto& entry : found) {
        if (!ours.contains(entry.address))
            continue; // another test's simulator answering the broadcast
        (quorbane::isNetworkAddress(entry.address) ? network : serial).append(entry);
    }
    const QStringList labels = {"Q4321", "Q1234", "Q1234", "Q7", "Q8", "Q1234"};
    FindDevices::DeviceDict expectedSerial, expectedNetwork;
    for (std::size_t i = 0; i < sims.size(); ++i) {
        if (sims[i].serialListed)
            expectedSerial.append({running[i]->ptyPath(), labels[int(i)]});
        if (sims[i].networkListed)
            expectedNetwork.append({running[i]->address(), labels[int(i)]});
    }
    // Serial instruments come first, in port order.
    EXPECT_EQ(serial, expectedSerial);
    EXPECT_EQ(found.indexOf(serial.first()), 0);
    // Network instruments follow in order of arrival, each address once.
    ASSERT_EQ(network.size(), expectedNetwork.size());
    for (const auto& e : expectedNetwork)
        EXPECT_TRUE(network.contains(e)) << e.address.toStdString();

    // The riser lookup follows the address rule.
    EXPECT_EQ(FindDevices::getSmartRiserID(running[0]->ptyPath()), 65);
    EXPECT_EQ(FindDevices::getSmartRiserID(running[0]->address()), 65);
}

} // namespace
