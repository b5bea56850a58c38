#pragma once

#include "core/Clock.h"
#include "core/Measure.h"
#include "core/RunPlan.h"
#include "core/SnapshotPlan.h"
#include "models/Callbacks.h"
#include "models/CurrentRegulation.h"
#include "models/DriveRules.h"

#include "analysis/LifetimeAnalysis.h"
#include "analysis/PixelLifetime.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <atomic>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

namespace lucivolt {

class Failure;

// A failure of the link itself (it cannot be opened, it broke, no reply came in time), which a
// lifetime run rides through; not a missing holder, an open lid or a malformed reply.
bool isLinkFailure(const Failure& e);

// The lifetime engine: holds the selected pixels at a fixed voltage on "smu1" and measures each
// of them once per interval, on a fixed time grid from the run's origin.
//
// With "Constant Current" (one pixel only: the board drives the selected pixels in parallel from
// one output) it holds a current instead, regulating the voltage in software: before the first
// cycle it finds the voltage that gives the hold current ("Start Luminance": first the current
// that gives that luminance); at every cycle, and at least every 5 s between cycles, it corrects
// the voltage by the secant through the last two readings until the current is within 0.5 % of
// its target. Correction readings are no rows; a row is measured after its correction. A pixel
// whose voltage would pass the voltage limit leaves the run.
//
// The time base is the wall clock (UTC): a row's time is the seconds since the origin, cycle k
// falls due at origin + k * interval and the run ends at origin + duration. A fresh run takes the
// start of its cycle loop as its origin; a resumed run (resumeFrom) keeps the origin it began
// with, so that an interruption shows as a gap in the times.
//
// Under "Autorange" each pixel keeps its own current range; the range is set before a pixel is
// measured when it differs from the one in force. A pixel leaves the run (its rows stop, a
// message names it) when it reaches compliance on the largest range or the "Stop at" level; the
// run ends when every pixel has left. A lost link during the cycles does not end the run: the
// engine tries to reopen it every 2 s for up to the reconnect window, repeats the set-up, switches
// the pixels on again at once and goes on on the same time grid, skipping (and reporting) the
// cycles that fell due meanwhile.
//
// With "I-V Before and After" (either drive) the engine sweeps every pixel with the I-V sweep
// kept in the run's settings (section SNAPSHOT): before the stress begins, every "I-V Every"
// hours while it goes on (the stress is interrupted for the sweep and restored after it; the time
// base and the cycle grid go on), and once the run has reached its end (its duration, or every
// pixel its "Stop At" level), before the switch-off. A run that is stopped or fails takes no
// snapshot at its end; a continued run takes none before it begins.
//
// measurement() runs on a worker thread; setStop() may be called from any thread.
class LifeMeasurement : public QObject {
    Q_OBJECT
public:
    explicit LifeMeasurement(QObject* parent = nullptr);

    // Runs one measurement; true when it reached its duration, false when it ended early.
    // - No pixel selected (or another unusable setting): ValueFailure before any traffic.
    // - cycle_callback receives one CycleRecord per completed cycle (the pixels still in the
    //   run, each point with its pixel's number).
    // - next_callback is accepted and never used.
    // - A failure during the set-up (a link that cannot be opened or breaks, no reply in time),
    //   a malformed reply, the lid open or a missing device holder ends the run with false: its
    //   text once through message_callback, then the switch-off, then whether the output is off.
    //   Records of completed cycles have already been delivered. A lost link during the cycles
    //   ends it so only when it cannot be reopened within the reconnect window.
    // - A run whose pixels all reached the "Stop at" level counts as complete (true).
    // - header_callback receives the run's header (settings, origin) once, before the first
    //   CycleRecord.
    // - rules().outputMayBeOn() tells afterwards whether the output may have been left on.
    // - snapshot_callback receives each I-V snapshot once its pixels are swept (what a failure
    //   or a stop left of it included).
    bool measurement(const LifetimePlan& plan, const MessageCallback& message_callback,
                     const CycleCallback& cycle_callback, const NextCallback& next_callback = {},
                     const HeaderCallback& header_callback = {},
                     const SnapshotCallback& snapshot_callback = {});

