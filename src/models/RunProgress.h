#pragma once

#include "core/RunPlan.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace lucivolt {

// What a progress bar and a progress line show: the share done (0 to 1) and a short text.
struct ProgressFigures {
    double fraction = 0;
    QString text;
};

// How a run ended: it did all it was set to do, the user stopped it, or it failed.
enum class RunEnd { Completed, Stopped, Failed };

// The message-area line that ends a run: "Measurement finished", "Measurement stopped" (with
// `kept`, what was kept, after a semicolon when given) or "Measurement failed: {why}" (its
// trailing full stop dropped; "an unknown failure" when no reason is known).
QString runEndMessage(RunEnd end, const QString& why = {}, const QString& kept = {});

// Progress of an I-V run from the points it reports: points done of all points, and the time
// left from the pace measured so far (the mean time per point since the run started, range
// searches and pixel changes included).
class IvlProgress {
public:
    // All points of a run with these settings: every pixel's forward sweep, and the return sweep
    // when hysteresis is on. 0 when the engine would refuse the plan.
    static qsizetype totalPoints(const IvlPlan& plan);
    // The points of one pixel's sweep (forward, and back with hysteresis); 0 as above.
    static qsizetype pointsPerPixel(const IvlPlan& plan);

    explicit IvlProgress(qsizetype total_points = 0) : m_total(total_points) {}
    // One point measured, `elapsed_s` seconds after the run started.
    void pointDone(double elapsed_s);
    qsizetype done() const { return m_done; }
    qsizetype total() const { return m_total; }
    // The time left at the measured pace; no value before the first point.
    std::optional<double> secondsLeft() const;
    // "12 of 40 points, 1 min 20 s left" ("12 of 40 points" before a pace is known).
    ProgressFigures figures() const;
    // The progress line once the run has ended: "Stopped at 12 of 40 points", "Failed at 12 of
    // 40 points", "40 of 40 points, finished".
    ProgressFigures endFigures(RunEnd end) const;

private:
    qsizetype m_total = 0;
    qsizetype m_done = 0;
    double m_last_s = 0;
};

// Progress of a lifetime run: hours elapsed of the duration, by the wall clock since the run's
// origin (a continued run counts from its first start), and the end time of day.
class LifetimeProgress {
public:
    LifetimeProgress() = default;
    LifetimeProgress(const QDateTime& origin_utc, double duration_s)
        : m_origin(origin_utc), m_duration_s(duration_s) {}
    void setOrigin(const QDateTime& origin_utc) { m_origin = origin_utc; }
    bool hasOrigin() const { return m_origin.isValid(); }
    QDateTime endUtc() const;
    // "3.2 h of 24 h, ends at 14:05" (the end in local time; with its date when it is not on
    // the day of `now`).
    ProgressFigures figures(const QDateTime& now) const;
    // The progress line once the run has ended at `now`: "Stopped at 0.1 h of 24 h", "Failed
    // at 0.1 h of 24 h", "Every pixel has left the run at 0.1 h" (completed before its
    // duration) or "Finished: 24 h". It no longer counts towards an end time.
    ProgressFigures endFigures(RunEnd end, const QDateTime& now) const;

private:
    QDateTime m_origin;
    double m_duration_s = 0;
};

// "1 h 05 min", "4 min 10 s", "12 s".
QString durationText(double seconds);

} // namespace lucivolt
