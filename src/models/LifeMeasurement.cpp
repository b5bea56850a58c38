/*
 * Holds pixels under constant voltage or current for a long time and measures them in cycles on a
 * fixed time grid. measurement() takes over what resumeFrom() left, checks the plan and calls
 * run() under a guard that switches the output off. run() prepares the drive, fixes the time
 * origin and loops: wait for the due time, measure a cycle through measureCycle(), hand over its
 * record. Pixels drop out through leave(), which shrinks m_active, and a lost link is waited out
 * by reconnect(). The steps share the hold voltage and the range remembered for each pixel.
 */
#include "models/LifeMeasurement.h"

#include "board/Pause.h"
#include "board/Smartboardv2.h"
#include "core/Errors.h"
#include "core/NumberText.h"
#include "models/Diagnostics.h"
#include "models/SettingsCheck.h"
#include "models/SwitchOff.h"

#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace lucivolt {

using quorbane::CallOptions;
using quorbane::Device;

namespace {
const QString kCompliance = QStringLiteral("Current compliance reached, stopping measurement");
// How often a lost link is tried again.
constexpr double kReconnectPeriod = 2.0;

// The first cycle index whose due time lies at or after `elapsed` seconds: the cycles before it
// fell due while nothing was measured and are skipped.
qint64 nextDueCycle(double elapsed, double interval) {
    // An interval of 0 means cycles without a grid; index 0 is then due at once, and the division
    // is avoided.
    if (interval <= 0 || elapsed <= 0)
        return 0;
    // With an interval of 60 s, 125 s gives 2.08 and so cycle 3, due at 180 s; exactly 120 s gives
    // cycle 2, which is still to be measured.
    return static_cast<qint64>(std::ceil(elapsed / interval));
}

} // namespace

// Decides whether run() waits for the instrument to come back or lets the failure end the run. A
// missing holder is ruled out first, so it ends the run even when it shows up during a
// reconnection.
bool isLinkFailure(const Failure& e) {
    if (dynamic_cast<const NoHolderFailure*>(&e))
        return false;
    return dynamic_cast<const SerialFailure*>(&e) || dynamic_cast<const ConnectionFailure*>(&e);
}

LifeMeasurement::LifeMeasurement(QObject* parent) : QObject(parent) {}

// Only raises the flag. The loops test it between steps and the sleeps are given it too, so the
// run ends at the next such point and measurement() returns false.
void LifeMeasurement::setStop() {
    m_stop.store(true);
}

// Applies to the next call of measurement() only, which takes the values out again. The origin is
// stored last, so a run that sees it also finds the rows and files that belong to it. An invalid
// origin makes the next run a fresh one that ignores both.
void LifeMeasurement::resumeFrom(const QDateTime& origin_utc, EarlierRows earlier_rows,
                                 QList<PixelFile> files) {
    {
        const std::lock_guard lock(m_resume_mutex);
        m_earlier_rows = std::move(earlier_rows);
        m_resume_files = std::move(files);
    }
    m_resume_origin_ms.store(origin_utc.isValid() ? origin_utc.toMSecsSinceEpoch() : kNoOrigin);
}