    // Asks the run to stop at its next test of the flag; from any thread, also before the run
    // has begun. The flag stays set until the next run is requested (clearStop).
    void setStop();
    // Clears the stop flag: called when a run is requested (measurementWorker), not by the run
    // itself, so that a stop asked for between the request and the start is honoured.
    void clearStop() { m_stop.store(false); }
    // The clock of the run: its grid, origin and rows' times, its reconnect pauses and window,
    // and its pauses (the real one unless set). It must outlive the runs that use it.
    void setClock(Clock& clock) { m_clock = &clock; }
    const LifetimePlan& plan() const { return m_plan; }
    // Why the latest run ended early, when a failure ended it (the lost link, the lid, every
    // pixel in compliance); empty after a completed or stopped run. Read once the run is over.
    const QString& failure() const { return m_failure; }

    // The next measurement() continues a run that began at origin_utc: cycles already due are
    // skipped (not made up), the next one due is measured, and the run ends at origin_utc plus
    // the duration. Consumed by that run; every other run is a fresh one. `earlier_rows` gives
    // the figures of the rows measured before the interruption (read from the run's data files
    // by the caller); it is called on the run's thread as the run starts, so that "Stop at"
    // counts from the run's first row and pixels that had reached it stay out.
    // `files` are the run's data files, which the run's header passes on.
    using EarlierRows = std::function<LifetimeAnalysis()>;
    void resumeFrom(const QDateTime& origin_utc, EarlierRows earlier_rows = {},
                    QList<PixelFile> files = {});
    // The origin of the present (or latest) run; invalid until its cycle loop begins. Set before
    // the first CycleRecord is delivered; readable from any thread.
    QDateTime runOrigin() const;

    // How long a lost link is tried again before the run ends (seconds; 15 min unless set).
    void setReconnectWindow(double seconds) { m_reconnect_window.store(seconds); }
    double reconnectWindow() const { return m_reconnect_window.load(); }

    // Steps of a run (public for tests).
    // Takes and checks the plan; a message text when it is rejected (a plan whose record could
    // not be read is, with the reader's message). A record given here is read into its plan.
    std::optional<QString> updateSettings(const LifetimePlan& plan);
    void initialiseDevice();
    void pixelOn(int pixel);
    bool luxSensorOff(int pixel);
    bool toggleAllPixels(bool enable);
    Point measureIVL(int lux_sensor);

    const DriveRules& rules() const { return m_rules; }
    DriveRules& rules() { return m_rules; }
    double duration() const { return m_duration; }
    double interval() const { return m_interval; }
    // Constant current: the current held (A, forward; after "Start Luminance" the one found
    // there) and the readings taken to hold it, data rows not counted. Read once the run is over.
    bool constantCurrent() const { return m_constant_current; }
    double holdCurrent() const { return m_hold_i; }
    qint64 regulationReadings() const { return m_regulation_readings; }

private:
    // Why a pixel leaves the run.
    enum class Leaving { Compliance, StopRule, VoltageLimit };

    bool run(const MessageCallback& message_callback, const CycleCallback& cycle_callback,
             const HeaderCallback& header_callback, const EarlierRows& earlier_rows);
    // Measures every pixel still in the run once; the points measured go into `record`.
    void measureCycle(double elapsed, CycleRecord& record, const MessageCallback& message_callback);
    // Searches a pixel's starting range ("Autorange"); false when it left in compliance.
    bool findStartRange(int pixel, const MessageCallback& message_callback);
    // Sets the pixel's own range when another one is in force ("Autorange").
    void selectRange(int pixel);
    void leave(int pixel, Leaving why, const MessageCallback& message_callback);
    // Reopens a lost link and repeats the set-up. False when a stop came first; rethrows the
    // last failure when the reconnect window passed.
    bool reconnect(const Failure& lost, const MessageCallback& message_callback);
    // Reports the cycles first to end - 1 (those within the duration) as missed for want of a
    // link: "Cycle at 2.0 min missed: no instrument connection".
    void noteMissedCycles(qint64 first, qint64 end, const MessageCallback& message_callback) const;
    // Sleeps until the wall-clock time `due_s` after the origin; false when a stop came first.
    bool sleepUntil(double due_s);
    // Sleeps `seconds` on the monotonic clock; false when a stop came first.
    bool sleepFor(double seconds);
    double secondsSinceOrigin() const;

