#pragma once

// The time source of the engines and of the pauses they take: a steady time base for grids,
// pauses and windows, the wall clock (UTC) for a run's origin and its rows' times, and sleeps
// that a stop flag ends at once. The steady clock below is the real one; tests put a virtual
// clock in its place, whose sleeps take no time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lucivolt {

// A stop flag that wakes a sleep on a clock at once when it is set. Set and read from any
// thread.
class StopFlag {
public:
    bool load() const { return m_set.load(); }
    void store(bool set);

    // Blocks until the flag is set or `deadline` passes on the steady clock; whether it is set.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;

private:
    std::atomic<bool> m_set{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
};

class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;

    // The steady time base.
    virtual time_point now() = 0;
    // The wall clock: milliseconds since the epoch (UTC), with their fraction.
    virtual double utcMilliseconds() = 0;
    // Sleeps until `deadline` on the steady time base, without oversleeping. False, at once,
    // when `stop` is set first (or was set already); true when the deadline came.
    virtual bool sleepUntil(time_point deadline, const StopFlag* stop = nullptr) = 0;

    bool sleepFor(double seconds, const StopFlag* stop = nullptr);
    // Seconds on the steady time base since `since`.
    double secondsSince(time_point since);
    static duration seconds(double s);
};

// The real clock: std::chrono::steady_clock and the system's wall clock.
class SteadyClock final : public Clock {
public:
    time_point now() override;
    double utcMilliseconds() override;
    bool sleepUntil(time_point deadline, const StopFlag* stop = nullptr) override;
};

// The one real clock of the process.
Clock& steadyClock();

// The clock of the pauses taken on this thread (the board's setting pauses, the switch-off's
// tries): the real clock unless a run has put its own in place with a ClockScope.
Clock& currentClock();

// Puts a clock in place for the calling thread's pauses while it lives (an engine's run).
class ClockScope {
public:
    explicit ClockScope(Clock& clock);
    ~ClockScope();
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;

private:
    Clock* m_previous;
};

} // namespace lucivolt
