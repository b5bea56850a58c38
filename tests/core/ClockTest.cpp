#include "core/Clock.h"
#include "VirtualClock.h"

#include <gtest/gtest.h>
#include <thread>

using namespace lucivolt;

namespace {

// A stop ends a sleep on the real clock: set before, the sleep does not begin; set while it
// sleeps, it wakes at once (a sleep of ten minutes that did not wake would run into the test's
// time limit).
TEST(Clock, AStopEndsASleepOnTheRealClock) {
    StopFlag stop;
    stop.store(true);
    EXPECT_FALSE(steadyClock().sleepFor(600, &stop));

    stop.store(false);
    std::atomic<bool> sleeping{false};
    bool reached = true;
    std::thread sleeper([&] {
        sleeping = true;
        reached = steadyClock().sleepFor(600, &stop);
    });
    while (!sleeping)
        std::this_thread::yield();
    stop.store(true);
    sleeper.join();
    EXPECT_FALSE(reached);

    // Without a stop, a sleep runs to its deadline.
    const auto deadline = steadyClock().now() + Clock::seconds(0.01);
    EXPECT_TRUE(steadyClock().sleepUntil(deadline));
    EXPECT_GE(steadyClock().now(), deadline);
}

// A run's clock is the clock of the pauses on its thread only while the run lasts.
TEST(Clock, AScopePutsAClockInPlaceForItsThread) {
    testsupport::VirtualClock clock;
    EXPECT_EQ(&currentClock(), &steadyClock());
    {
        const ClockScope scope(clock);
        EXPECT_EQ(&currentClock(), &clock);
        Clock* elsewhere = nullptr;
        std::thread([&] { elsewhere = &currentClock(); }).join();
        EXPECT_EQ(elsewhere, &steadyClock());
        currentClock().sleepFor(0.05);
    }
    EXPECT_EQ(&currentClock(), &steadyClock());
    EXPECT_EQ(clock.seconds(), 0.05);
}

// A virtual clock's sleeps take no time and move its time exactly; a positive sleep however
// short moves it on; a stop asked for in the hook ends the sleep where it was.
TEST(Clock, AVirtualClockMovesOnlyBySleeps) {
    testsupport::VirtualClock clock;
    EXPECT_TRUE(clock.sleepFor(1.5));
    EXPECT_TRUE(clock.sleepFor(0.25));
    EXPECT_EQ(clock.seconds(), 1.75);
    EXPECT_EQ(clock.utcMilliseconds(), testsupport::VirtualClock::utcMillisecondsAt(1.75));
    const auto before = clock.now();
    EXPECT_TRUE(clock.sleepFor(1e-12));
    EXPECT_GT(clock.now(), before);

    StopFlag stop;
    clock.setHook([&](auto, auto) { stop.store(true); });
    const double at = clock.seconds();
    EXPECT_FALSE(clock.sleepFor(10, &stop));
    EXPECT_EQ(clock.seconds(), at);
}

} // namespace