    // Constant current. Reads the drive settings; a message when they cannot be run.
    std::optional<QString> readDriveSettings(const LifetimePlan& plan);
    // Before the first cycle: finds the voltage that gives the hold current (with "Start
    // Luminance", first the current that gives that luminance), from 0 V or, for a continued
    // run, from the last voltage it recorded. False when the pixel left (limit or compliance).
    bool findHoldVoltage(int pixel, const PixelLifetime* earlier,
                         const MessageCallback& message_callback);
    // Corrects the voltage until the current is on target (at most kMaxCorrections readings).
    // False when the pixel left (limit or compliance).
    bool regulate(int pixel, const MessageCallback& message_callback,
                  int max_readings = kMaxCorrections);
    // "Start Luminance": ramps the voltage up in small steps until the luminance reaches it, and
    // takes the current there as the hold current. False when the pixel left.
    bool rampToLuminance(int pixel, const MessageCallback& message_callback);
    // Waits for the due time `due_s`, correcting the current at least every kCorrectionPeriod;
    // false when a stop came first.
    bool holdUntil(double due_s, const MessageCallback& message_callback);
    // One drive-and-read at the present hold voltage, counted as a regulation reading; forward
    // values, no value on compliance.
    std::optional<RegulationReading> regulationReading(quorbane::Device& dev);
    // Switches the stress on again after the set-up was lost (a reconnection) or left (an I-V
    // snapshot): the set-up at the hold voltage, then one pixel on, or several driven together
    // until the next cycle.
    void restoreStress();

    // I-V snapshots (LifeSnapshots.cpp). Reads and checks their settings; a message when they
    // cannot be run.
    std::optional<QString> readSnapshotSettings(const SettingDict& s);
    // Before the stress of a new run begins. False when a stop came first.
    bool snapshotBefore(const MessageCallback& message_callback);
    // The time (s since the origin) of the next snapshot between cycles when it falls due before
    // the next cycle (due at `next_cycle_s`) and before the end of the run.
    std::optional<double> snapshotDue(double next_cycle_s);
    // Waits for the snapshot due at `due_s`, takes it and restores the stress; a lost link is
    // ridden through as in a cycle. False when the run is to end (a stop, no link again).
    bool snapshotDuring(double due_s, const MessageCallback& message_callback);
    // Once the run has reached its end. A failure of the sweep is reported and leaves the run
    // complete.
    void snapshotAtEnd(const MessageCallback& message_callback);
    // Sweeps `pixels` with the snapshot's sweep and delivers the snapshot.
    void takeSnapshot(double hours, const QList<int>& pixels);
    // "I-V snapshot at 12.0 h".
    QString snapshotText(double hours) const;
    // The forward sense of the instrument's values: -1 for an inverted device.
    double forwardSign() const { return m_inverted ? -1.0 : 1.0; }

    static constexpr qint64 kNoOrigin = std::numeric_limits<qint64>::min();

    // Wakes a sleeping run at once when it is set.
    StopFlag m_stop;
    Clock* m_clock = &steadyClock();
    std::atomic<double> m_reconnect_window{15 * 60.0};
    // Milliseconds since the epoch, or kNoOrigin.
    std::atomic<qint64> m_resume_origin_ms{kNoOrigin};
    std::atomic<qint64> m_origin_ms{kNoOrigin};
    // The origin this run resumes from (taken from m_resume_origin_ms at its start).
    qint64 m_resume_origin = kNoOrigin;
    std::mutex m_resume_mutex;
    EarlierRows m_earlier_rows;         // guarded by m_resume_mutex until the run takes it
    QList<PixelFile> m_resume_files;    // likewise
    QList<PixelFile> m_continued_files; // the present run's, when it continues one
    DriveRules m_rules{m_stop};
    LifetimePlan m_plan;
    double m_duration = 0;
    double m_interval = 0;
    double m_hold_v = 0;
    QList<int> m_pixel_list;
    bool m_inverted = false;
    int m_osr = 1;
    std::optional<LifetimeLevel> m_stop_at;
    // Constant current: the target (A, forward), "Start Luminance" (cd/m^2, 0 off) and the
    // voltage limit (V, forward).
    bool m_constant_current = false;
    double m_hold_i = 0;
    double m_start_luminance = 0;
    double m_voltage_limit = 0;
    std::optional<CurrentRegulator> m_regulator;
    qint64 m_regulation_readings = 0;
    // I-V snapshots: their plan, the next one due between cycles (s since the origin; negative
    // until scheduled) and where they go during a run.
    SnapshotPlan m_snapshots;
    double m_next_snapshot_s = -1.0;
    SnapshotCallback m_snapshot_callback;

    // State of one run: the pixels still in it, each one's range, their lifetime figures.
    QList<int> m_active;
    QHash<int, int> m_range;
    QHash<int, PixelLifetime> m_lifetime;
    // The pixels that left in compliance or at the voltage limit: no snapshot sweeps them.
    QList<int> m_failed_pixels;
    bool m_left_in_compliance = false;
    QString m_failure;
};

} // namespace lucivolt
