#pragma once

#include "core/SettingDict.h"

#include <QDateTime>
#include <QMetaType>

namespace lucivolt {

// What a lifetime run reports before its first cycle, so that no consumer reads it back from
// the engine: the settings it runs with and the origin of its time base (the first cycle's
// start, or a continued run's own origin).
struct LifetimeRunHeader {
    SettingDict settings;
    QDateTime origin_utc;
    bool continued = false;
};

} // namespace lucivolt

Q_DECLARE_METATYPE(lucivolt::LifetimeRunHeader)
