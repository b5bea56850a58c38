#pragma once

#include <chrono>

namespace quorbane {

using Clock = std::chrono::steady_clock;

// Seconds as a clock duration.
Clock::duration seconds(double s);

// Pauses for the given time measured on the monotonic clock, without oversleeping: the bulk is
// slept, the last fraction of a millisecond (where the system's timer slack would overshoot)
// is waited out by yielding.
void pause(double s);
void pauseUntil(Clock::time_point deadline);

// Whole milliseconds left until a deadline, rounded down and never negative.
int millisecondsUntil(Clock::time_point deadline);

} // namespace quorbane
