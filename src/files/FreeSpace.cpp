#include "files/FreeSpace.h"

#include "core/Errors.h"

#include <QStorageInfo>
#include <algorithm>
#include <cmath>

namespace lucivolt {

namespace {

// Typical sizes: a row of seven or eight shortest number texts, a header row, a settings file,
// a summary row per pixel, a run record.
constexpr qint64 kIvlRowBytes = 110;
constexpr qint64 kLifetimeRowBytes = 125;
constexpr qint64 kHeaderBytes = 90;
constexpr qint64 kSettingsBytes = 400;
constexpr qint64 kSummaryPixelBytes = 120;
constexpr qint64 kRecordBytes = 4096;
// A point measured without a pause: about one every 0.1 s.
constexpr double kFastestPointSeconds = 0.1;

} // namespace

qint64 ivlFilesBytes(qsizetype points, qsizetype pixels) {
    return points * kIvlRowBytes + pixels * kHeaderBytes + kSettingsBytes;
}

qint64 lifetimeFirstHourBytes(const LifetimePlan& plan) {
    const qsizetype pixels = plan.device.pixels.size();
    const double duration_s = plan.durationSeconds();
    const double interval_s = plan.intervalSeconds();
    const double span = std::clamp(duration_s, 0.0, 3600.0);
    // Rows of all pixels together: one per pixel and cycle, the cycles at the interval, or as
    // fast as the pixels can be measured one after the other.
    double rows = 0;
    if (pixels > 0) {
        const double cycle_s = std::max(interval_s, kFastestPointSeconds * double(pixels));
        rows = (std::floor(span / cycle_s) + 1.0) * double(pixels);
    }
    return static_cast<qint64>(rows) * kLifetimeRowBytes + pixels * kHeaderBytes + kSettingsBytes +
           (pixels + 1) * kSummaryPixelBytes + kRecordBytes;
}

std::optional<QString> checkFreeSpace(const QString& folder, qint64 needed) {
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    const qint64 available = storage.bytesAvailable();
    if (available < 0 || available >= needed)
        return std::nullopt;
    return QStringLiteral("Not enough free space in %1: about %2 kB needed")
        .arg(folder)
        .arg((needed + 1023) / 1024);
}

std::optional<QString> checkRunSpace(const IvlPlan& plan, qsizetype points) {
    if (!plan.fault.isEmpty())
        return std::nullopt;
    return checkFreeSpace(plan.save.directory, ivlFilesBytes(points, plan.device.pixels.size()));
}

std::optional<QString> checkRunSpace(const LifetimePlan& plan) {
    if (!plan.fault.isEmpty())
        return std::nullopt;
    return checkFreeSpace(plan.save.directory, lifetimeFirstHourBytes(plan));
}

} // namespace lucivolt
