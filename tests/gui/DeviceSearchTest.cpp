#include "SimProcess.h"
#include "Wait.h"

#include "gui/DeviceSearch.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

using namespace lucivolt;
using namespace testsupport;

namespace {

// A search against a slow instrument on loopback: every reply comes 300 ms late, so a search
// that finds it takes about a second.
class DeviceSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<simtest::SimProcess>(
            simtest::loopbackAddress(30),
            QStringList{"--udp", "--delay-ms", "300", "--riser", "65"});
        qputenv("LUCIVOLT_BROADCAST", "127.255.255.255");
        qputenv("LUCIVOLT_SERIAL_PORTS", "");
    }
    void TearDown() override {
        qunsetenv("LUCIVOLT_BROADCAST");
        qunsetenv("LUCIVOLT_SERIAL_PORTS");
    }
    static QStringList addresses(const QList<QVariant>& foundArgs) {
        QStringList out;
        for (const auto& d : foundArgs.at(0).value<FindDevices::DeviceDict>())
            out.append(d.address);
        return out;
    }

    std::unique_ptr<simtest::SimProcess> sim;
};

// A second search while one is under way stops the first and drops its result: each search
// that is not superseded reports once, in order.
TEST_F(DeviceSearchTest, ASupersededSearchReportsNothing) {
    DeviceSearch search;
    QList<FindDevices::DeviceDict> found;
    QObject::connect(&search, &DeviceSearch::found,
                     [&](const FindDevices::DeviceDict& d) { found.append(d); });
    search.search();
    ASSERT_TRUE(sim->waitForCommands(1, 30000)) << "the first search reached the instrument";
    search.search();
    EXPECT_TRUE(search.searching());
    ASSERT_TRUE(waitUntil([&] { return !found.isEmpty(); }));
    // A third search: had the first one reported, its result would have come before this one's.
    search.search();
    ASSERT_TRUE(waitUntil([&] { return found.size() >= 2; }));
    EXPECT_FALSE(search.searching());
    EXPECT_EQ(found.size(), 2);
    for (const auto& devices : found)
        EXPECT_TRUE(devices.contains(FindDevices::FoundDevice{sim->address(), "Q1234"}));
}

// A lookup of another address supersedes the one pending; a lookup of the same address joins
// it. cancel() drops everything.
TEST_F(DeviceSearchTest, RiserLookupsSupersedeAndJoin) {
    DeviceSearch search;
    QSignalSpy riser(&search, &DeviceSearch::riserFound);
    QSignalSpy failed(&search, &DeviceSearch::riserFailed);
    search.lookUpRiser(simtest::loopbackAddress(31)); // nothing listens there
    search.lookUpRiser(sim->address());
    search.lookUpRiser(sim->address());
    ASSERT_TRUE(waitUntil([&] { return riser.count() > 0; }));
    // Another lookup queued behind nothing: whatever the first might still have sent has come.
    search.lookUpRiser(simtest::loopbackAddress(31));
    ASSERT_TRUE(waitUntil([&] { return failed.count() > 0; }));
    ASSERT_EQ(riser.count(), 1);
    EXPECT_EQ(riser.at(0).at(0).toString(), sim->address());
    EXPECT_EQ(riser.at(0).at(1).toInt(), 65);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), simtest::loopbackAddress(31));
    EXPECT_FALSE(failed.at(0).at(1).toString().isEmpty());

    search.lookUpRiser(sim->address());
    search.search();
    search.cancel();
    EXPECT_FALSE(search.searching());
    // Queued behind the cancelled work, a new lookup is the only one that reports.
    search.lookUpRiser(simtest::loopbackAddress(31));
    ASSERT_TRUE(waitUntil([&] { return failed.count() > 1; }));
    EXPECT_EQ(riser.count(), 1);
    EXPECT_EQ(failed.count(), 2);
}

// An instrument that has stopped answering holds a search for at most one exchange limit, and
// destroying the search while it waits returns.
TEST(DeviceSearchStalled, DestroyingDuringASearchReturns) {
    simtest::SimProcess silent(simtest::loopbackAddress(32), {"--udp", "--silent-after", "0"});
    qputenv("LUCIVOLT_BROADCAST", "127.255.255.255");
    qputenv("LUCIVOLT_SERIAL_PORTS", "");
    {
        DeviceSearch search;
        QSignalSpy found(&search, &DeviceSearch::found);
        search.search();
        ASSERT_TRUE(silent.waitForCommands(2, 30000)) << "the search is waiting for a reply";
        // A search left alone ends without the silent instrument.
        ASSERT_TRUE(waitUntil([&] { return found.count() > 0; }));
        for (const auto& d : found.at(0).at(0).value<FindDevices::DeviceDict>())
            EXPECT_NE(d.address, silent.address());
        silent.clearLog();
        search.search();
        ASSERT_TRUE(silent.waitForCommands(2, 30000));
    } // destroyed while the search waits for the silent instrument
    qunsetenv("LUCIVOLT_BROADCAST");
    qunsetenv("LUCIVOLT_SERIAL_PORTS");
}

} // namespace
