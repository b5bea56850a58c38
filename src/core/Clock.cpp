#include "core/Clock.h"

#include <algorithm>
#include <thread>

namespace lucivolt {

namespace {
// Sleeping is stopped this long before the deadline; the rest is spent yielding, where the
// system's timer slack would overshoot.
constexpr auto kSpinMargin = std::chrono::microseconds(250);

thread_local Clock* t_current = nullptr;
} // namespace

void StopFlag::store(bool set) {
    {
        // Under the lock, so that a sleeper about to wait either sees the flag or gets the wake-up.
        const std::lock_guard lock(m_mutex);
        m_set.store(set);
    }
    if (set)
        m_wake.notify_all();
}

bool StopFlag::waitUntil(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(m_mutex);
    return m_wake.wait_until(lock, deadline, [this] { return m_set.load(); });
}

bool Clock::sleepFor(double seconds, const StopFlag* stop) {
    // Rounded up to the clock's tick, so that a sleep of a positive time always moves the time
    // on (a virtual clock's time moves only by sleeps).
    return sleepUntil(
        now() + std::chrono::ceil<duration>(std::chrono::duration<double>(std::max(seconds, 0.0))),
        stop);
}

double Clock::secondsSince(time_point since) {
    return std::chrono::duration<double>(now() - since).count();
}

Clock::duration Clock::seconds(double s) {
    return std::chrono::duration_cast<duration>(std::chrono::duration<double>(s));
}

Clock::time_point SteadyClock::now() {
    return std::chrono::steady_clock::now();
}

double SteadyClock::utcMilliseconds() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool SteadyClock::sleepUntil(time_point deadline, const StopFlag* stop) {
    for (;;) {
        if (stop && stop->load())
            return false;
        const auto left = deadline - now();
        if (left <= duration::zero())
            return true;
        if (left <= kSpinMargin)
            std::this_thread::yield();
        else if (stop)
            stop->waitUntil(deadline - kSpinMargin);
        else
            std::this_thread::sleep_for(left - kSpinMargin);
    }
}

Clock& steadyClock() {
    static SteadyClock clock;
    return clock;
}

Clock& currentClock() {
    return t_current ? *t_current : steadyClock();
}

ClockScope::ClockScope(Clock& clock) : m_previous(t_current) {
    t_current = &clock;
}

ClockScope::~ClockScope() {
    t_current = m_previous;
}

} // namespace lucivolt
