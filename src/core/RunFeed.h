#pragma once

#include "core/Measure.h"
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

// An I-V snapshot of a lifetime run: the sweep of each pixel swept, taken `hours` after the
// origin of the run's time base (0 for the one before the first cycle).
struct SnapshotRecord {
    double hours = 0.0;
    IvlResult pixels;
    bool operator==(const SnapshotRecord&) const = default;
};

} // namespace lucivolt

Q_DECLARE_METATYPE(lucivolt::LifetimeRunHeader)
Q_DECLARE_METATYPE(lucivolt::SnapshotRecord)
