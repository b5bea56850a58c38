#pragma once

#include "core/Measure.h"
#include "core/RunPlan.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

namespace lucivolt {

// One data file of a run: the pixel whose rows it holds, and its path.
struct PixelFile {
    int pixel = 0;
    QString path;
    bool operator==(const PixelFile&) const = default;
};

// What a lifetime run reports before its first cycle, so that no consumer reads it back from
// the engine: the plan it runs with (its record included) and the origin of its time base (the
// first cycle's start, or a continued run's own origin).
struct LifetimeRunHeader {
    LifetimePlan plan;
    QDateTime origin_utc;
    bool continued = false;
    // A continued run: the data files that hold its rows so far, one per pixel of the plan.
    QList<PixelFile> continued_files;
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
