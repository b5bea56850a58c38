// Devices used from the threads the application uses them on: the thread pool's threads (no
// event loop), a device handed from one thread to another, and callback mode, whose exchanges
// run on threads of their own under the device's exclusive lock.

#include "LogCapture.h"
#include "ReplyPrinter.h"
#include "SimFixture.h"
#include "Wait.h"
#include "core/Errors.h"
#include "quorbane/Device.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

using namespace quorbane;
using simtest::SimProcess;

namespace {

struct Received {
    std::mutex mutex;
    QList<Reply> replies;
    QSemaphore arrived;
    CallOptions options() {
        CallOptions o;
        o.callback = [this](const Reply& r) {
            {
                std::lock_guard lock(mutex);
                replies.append(r);
            }
            arrived.release();
        };
        return o;
    }
};

// Runs tasks on a thread pool (threads with an event dispatcher but no event loop, as the
// measurement's) and waits for them. The atomic hand-over before and after makes the ordering
// that the pool's own locks give visible to the thread sanitizer, which cannot see into Qt.
void onPool(int threads, int tasks, const std::function<void()>& task) {
    std::atomic<int> handOver{0};
    handOver.store(1, std::memory_order_release);
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    for (int i = 0; i < tasks; ++i)
        pool.start([&] {
            handOver.fetch_add(0, std::memory_order_acquire);
            task();
            handOver.fetch_add(1, std::memory_order_release);
        });
    pool.waitForDone();
    handOver.load(std::memory_order_acquire);
}

class Threads : public ::testing::TestWithParam<bool> {
protected:
    bool serial() const { return GetParam(); }
    std::unique_ptr<Device> open(const SimProcess& sim) const {
        return serial() ? std::make_unique<Device>(sim.ptyPath())
                        : std::make_unique<Device>(sim.address(), 8888);
    }
    QtWarningCapture warnings;
    void SetUp() override { QtWarningCapture::clear(); }
    void TearDown() override { EXPECT_EQ(QtWarningCapture::warnings(), QStringList()); }
};

TEST_P(Threads, DevicesWorkOnPoolThreadsWithoutAnEventLoop) {
    SimProcess sim(simtest::loopbackAddress(1));
    std::atomic<int> good{0};
    // A serial port takes one user at a time; TCP devices run side by side.
    onPool(serial() ? 1 : 3, 6, [&] {
        try {
            auto device = open(sim);
            for (int i = 0; i < 3; ++i)
                if (device->select("product", "id").call() == Reply(QStringLiteral("Q-410")))
                    ++good;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    });
    EXPECT_EQ(good.load(), 18);
}

TEST_P(Threads, ADeviceMadeOnOneThreadCanBeUsedOnAnother) {
    // Made on this thread, used on two pool threads in turn, then used and closed here again.
    SimProcess sim(simtest::loopbackAddress(2));
    auto device = open(sim);
    for (int i = 0; i < 2; ++i)
        onPool(1, 1, [&] {
            EXPECT_EQ(device->select("product", "id").call(), Reply(QStringLiteral("Q-410")));
        });
    EXPECT_EQ(device->serial().board_number, 1234u);
    device.reset();
}

TEST_P(Threads, ADeviceGoesBackAndForthAndIsDestroyedOnAnyThread) {
    // Used here, then on a pool thread, then here again, and destroyed on a pool thread; and
    // one made and used on a pool thread and destroyed here.
    SimProcess sim(simtest::loopbackAddress(7));
    auto device = open(sim);
    EXPECT_EQ(device->select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    onPool(1, 1, [&] {
        EXPECT_EQ(device->select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    });
    EXPECT_EQ(device->select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    onPool(1, 1, [&] { device.reset(); });
    std::unique_ptr<Device> made;
    onPool(1, 1, [&] {
        made = open(sim);
        EXPECT_EQ(made->select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    });
    made.reset();
    EXPECT_EQ(sim.commands().size(), 4);
}

TEST_P(Threads, CallbackCallsReachTheInstrumentInTheOrderTheyWereMade) {
    SimProcess sim(simtest::loopbackAddress(8));
    Received received;
    {
        auto device = open(sim);
        for (int pin = 0; pin < 12; ++pin)
            device->select("smartio", "get", "value", "pin").call({pin}, received.options());
        // A synchronous call waits for its turn behind them.
        EXPECT_EQ(device->select("product", "id").call(), Reply(QStringLiteral("Q-410")));
    }
    QStringList expected;
    for (int pin = 0; pin < 12; ++pin)
        expected << QStringLiteral("smartio get value pin %1").arg(pin);
    expected << "product id";
    EXPECT_EQ(sim.commands(), expected);
    EXPECT_EQ(received.arrived.available(), 12);
}

TEST_P(Threads, CallbackCallsReturnAtOnceAndNeverInterleave) {
    // Each reply is delayed: two exchanges that overlapped would send both commands before
    // either reply, which the simulator's log shows.
    SimProcess sim(simtest::loopbackAddress(3), {"--delay-ms", "120"});
    auto device = open(sim);
    Received product, number;
    EXPECT_TRUE(device->select("product", "id").call({}, product.options()).isNothing());
    EXPECT_TRUE(device->call({"serial"}, number.options()).isNothing());
    EXPECT_TRUE(device->current_selection().isEmpty());
    ASSERT_TRUE(product.arrived.tryAcquire(1, 20000));
    ASSERT_TRUE(number.arrived.tryAcquire(1, 20000));
    EXPECT_EQ(product.replies, QList<Reply>{Reply(QStringLiteral("Q-410"))});
    EXPECT_EQ(number.replies, QList<Reply>{Reply(QStringLiteral("140855704D2"))});
    // A synchronous command on the calling thread afterwards still works.
    EXPECT_EQ(device->select("product", "id").call(), Reply(QStringLiteral("Q-410")));

    const QList<simtest::LogEntry> log = sim.log();
    ASSERT_EQ(log.size(), 3);
    // Each exchange lasts at least the reply's delay (replies that end by their shape or line
    // end do not wait for a silence after it).
    const double exchange = 0.12;
    for (double gap : logGaps(log))
        EXPECT_GE(gap, exchange - 0.02) << logText(log);
}

TEST_P(Threads, ManyCallbacksAndSynchronousCallsShareTheLink) {
    SimProcess sim(simtest::loopbackAddress(4));
    auto device = open(sim);
    Received received;
    const int n = serial() ? 20 : 6;
    for (int i = 0; i < n; ++i) {
        device->select("product", "id").call({}, received.options());
        EXPECT_EQ(device->call({"serial"},
                               [] {
                                   CallOptions o;
                                   o.format = "strip";
                                   return o;
                               }()),
                  Reply(QStringLiteral("140855704D2")));
    }
    ASSERT_TRUE(received.arrived.tryAcquire(n, 60000));
    for (const Reply& r : received.replies)
        EXPECT_EQ(r, Reply(QStringLiteral("Q-410")));
}

TEST_P(Threads, DeviceGoneWhileCallbacksArePendingWaitsForThem) {
    SimProcess sim(simtest::loopbackAddress(5), {"--delay-ms", "50"});
    Received received;
    {
        auto device = open(sim);
        for (int i = 0; i < 3; ++i)
            device->select("product", "id").call({}, received.options());
    }
    EXPECT_EQ(received.arrived.available(), 3);
}

INSTANTIATE_TEST_SUITE_P(Links, Threads, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Serial" : "Tcp"; });

TEST(CallbackMode, AFailedExchangeIsLoggedAndReleasesTheLock) {
    SimProcess sim(simtest::loopbackAddress(6), {"--silent-after", "0", "--no-serial"});
    Device device(sim.address(), 8888);
    device.setReplyTimeout(0.2);
    LogCapture log(LogLevel::Error);
    Received received;
    device.select("product", "id").call({}, received.options());
    const QString failed = "ERROR:Quorbane:Command 'product id' failed: No reply from instrument.";
    testsupport::waitUntil([&] { return log.lines().contains(failed); });
    ASSERT_EQ(log.lines(), QStringList{failed});
    EXPECT_EQ(received.arrived.available(), 0);
    // The failed exchange released the lock: this one runs, and fails on its own.
    EXPECT_THROW(device.select("product", "id").call(), lucivolt::ConnectionFailure);
    EXPECT_FALSE(device.in_progress());
}

} // namespace
