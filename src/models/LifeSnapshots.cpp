// The I-V snapshots of the lifetime engine: a sweep of every pixel with the I-V sweep kept in the
// run's settings, before the stress begins, every "I-V Every" hours while it goes on, and at the
// end of the run.

#include "models/LifeMeasurement.h"

#include "core/Errors.h"
#include "models/IvSweep.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace lucivolt {

namespace {

// The lifetime rules' instrument, ranges and pixel area, put back when a snapshot ends, whichever
// way it ends: the sweep runs with the ranges of its own I-V settings.
class RulesKept {
public:
    explicit RulesKept(DriveRules& rules)
        : m_rules(rules), m_address(rules.address()), m_auto_range(rules.autoRange()),
          m_range(rules.rangeIndex()), m_lux_range(rules.luxRangeIndex()),
          m_area(rules.pixelArea()) {}
    ~RulesKept() {
        m_rules.configure(m_address, m_auto_range ? 0 : m_range, m_lux_range, m_area);
        m_rules.setRangeIndex(m_range);
    }
    RulesKept(const RulesKept&) = delete;
    RulesKept& operator=(const RulesKept&) = delete;

private:
    DriveRules& m_rules;
    QString m_address;
    bool m_auto_range;
    int m_range;
    int m_lux_range;
    double m_area;
};

} // namespace

std::optional<QString> LifeMeasurement::readSnapshotSettings(const SettingDict& s) {
    m_snapshots = snapshotPlan(s);
    m_next_snapshot_s = -1.0;
    if (!m_snapshots.on())
        return std::nullopt;
    if (!std::isfinite(m_snapshots.every_h) || m_snapshots.every_h < 0)
        return QStringLiteral("Invalid lifetime settings.");
    if (!m_snapshots.resolved)
        return QStringLiteral("The I-V sweep of the snapshots (profile '%1') is missing from the "
                              "run's settings.")
            .arg(m_snapshots.profile);
    // The sweep is checked as the I-V engine checks its own, on rules of its own.
    StopFlag unused;
    DriveRules rules(unused);
    IvSweepSettings sweep;
    if (std::optional<QString> m = readIvSweep(snapshotIvlSettings(s, m_pixel_list), rules, sweep))
        return QStringLiteral("I-V snapshots (profile '%1'): %2").arg(m_snapshots.profile, *m);
    return std::nullopt;
}

QString LifeMeasurement::snapshotText(double hours) const {
    return QStringLiteral("I-V snapshot at %1 h")
        .arg(snapshotHoursText(hours, m_snapshots.every_h));
}

bool LifeMeasurement::snapshotBefore(const MessageCallback& message_callback) {
    if (!m_snapshots.on() || m_resume_origin != kNoOrigin)
        return true;
    emitTo(message_callback, snapshotText(0.0) + QStringLiteral(": before the stress begins"));
    takeSnapshot(0.0, m_pixel_list);
    if (m_stop.load())
        return false;
    emitTo(message_callback, snapshotText(0.0) + QStringLiteral(" done"));
    return true;
}

std::optional<double> LifeMeasurement::snapshotDue(double next_cycle_s) {
    if (!m_snapshots.on() || !(m_snapshots.every_h > 0) || m_active.isEmpty())
        return std::nullopt;
    const double every = m_snapshots.every_h * 3600.0;
    if (m_next_snapshot_s < 0) {
        // A new run's first is due one interval after its origin; a continued run's schedule
        // goes on from the time elapsed (those due during the interruption are not made up).
        m_next_snapshot_s = every;
        if (m_resume_origin != kNoOrigin)
            m_next_snapshot_s =
                std::max(every, std::ceil(secondsSinceOrigin() / every - 1e-9) * every);
    }
    // One due at the end of the run is the snapshot at its end; one due together with a cycle
    // comes after it.
    if (m_next_snapshot_s >= m_duration)
        return std::nullopt;
    if (m_next_snapshot_s < next_cycle_s || m_next_snapshot_s <= secondsSinceOrigin())
        return m_next_snapshot_s;
    return std::nullopt;
}

bool LifeMeasurement::snapshotDuring(double due_s, const MessageCallback& message_callback) {
    if (!(m_constant_current ? holdUntil(due_s, message_callback) : sleepUntil(due_s)))
        return false;
    const double every = m_snapshots.every_h * 3600.0;
    const double hours = secondsSinceOrigin() / 3600.0;
    // Those that fall due during this one are not stacked up after it.
    const auto scheduleNext = [&] {
        m_next_snapshot_s =
            std::max(due_s + every, std::ceil(secondsSinceOrigin() / every) * every);
    };
    const struct Next {
        std::function<void()> f;
        ~Next() { f(); }
    } next{scheduleNext};
    const QString text = snapshotText(hours);
    try {
        emitTo(message_callback, text + QStringLiteral(": the stress is interrupted"));
        takeSnapshot(hours, m_active);
        if (m_stop.load())
            return false;
        restoreStress();
        emitTo(message_callback, text + QStringLiteral(" done: the stress goes on"));
    } catch (const Failure& e) {
        if (!isLinkFailure(e))
            throw;
        // The stress is restored with the link.
        return reconnect(e, message_callback);
    }
    return true;
}

void LifeMeasurement::snapshotAtEnd(const MessageCallback& message_callback) {
    if (!m_snapshots.on() || m_stop.load())
        return;
    // The pixels that reached their "Stop At" level are swept too; those that failed are not.
    QList<int> pixels;
    for (int pixel : m_pixel_list)
        if (!m_failed_pixels.contains(pixel))
            pixels.append(pixel);
    if (pixels.isEmpty())
        return;
    const qint64 origin = m_origin_ms.load() != kNoOrigin ? m_origin_ms.load() : m_resume_origin;
    const double hours =
        origin == kNoOrigin
            ? 0.0
            : (m_clock->utcMilliseconds() - static_cast<double>(origin)) / 3600000.0;
    const QString text = snapshotText(hours);
    emitTo(message_callback, text + QStringLiteral(": the stress has ended"));
    try {
        takeSnapshot(hours, pixels);
        emitTo(message_callback, text + QStringLiteral(" done"));
    } catch (const Failure& e) {
        // The run's rows are complete: a sweep that fails after them does not fail the run.
        emitTo(message_callback, text + QStringLiteral(" failed: ") + failureText(e));
    }
}

void LifeMeasurement::takeSnapshot(double hours, const QList<int>& pixels) {
    const RulesKept kept(m_rules);
    IvSweepSettings settings;
    if (std::optional<QString> m =
            readIvSweep(snapshotIvlSettings(m_plan.record, pixels), m_rules, settings))
        throw ValueFailure(*m);
    IvSweep sweep(m_rules, m_stop, *m_clock, settings);
    SnapshotRecord record{hours, {}};
    // What was swept is delivered, also when a failure ends the snapshot.
    const auto deliver = [&] {
        if (!record.pixels.isEmpty())
            emitTo(m_snapshot_callback, record);
    };
    try {
        for (int pixel : pixels) {
            if (m_stop.load())
                break;
            sweep.setUp(pixel);
            if (m_rules.autoRange())
                m_rules.resetRangeLED(settings.start_v);
            record.pixels.append(PixelSeries{pixel, {}});
            sweep.sweep(pixel, record.pixels.last().series, {});
            if (settings.meas_light)
                luxSensorOff(pixel);
        }
    } catch (const Failure&) {
        deliver();
        throw;
    }
    deliver();
}

} // namespace lucivolt
