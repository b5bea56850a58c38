#pragma once

#include "core/Measure.h"
#include "core/RunFeed.h"

#include <QString>
#include <functional>
#include <utility>

namespace lucivolt {

// The callbacks a measurement routine reports through. A worker passes its own signals
// (Worker.h); an empty std::function is skipped.
using MessageCallback = std::function<void(const QString& text)>;
// I-V engine: the newest point of the pixel being swept, with that pixel's number.
using PointCallback = std::function<void(int pixel, const Point& point)>;
// Lifetime engine: one cycle's points, each with its pixel's number.
using CycleCallback = std::function<void(const CycleRecord& cycle)>;
// The pixel number as text, e.g. "3".
using NextCallback = std::function<void(const QString& pixel)>;
// Lifetime engine: the run's header, once, before its first cycle.
using HeaderCallback = std::function<void(const LifetimeRunHeader& header)>;
// Lifetime engine: an I-V snapshot, once its pixels are swept.
using SnapshotCallback = std::function<void(const SnapshotRecord& snapshot)>;

// Calls a callback when one is set.
template <class F, class... A> void emitTo(const F& f, A&&... args) {
    if (f)
        f(std::forward<A>(args)...);
}

} // namespace lucivolt
