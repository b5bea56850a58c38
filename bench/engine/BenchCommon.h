#pragma once

#include "SimProcess.h"
#include "core/SettingDict.h"

#include <QString>

namespace enginebench {

// Whether the command gets no reply and is followed by the 0.05 s setting pause.
inline bool isSettingCommand(const QString& c) {
    return c.startsWith("smu1 set ") || c.startsWith("smartio set direction ") ||
           c.startsWith("smartio set value pin ");
}

inline lucivolt::SettingDict baseSettings(const QString& address) {
    lucivolt::SettingDict s;
    s.set("SYSTEM", "address", address);
    s.set("SYSTEM", "led_i_range", 0);
    s.set("SYSTEM", "lux_range", 0);
    s.set("SYSTEM", "osr", 0);
    return s;
}

} // namespace enginebench
