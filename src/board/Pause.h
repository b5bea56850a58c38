#pragma once

#include "core/Clock.h"
#include "quorbane/Device.h"

namespace lucivolt {

// Blocks the calling thread for `seconds` on the thread's clock (currentClock()), closely: the
// instrument's settling pauses.
inline void pause(double seconds) {
    currentClock().sleepFor(seconds);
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
