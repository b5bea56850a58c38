#pragma once

#include "core/RunPlan.h"

#include <QDateTime>
#include <QMetaType>

namespace lucivolt {

// What a lifetime run reports before its first cycle, so that no consumer reads it back from
// the engine: the plan it runs with (its record included) and the origin of its time base (the
// first cycle's start, or a continued run's own origin).
struct LifetimeRunHeader {
    LifetimePlan plan;
    QDateTime origin_utc;
    bool continued = false;
};

} // namespace lucivolt

Q_DECLARE_METATYPE(lucivolt::LifetimeRunHeader)
