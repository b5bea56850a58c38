#pragma once

#include "quorbane/Device.h"
#include "quorbane/Timing.h"

#include <chrono>
#include <thread>

namespace lucivolt {

// Blocks the calling thread for `seconds` on the monotonic clock, closely (the instrument's
// settling pauses).
inline void pause(double seconds) {
    quorbane::pause(seconds);
}

// One step of a wait that polls a stop flag: sleeps `step` when more than that remains, else
// exactly the remaining time. The long steps sleep plainly (cheap on the CPU); only the last,
// short one is timed closely.
inline void waitStep(double remaining, double step) {
    if (remaining > step)
        std::this_thread::sleep_for(std::chrono::duration<double>(step));
    else
        quorbane::pause(remaining);
}

// The pause that follows every setting command sent without awaiting a reply.
inline constexpr double kSettingPause = 0.05;

// Sends a setting command without awaiting a reply, then pauses.
inline void sendSetting(quorbane::Device& dev, const QList<quorbane::Item>& args,
                        double pause_after = kSettingPause) {
    quorbane::CallOptions options;
    options.response = false;
    options.pause_after = pause_after;
    dev.call(args, options);
    pause(pause_after);
}

} // namespace lucivolt
