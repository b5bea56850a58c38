/*
 * Turns seconds into clock durations and waits for deadlines on the steady clock, so changes to
 * the system time do not matter.
 */
#include "quorbane/Timing.h"

#include <algorithm>
#include <thread>

namespace quorbane {

namespace {
// Sleeping is stopped this long before the deadline; the rest is spent yielding.
constexpr auto kSpinMargin = std::chrono::microseconds(250);
} // namespace

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

void pauseUntil(Clock::time_point deadline) {
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return;
        // With 2 ms left this sleeps 1.75 ms, then reads the clock again and yields through the
        // rest.
        if (left > kSpinMargin)
            std::this_thread::sleep_for(left - kSpinMargin);
        else
            std::this_thread::yield();
    }
}

void pause(double s) {
    if (s > 0)
        pauseUntil(Clock::now() + seconds(s));
}

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A passed deadline gives 0; the upper bound, about 11.6 days, keeps the value within an int.
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000'000));
}

} // namespace quorbane