// Invalid until run() has finished its preparations and set the origin.
QDateTime LifeMeasurement::runOrigin() const {
    const qint64 ms = m_origin_ms.load();
    return ms == kNoOrigin ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// The order of the steps matters: the pixel list and the inversion have to be in place before
// readDriveSettings(), which counts the pixels and, for constant current, replaces the hold
// voltage by 0 V.
std::optional<QString> LifeMeasurement::updateSettings(const LifetimePlan& plan) {
    m_plan = plan;
    if (!plan.fault.isEmpty())
        return plan.fault;
    if (auto m = checkSystemSettings(plan.system))
        return m;
    m_osr = plan.system.osr_index + 1;
    m_duration = plan.durationSeconds();
    m_interval = plan.intervalSeconds();
    m_hold_v = plan.hold_v;
    m_pixel_list = plan.device.pixels;
    const double area = plan.device.pixel_area * 0.0001;
    m_inverted = plan.device.inverted;
    // "Stop at": 0 Off, 1 to 5 LT95 to LT50.
    const int stop_at = plan.stop_at;
    // Cleared first, so that a level from an earlier run does not stay in force when the plan has
    // none.
    m_stop_at.reset();
    m_rules.configure(plan.system.address.trimmed(), plan.system.current_range,
                      plan.system.lux_range, area);
    if (m_pixel_list.isEmpty())
        return QStringLiteral("No pixels selected.");
    if (auto m = checkPixelList(m_pixel_list))
        return m;
    // An interval of 0 is accepted and makes the cycles follow one another without a wait; a
    // negative one is refused.
    if (!std::isfinite(m_duration) || !std::isfinite(m_interval) || m_interval < 0 ||
        !std::isfinite(m_hold_v))
        return QStringLiteral("Invalid lifetime settings.");
    if (stop_at < 0 || stop_at > kLifetimeLevelCount)
        return QStringLiteral("Invalid lifetime settings.");
    // Setting 1 is the first entry of the table, index 0; the range test above keeps the index
    // inside it.
    if (stop_at > 0)
        m_stop_at = kLifetimeLevels[static_cast<std::size_t>(stop_at - 1)];
    if (m_inverted)
        m_hold_v *= -1;
    if (auto m = readDriveSettings(plan))
        return m;
    return readSnapshotSettings(plan.record);
}

// Returns true only for a run that came to its planned end. A stop gives false; a failure during
// the run gives false with its text in m_failure. Rejected settings throw instead, before the
// switch-off guard exists.
bool LifeMeasurement::measurement(const LifetimePlan& plan, const MessageCallback& message_callback,
                                  const CycleCallback& cycle_callback, const NextCallback&,
                                  const HeaderCallback& header_callback,
                                  const SnapshotCallback& snapshot_callback) {
    // Taking the value also clears it, so a later run does not continue this one by accident.
    const qint64 resume_origin = m_resume_origin_ms.exchange(kNoOrigin);
    EarlierRows earlier_rows;
    {
        // The lock covers only the hand-over; the function that reads the earlier rows is called
        // later without it.
        const std::lock_guard lock(m_resume_mutex);
        earlier_rows = std::exchange(m_earlier_rows, {});
        m_continued_files = std::exchange(m_resume_files, {});
    }
    m_origin_ms.store(kNoOrigin);
    m_failure.clear();
    if (auto m = updateSettings(plan))
        throw ValueFailure(*m);
    m_resume_origin = resume_origin;
    m_rules.resetOutputState();
    // The run that a continuation takes up was interrupted with its output on: its switch-off
    // is owed, and tried for the whole window, even if this run never gets to switch it on.
    if (resume_origin != kNoOrigin)
        m_rules.assumeOutputOn();
    const ClockScope clock(*m_clock);
    // Every way out of the run passes this guard, which switches off once.
    SwitchOffGuard off(m_rules, message_callback);
    m_snapshot_callback = snapshot_callback;
    // Drops the stored callback on every way out, exceptions included. Locals are destroyed in
    // reverse order, so this happens before the guard's destructor, and the guard in turn goes
    // before the clock scope.
    const struct Forget {
        SnapshotCallback& callback;
        ~Forget() { callback = {}; }
    } forget{m_snapshot_callback};
    try {
        const bool complete =
            run(message_callback, cycle_callback, header_callback,
                resume_origin != kNoOrigin ? std::move(earlier_rows) : EarlierRows());
        if (complete)
            snapshotAtEnd(message_callback);
        // Ended because the last pixel went out in compliance: this is a failure to be named,
        // unlike a stop by the user, which leaves the text empty here.
        if (!complete && m_left_in_compliance && m_active.isEmpty())
            m_failure = m_pixel_list.size() == 1
                            ? QStringLiteral("Current compliance reached")
                            : QStringLiteral("every pixel reached current compliance");
        off.atEnd();
        return complete;
    } catch (const NoHolderFailure& e) {
        // This handler has to stand before the general one, since the first that matches is taken.
        m_failure = e.message();
        off.afterFailure(e.message());
    } catch (const Failure& e) {
        m_failure = failureText(e);
        off.afterFailure(e, "Lifetime measurement");
    }
    return false;
}

// Wall-clock time since the origin, meaningful only once run() has set it. A continued run keeps
// its first origin, so the interruption counts as elapsed time.
double LifeMeasurement::secondsSinceOrigin() const {
    return (m_clock->utcMilliseconds() - static_cast<double>(m_origin_ms.load())) / 1000.0;
}

bool LifeMeasurement::sleepFor(double seconds) {
    return m_clock->sleepFor(seconds, &m_stop);
}

// A due time already past causes no sleep. False means a stop, whether it came during the sleep or
// before the call.
bool LifeMeasurement::sleepUntil(double due_s) {
    // The due time is on the wall clock; the sleep itself runs on the monotonic one, so it is
    // measured again after every wake-up.
    for (double remaining = due_s - secondsSinceOrigin(); remaining > 0;
         remaining = due_s - secondsSinceOrigin())
        if (!sleepFor(remaining))
            return false;
    return !m_stop.load();
}

// Prepares the drive, then measures cycle after cycle. Failures other than a lost link during a
// cycle pass through to measurement().
bool LifeMeasurement::run(const MessageCallback& message_callback,
                          const CycleCallback& cycle_callback,
                          const HeaderCallback& header_callback, const EarlierRows& earlier_rows) {
    m_failed_pixels.clear();
    if (!snapshotBefore(message_callback))
        return false;
    initialiseDevice();
    m_active = m_pixel_list;
    m_range.clear();
    m_lifetime.clear();
    m_left_in_compliance = false;
    // A continued run: its cycle numbers go on from the cycles already in its files.
    const LifetimeAnalysis earlier = earlier_rows ? earlier_rows() : LifetimeAnalysis();
    int cycles_before = 0;
    // The longest history counts, because a pixel that left early has fewer rows: with 40 and 55
    // rows the next cycle is number 56.
    for (int pixel : m_pixel_list)
        if (const PixelLifetime* life = earlier.pixel(pixel))
            cycles_before = std::max(cycles_before, static_cast<int>(life->rowCount()));
    if (m_stop_at && earlier_rows) {
        // A continued run: the rule counts from the run's first row, and a pixel that had
        // reached its level before the interruption stays out.
        for (int pixel : m_pixel_list) {
            if (const PixelLifetime* life = earlier.pixel(pixel)) {
                // The whole earlier history is taken over, so rows added later are judged together
                // with it.
                m_lifetime.insert(pixel, *life);
                if (life->reached(*m_stop_at))
                    leave(pixel, Leaving::StopRule, message_callback);
            }
        }
        // Every pixel had reached it: the run is complete.
        if (m_active.isEmpty())
            return true;
    }
    for (int pixel : m_pixel_list)
        m_range.insert(pixel, m_rules.rangeIndex());

    // A single pixel stays switched on with its light sensor for the whole run. With several,
    // measureCycle() switches them so that each is measured alone.
    const bool single = m_pixel_list.size() == 1;
    if (single)
        pixelOn(m_pixel_list.first());
    // Needs the pixel switched on, as the search reads its current. Looking at the first pixel is
    // enough: readDriveSettings() accepts constant current for exactly one.
    if (m_constant_current && !m_active.isEmpty() &&
        !findHoldVoltage(m_pixel_list.first(), earlier.pixel(m_pixel_list.first()),
                         message_callback))
        return false;
    // Comes after the search for the hold voltage, because the start range is found at that
    // voltage.
    if (m_rules.autoRange())
        for (int pixel : m_pixel_list)
            if (!m_stop.load())
                findStartRange(pixel, message_callback);
    // The start range reads more finely: the voltage is corrected on it.
    if (m_constant_current && m_rules.autoRange() && !m_active.isEmpty() && !m_stop.load())
        regulate(m_pixel_list.first(), message_callback);
    if (m_active.isEmpty() || m_stop.load())
        return false;

    const bool resumed = m_resume_origin != kNoOrigin;
    // A fresh run starts counting only now, so set-up, voltage search and range search take
    // nothing from its duration.
    m_origin_ms.store(resumed ? m_resume_origin : static_cast<qint64>(m_clock->utcMilliseconds()));
    // Sent after the origin is stored, since runOrigin() reads it, and before the first record.
    emitTo(header_callback, LifetimeRunHeader{m_plan, runOrigin(), resumed,
                                              resumed ? m_continued_files : QList<PixelFile>()});
    // A run continued 1500 s after its origin with an interval of 600 s goes on at cycle 3, due at
    // 1800 s.
    qint64 due_cycle = resumed ? nextDueCycle(secondsSinceOrigin(), m_interval) : 0;
    int cycle = cycles_before;
    for (;;) {
        // Worked out from the index instead of added up, so the time a cycle takes does not shift
        // the later ones.
        const double next_due = static_cast<double>(due_cycle) * m_interval;
        // An I-V snapshot that falls due before the next cycle comes first; the cycles that fall
        // due during it are skipped, and the grid goes on.
        if (const std::optional<double> snapshot = snapshotDue(next_due)) {
            if (!snapshotDuring(*snapshot, message_callback))
                return false;
            // The larger value keeps the index from going back. With cycle 4 next, an interval of
            // 600 s and a snapshot ending at 2500 s, it moves on to cycle 5 at 3000 s.
            due_cycle = std::max(due_cycle, nextDueCycle(secondsSinceOrigin(), m_interval));
            continue;
        }
        // The run lasts its whole duration, also after its last cycle.
        if (next_due >= m_duration)
            return sleepUntil(m_duration);
        // In constant current the wait itself is used to correct the voltage.
        if (!(m_constant_current ? holdUntil(next_due, message_callback) : sleepUntil(next_due)))
            return false;
        const double elapsed = secondsSinceOrigin();
        // The wait may end late; a cycle that would start after the end is not measured, and the
        // run counts as complete.
        if (elapsed >= m_duration)
            return true;
        // Declared outside the try block so that the rows measured before a failure can still be
        // handed over.
        CycleRecord record;
        try {
            if (!single) {
                ++cycle;
                emitTo(message_callback, QStringLiteral("Measurement cycle %1").arg(cycle));
            }
            measureCycle(elapsed, record, message_callback);
        } catch (const Failure& e) {
            if (!isLinkFailure(e))
                throw;
            // What the cycle measured before the link went is kept.
            if (!record.isEmpty())
                emitTo(cycle_callback, record);
            if (!reconnect(e, message_callback))
                return false;
            // The cycles that fell due while the link was down are skipped; the tab says so.
            const qint64 next = nextDueCycle(secondsSinceOrigin(), m_interval);
            // With an empty record the current cycle was missed as well; otherwise the missed ones
            // begin with the one after it.
            noteMissedCycles(record.isEmpty() ? due_cycle : due_cycle + 1, next, message_callback);
            due_cycle = next;
            continue;
        }
        if (!record.isEmpty())
            emitTo(cycle_callback, record);
        // Tested after the record is sent, so the rows of a cycle cut short by a stop are kept.
        if (m_stop.load())
            return false;
        if (m_active.isEmpty())
            return !m_left_in_compliance;
        ++due_cycle;
    }
}

// Measures each active pixel once. With several, they are all switched off, lit one at a time and
// switched on together again. The rows share one time, taken before the cycle, although the pixels
// are read in sequence.
void LifeMeasurement::measureCycle(double elapsed, CycleRecord& record,
                                   const MessageCallback& message_callback) {
    const bool single = m_pixel_list.size() == 1;
    if (!single)
        toggleAllPixels(false);
    // Runs over a copy, because leave() removes pixels from m_active during the loop.
    for (int pixel : QList<int>(m_active)) {
        // The pins may stay off here: run() sees the same flag and ends.
        if (m_stop.load())
            return;
        if (!single)
            pixelOn(pixel);
        selectRange(pixel);
        // Constant current: the row is measured once the current is on target.
        if (m_constant_current && !regulate(pixel, message_callback))
            continue;
        const Point p = measureIVL(luxMap(pixel).lux_sensor);
        // Exists only in constant current. The measured point then serves as a further reading for
        // the next voltage correction.
        if (m_regulator)
            // The point is in the user's sign, which is the forward one.
            m_regulator->note({p[Quantity::Voltage], p[Quantity::Current]});
        // Chooses the range for this pixel's next reading, which is why it follows the
        // measurement. A point that ends in compliance here is not recorded.
        const bool compliance = m_rules.autoRange() && m_rules.autoRangeLED(p[Quantity::Current]);
        m_range[pixel] = m_rules.rangeIndex();
        if (compliance) {
            leave(pixel, Leaving::Compliance, message_callback);
            continue;
        }
        record.append(CyclePoint{pixel, elapsed, p});
        if (!single)
            luxSensorOff(pixel);
        if (m_stop_at) {
            // Creates an empty history at a pixel's first row; a continued run finds the earlier
            // one that run() put in.
            PixelLifetime& life = m_lifetime[pixel];
            life.addRow(elapsed, p[Quantity::Luminance]);
            if (life.reached(*m_stop_at))
                leave(pixel, Leaving::StopRule, message_callback);
        }
    }
    // Acts on m_active, so pixels that left during this cycle stay off.
    if (!single)
        toggleAllPixels(true);
}

// Finds the pixel's range at the hold voltage and remembers it. With several pixels it is switched
// off again afterwards, so that the next one is examined alone.
bool LifeMeasurement::findStartRange(int pixel, const MessageCallback& message_callback) {
    const bool single = m_pixel_list.size() == 1;
    if (!single)
        pixelOn(pixel);
    const bool compliance = m_rules.resetRangeLED(m_hold_v);
    m_range[pixel] = m_rules.rangeIndex();
    if (compliance) {
        leave(pixel, Leaving::Compliance, message_callback);
        return false;
    }
    if (!single) {
        luxSensorOff(pixel);
        auto dev = m_rules.openLink();
        Smartboardv2::Pixel(*dev, pixel, false);
    }
    return true;
}

// Gives each pixel back the range it last used, since their currents can differ. Nothing is sent
// when that range is already selected.
void LifeMeasurement::selectRange(int pixel) {
    const int r = m_range.value(pixel, m_rules.rangeIndex());
    if (!m_rules.autoRange() || r == m_rules.rangeIndex())
        return;
    auto dev = m_rules.openLink();
    // The compliance state is driven on the largest range.
    m_rules.setRange(*dev, std::max(r, ranges::kLargest));
    m_rules.setRangeIndex(r);
}

// Takes a pixel out of the run and tells the user why. The caller has to stop working with the
// pixel and check whether m_active has become empty; ending the run is not done here.
void LifeMeasurement::leave(int pixel, Leaving why, const MessageCallback& message_callback) {
    m_active.removeOne(pixel);
    // Reaching the stop level is a planned end, so it does not count as a failed pixel.
    if (why != Leaving::StopRule)
        m_failed_pixels.append(pixel);
    if (why == Leaving::Compliance) {
        m_left_in_compliance = true;
        // A run of one pixel ends with it, as it always has.
        emitTo(message_callback,
               m_pixel_list.size() == 1
                   ? kCompliance
                   : QStringLiteral("Pixel %1: current compliance reached; it leaves the run.")
                         .arg(pixel));
    } else if (why == Leaving::VoltageLimit) {
        // The hold voltage is negative on an inverted device, so its size is shown, rounded to
        // millivolts: -7.49996 V reads as 7.5 V.
        emitTo(message_callback,
               QStringLiteral("Pixel %1: voltage limit reached at %2 V; it leaves the run.")
                   .arg(pixel)
                   .arg(numberText(std::round(std::abs(m_hold_v) * 1000.0) / 1000.0)));
    } else {
        // Reading the level requires m_stop_at to be set; the stop rule is applied only where that
        // has been tested.
        emitTo(message_callback, QStringLiteral("Pixel %1 reached %2; it leaves the run.")
                                     .arg(pixel)
                                     .arg(levelName(*m_stop_at)));
    }
    if (m_pixel_list.size() > 1) {
        // Its pin stays off from now on (the others are switched on between cycles).
        luxSensorOff(pixel);
        try {
            auto dev = m_rules.openLink();
            Smartboardv2::Pixel(*dev, pixel, false);
        } catch (const ConnectionFailure&) {
            // The next cycle switches every pin off before it measures.
        }
    }
    if (m_active.isEmpty() && why == Leaving::StopRule)
        emitTo(message_callback, QStringLiteral("Every pixel has left the run."));
}

// Tries to restore the drive until it works, a stop comes (false) or the window is over, when the
// latest failure is thrown on and ends the run.
bool LifeMeasurement::reconnect(const Failure& lost, const MessageCallback& message_callback) {
    reportLinkLost("Lifetime measurement", lost);
    QString text = lost.message();
    // The text is put into a sentence with its own full stop.
    if (text.endsWith(u'.'))
        text.chop(1);
    emitTo(message_callback,
           QStringLiteral("Instrument connection lost: %1. Reconnecting.").arg(text));
    const auto since = m_clock->now();
    const auto seconds = [&] { return m_clock->secondsSince(since); };
    const double window = m_reconnect_window.load();
    for (;;) {
        if (m_stop.load())
            return false;
        try {
            // The pixels are stressed again at once, as they were before the outage.
            restoreStress();
            break;
        } catch (const Failure& e) {
            if (!isLinkFailure(e))
                throw;
            // Tested after a failed attempt, so at least one is made even with a window of 0.
            if (seconds() >= window) {
                emitTo(message_callback,
                       QStringLiteral("Instrument connection not restored within %1 s.")
                           .arg(QString::number(std::round(window))));
                throw;
            }
        }
        // The last wait is cut to what remains of the window. If attempts took no time, a window
        // of 5 s would give tries at 0, 2, 4 and 5 s.
        if (!sleepFor(std::min(kReconnectPeriod, window - seconds())))
            return false;
    }
    emitTo(message_callback, QStringLiteral("Instrument connection restored after %1 s")
                                 .arg(QString::number(std::round(seconds()))));
    return true;
}

// Reports the cycles from `first` up to but not including `end`. Without an interval there is no
// grid and so nothing to miss.
void LifeMeasurement::noteMissedCycles(qint64 first, qint64 end,
                                       const MessageCallback& message_callback) const {
    if (m_interval <= 0)
        return;
    // Only cycles that lay within the run's duration were due.
    end = std::min(end, static_cast<qint64>(std::ceil(m_duration / m_interval)));
    if (end <= first)
        return;
    // Index 3 with an interval of 600 s is shown as 30.0.
    const auto minutes = [this](qint64 k) {
        return QString::number(static_cast<double>(k) * m_interval / 60.0, 'f', 1);
    };
    emitTo(
        message_callback,
        end - first == 1
            ? QStringLiteral("Cycle at %1 min missed: no instrument connection").arg(minutes(first))
            : QStringLiteral("%1 cycles at %2 to %3 min missed: no instrument connection")
                  .arg(end - first)
                  .arg(minutes(first), minutes(end - 1)));
}

// Sends the whole set-up again instead of relying on what the instrument kept. Only pixels still
// in the run are switched on.
void LifeMeasurement::restoreStress() {
    initialiseDevice();
    if (m_pixel_list.size() == 1) {
        pixelOn(m_pixel_list.first());
    } else {
        auto dev = m_rules.openLink();
        // Turned into a link failure so that reconnect() counts this attempt as failed and tries
        // again.
        if (!Smartboardv2::PixelMultiple(*dev, m_active, true))
            throw SerialFailure(QStringLiteral("Error communicating with system."));
    }
}

// The output is enabled last, with range, sampling and voltage in place and the holder confirmed.
// In constant current the voltage is 0 V at the start of a run, but the latest corrected value
// after a reconnection.
void LifeMeasurement::initialiseDevice() {
    auto dev = m_rules.openLink();
    m_rules.setRange(*dev, m_rules.rangeIndex());
    sendSetting(*dev, {"smu1", "set", "osr", m_osr}, kSettingPause);
    sendSetting(*dev, {"smu1", "set", "voltage", m_hold_v}, kSettingPause);
    m_rules.requireHolder(*dev);
    m_rules.enableOutput(*dev, 1.0);
}

// Begins with a board reset, so it is meant for one pixel at a time; run() and measureCycle()
// switch several on together in another way. The light sensor is prepared every time, because each
// row of a lifetime run contains light.
void LifeMeasurement::pixelOn(int pixel) {
    auto dev = m_rules.openLink();
    Smartboardv2::Initialise(*dev);
    Smartboardv2::LuxSensor(*dev, false);
    Smartboardv2::Pixel(*dev, pixel, true);
    const LuxMap m = luxMap(pixel);
    Smartboardv2::initLuxPixel(*dev, m.channel, m.lux_sensor,
                               luxRange(m_rules.luxRangeIndex()).resolution);
}

// A failure is returned, not thrown, so a row already recorded or a pixel's departure is not upset
// by it. A link that is really lost shows at the next call that does throw.
bool LifeMeasurement::luxSensorOff(int pixel) {
    try {
        auto dev = m_rules.openLink();
        Smartboardv2::luxEnable(*dev, luxMap(pixel).lux_sensor, false);
        return true;
    } catch (const SerialFailure&) {
        return false;
    } catch (const ConnectionFailure&) {
        return false;
    }
}

// A serial failure only gives false, while a ConnectionFailure passes on to the caller.
bool LifeMeasurement::toggleAllPixels(bool enable) {
    try {
        auto dev = m_rules.openLink();
        return Smartboardv2::PixelMultiple(*dev, m_active, enable);
    } catch (const SerialFailure&) {
        return false;
    }
}

// Drives at the hold voltage, waits the delay that belongs to the light range, then reads the
// light, so that the sensor has had time at this drive level. The inner block gives up the link
// before the values are worked out.
Point LifeMeasurement::measureIVL(int lux_sensor) {
    Reading drive;
    double lux = 0, white = 0;
    {
        auto dev = m_rules.openLink();
        drive = m_rules.driveAndRead(*dev, m_hold_v);
        pause(luxRange(m_rules.luxRangeIndex()).delay);
        m_rules.readLight(*dev, lux_sensor, &lux, &white);
    }
    Point p;
    // Turned back to the user's sign: an inverted pixel held at -5 V is recorded with 5 V.
    p[Quantity::Voltage] = m_inverted ? -drive.voltage : drive.voltage;
    p[Quantity::Current] = m_inverted ? -drive.current : drive.current;
    p[Quantity::Illuminance] = lux;
    p[Quantity::Luminance] = luminance(lux, m_rules.pixelArea());
    p[Quantity::WhiteCount] = white;
    m_rules.calculateEfficiency(p);
    return p;
}

} // namespace lucivolt
