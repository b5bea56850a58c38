#pragma once

#include <chrono>
#include <thread>

namespace lucivolt {

// Blocks the calling thread for at least `seconds` (the instrument's settling pauses).
inline void pause(double seconds) {
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The pause that follows every setting command sent without awaiting a reply.
inline constexpr double kSettingPause = 0.05;

} // namespace lucivolt
