#pragma once

// A clock for tests whose sleeps take no time: a sleep moves the clock's time to its deadline
// at once, so that grids, pauses and windows come out exact and independent of the machine's
// load. Every sleep is first shown to an optional hook (on the sleeping thread), through which a
// test acts at a chosen moment of the run: ask for a stop, or wait for the instrument to come
// back before the time moves on. Thread-safe.

#include "core/Clock.h"

#include <algorithm>
#include <functional>
#include <mutex>

namespace testsupport {

class VirtualClock final : public lucivolt::Clock {
public:
    // The wall clock at the start: 2026-01-01T00:00:00Z.
    static constexpr double kStartUtcMs = 1767225600000.0;

    // Called before every sleep with the clock's time and the sleep's deadline.
    using Hook = std::function<void(time_point now, time_point deadline)>;

    time_point now() override {
        const std::lock_guard lock(m_mutex);
        return m_now;
    }
    double utcMilliseconds() override {
        const std::lock_guard lock(m_mutex);
        return kStartUtcMs +
               std::chrono::duration<double, std::milli>(m_now - time_point()).count();
    }
    bool sleepUntil(time_point deadline, const lucivolt::StopFlag* stop = nullptr) override {
        if (stop && stop->load())
            return false;
        Hook hook;
        time_point from;
        {
            const std::lock_guard lock(m_mutex);
            hook = m_hook;
            from = m_now;
        }
        if (hook)
            hook(from, deadline);
        // A stop asked for before the deadline ends the sleep where it was.
        if (stop && stop->load())
            return false;
        const std::lock_guard lock(m_mutex);
        m_now = std::max(m_now, deadline);
        ++m_sleeps;
        return true;
    }

    // Seconds since the clock began.
    double seconds() { return std::chrono::duration<double>(now() - time_point()).count(); }
    // The wall-clock time at `seconds` since the clock began, as milliseconds since the epoch.
    static double utcMillisecondsAt(double seconds) { return kStartUtcMs + seconds * 1000.0; }
    // How many sleeps have run to their deadline.
    int sleeps() {
        const std::lock_guard lock(m_mutex);
        return m_sleeps;
    }
    void setHook(Hook hook) {
        const std::lock_guard lock(m_mutex);
        m_hook = std::move(hook);
    }

private:
    std::mutex m_mutex;
    time_point m_now{};
    Hook m_hook;
    int m_sleeps = 0;
};

} // namespace testsupport
