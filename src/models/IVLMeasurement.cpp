/*
 * Sweeps the selected pixels one after another and collects a series for each. measurement()
 * checks the plan, then for each pixel sets up board and output, finds a start range when ranging
 * is automatic, sweeps, and switches the output off before going on. The steps are passed to a
 * short-lived IvSweep that refers to this object's rules, stop flag, clock and settings, so
 * updateSettings() has to succeed before they are called.
 */
#include "models/IVLMeasurement.h"

#include "core/Errors.h"
#include "models/SwitchOff.h"

namespace lucivolt {

using quorbane::CallOptions;
using quorbane::Device;

namespace {
const QString kCompliance = QStringLiteral("Current compliance reached.");
} // namespace

IVLMeasurement::IVLMeasurement(QObject* parent) : QObject(parent) {}

std::optional<QString> IVLMeasurement::updateSettings(const IvlPlan& plan) {
    m_plan = plan;
    return readIvSweep(plan, m_rules, m_sweep);
}

IvlResult IVLMeasurement::measurement(const IvlPlan& plan, const MessageCallback& message_callback,
                                      const PointCallback& point_callback,
                                      const NextCallback& next_callback) {
    if (auto m = updateSettings(plan))
        throw ValueFailure(*m);
    m_rules.resetOutputState();
    const ClockScope clock(*m_clock);

    IvlResult result;
    try {
        for (int pixel : m_sweep.pixel_list) {
            if (m_stop.load()) {
                switchOffAtEnd(m_rules, message_callback);
                return result;
            }
            emitTo(next_callback, QString::number(pixel));
            try {
                initialiseDevice(pixel);
            } catch (const NoHolderFailure& e) {
                // Nothing is switched on yet: report and end.
                emitTo(message_callback, e.message());
                return result;
            }
            // Compliance at the first voltage is only reported; the sweep still runs.
            if (m_rules.autoRange() && m_rules.resetRangeLED(m_sweep.start_v))
                emitTo(message_callback, kCompliance);
            emitTo(message_callback, QStringLiteral("Measuring pixel %1").arg(pixel));
            // The empty series goes in before the sweep, which appends to it in place, so a
            // failure halfway leaves the points measured so far in the result.
            result.append(PixelSeries{pixel, {}});
            if (sweepVoltage(pixel, result.last().series, point_callback))
                emitTo(message_callback, kCompliance);
            // The next pixel is set up only after a switch-off that succeeded.
            if (!switchOffAtEnd(m_rules, message_callback))
                return result;
        }
    } catch (const Failure& e) {
        // Keep what was measured: report, switch off as far as the link allows, and hand the
        // result so far back so that it is saved like any other ended run.
        endRunAfterFailure(m_rules, e, message_callback, "I-V measurement");
    }
    return result;
}

void IVLMeasurement::initialiseDevice(int pixel) {
    sweep().setUp(pixel);
}

bool IVLMeasurement::sweepVoltage(int pixel, Series& series, const PointCallback& point_callback) {
    return sweep().sweep(pixel, series, point_callback);
}

std::optional<Point> IVLMeasurement::measureIVL(int lux_sensor, double set_v) {
    return sweep().measureIVL(lux_sensor, set_v);
}

} // namespace lucivolt
