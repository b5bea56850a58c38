// The constant-current part of the lifetime engine: the drive settings, the search for the hold
// voltage and the regulation that keeps the current on target.

#include "models/LifeMeasurement.h"

#include "board/Pause.h"
#include "core/Errors.h"

#include <algorithm>
#include <cmath>

namespace lucivolt {

namespace {
// The instrument's largest output voltage.
constexpr double kMaxVoltage = 10.5;
// Readings the search for the hold voltage may take (a ramp from 0 V in kSearchStep, then the
// secant), before the cycles' own corrections take over.
constexpr int kMaxSearchReadings = 400;
// The current below which the ramp to a start luminance reads no light (A).
constexpr double kDarkCurrent = 1e-6;
} // namespace

std::optional<QString> LifeMeasurement::readDriveSettings(const LifetimePlan& plan) {
    m_regulator.reset();
    m_regulation_readings = 0;
    const int drive = plan.drive;
    if (drive != LifetimePlan::kConstantVoltage && drive != LifetimePlan::kConstantCurrent)
        return QStringLiteral("Invalid lifetime settings.");
    m_constant_current = plan.constantCurrent();
    if (!m_constant_current)
        return std::nullopt;
    if (m_pixel_list.size() != 1)
        return QStringLiteral("Constant current needs exactly one selected pixel: the board "
                              "drives the selected pixels in parallel from one output, so their "
                              "currents cannot be set one by one.");
    // The output comes on at 0 V: the search for the hold voltage starts there.
    m_hold_v = 0.0;
    m_hold_i = plan.hold_i_ma / 1000.0;
    m_start_luminance = plan.start_luminance;
    m_voltage_limit = plan.v_limit;
    if (!std::isfinite(m_hold_i) || !std::isfinite(m_start_luminance) ||
        !std::isfinite(m_voltage_limit) || m_start_luminance < 0 ||
        (m_start_luminance == 0 && !(m_hold_i > 0)))
        return QStringLiteral("Invalid lifetime settings.");
    if (!(m_voltage_limit > 0) || m_voltage_limit > kMaxVoltage)
        return QStringLiteral("Voltage limit must lie above 0 V and at most 10.5 V.");
    return std::nullopt;
}

std::optional<RegulationReading> LifeMeasurement::regulationReading(quorbane::Device& dev) {
    const Reading r = m_rules.driveAndRead(dev, m_hold_v);
    ++m_regulation_readings;
    if (r.compliance)
        return std::nullopt;
    // The voltage set is the one the regulation moves (the reading may show less when a fixed
    // range limits the current).
    return RegulationReading{forwardSign() * m_hold_v, forwardSign() * r.current};
}

bool LifeMeasurement::regulate(int pixel, const MessageCallback& message_callback,
                               int max_readings) {
    auto dev = m_rules.openLink();
    for (int i = 0; i < max_readings; ++i) {
        if (m_stop.load())
            return true;
        const std::optional<RegulationReading> r = regulationReading(*dev);
        if (!r) {
            leave(pixel, Leaving::Compliance, message_callback);
            return false;
        }
        const CurrentRegulator::Next next = m_regulator->add(*r);
        switch (next.action) {
        case CurrentRegulator::Action::OnTarget:
            return true;
        case CurrentRegulator::Action::LimitReached:
            leave(pixel, Leaving::VoltageLimit, message_callback);
            return false;
        case CurrentRegulator::Action::ReadAgain:
            m_hold_v = forwardSign() * next.voltage;
            break;
        }
    }
    // Not on target yet: the next correction goes on from here.
    return true;
}

bool LifeMeasurement::findHoldVoltage(int pixel, const PixelLifetime* earlier,
                                      const MessageCallback& message_callback) {
    m_regulator.emplace(m_hold_i, m_voltage_limit, kSearchStep);
    const bool before_limit = [&] {
        if (earlier && earlier->rowCount() > 0 && earlier->lastVoltage()) {
            // A continued run: its regulation starts from the last voltage it recorded, and a
            // current found from "Start Luminance" stays the one its first row was held at.
            if (m_start_luminance > 0 && earlier->firstCurrent() && *earlier->firstCurrent() > 0) {
                m_hold_i = *earlier->firstCurrent();
                m_regulator->setTarget(m_hold_i);
            }
            m_hold_v = forwardSign() * std::clamp(*earlier->lastVoltage(), 0.0, m_voltage_limit);
            m_regulator->setMaxStep(kCorrectionStep);
            return regulate(pixel, message_callback, kMaxSearchReadings);
        }
        m_hold_v = 0.0;
        if (m_start_luminance > 0 && !rampToLuminance(pixel, message_callback))
            return false;
        return regulate(pixel, message_callback, kMaxSearchReadings);
    }();
    m_regulator->setMaxStep(kCorrectionStep);
    if (!before_limit && m_failure.isEmpty() && !m_left_in_compliance)
        m_failure = QStringLiteral("Voltage limit reached");
    return before_limit;
}

bool LifeMeasurement::rampToLuminance(int pixel, const MessageCallback& message_callback) {
    const int lux_sensor = luxMap(pixel).lux_sensor;
    std::optional<std::pair<RegulationReading, double>> below; // reading and luminance
    auto dev = m_rules.openLink();
    for (;;) {
        if (m_stop.load())
            return false;
        const std::optional<RegulationReading> r = regulationReading(*dev);
        if (!r) {
            leave(pixel, Leaving::Compliance, message_callback);
            return false;
        }
        // Below a microampere a pixel gives no light worth reading: the ramp goes on at once.
        double l = 0.0;
        if (r->current >= kDarkCurrent) {
            pause(luxRange(m_rules.luxRangeIndex()).delay);
            double lux = 0, white = 0;
            m_rules.readLight(*dev, lux_sensor, &lux, &white);
            l = luminance(lux, m_rules.pixelArea());
        }
        m_regulator->note(*r);
        if (l >= m_start_luminance) {
            // The current that gives the start luminance, between this step and the one below.
            m_hold_i = below ? currentAtLuminance(m_start_luminance, below->first.current,
                                                  below->second, r->current, l)
                             : r->current;
            m_regulator->setTarget(m_hold_i);
            // The secant goes on from the two readings that bracket it.
            return true;
        }
        below = std::make_pair(*r, l);
        const double v = forwardSign() * m_hold_v;
        if (v >= m_voltage_limit - 1e-9) {
            leave(pixel, Leaving::VoltageLimit, message_callback);
            return false;
        }
        m_hold_v = forwardSign() * rampVoltage(v, kLuminanceRampStep, m_voltage_limit);
    }
}

bool LifeMeasurement::holdUntil(double due_s, const MessageCallback& message_callback) {
    for (;;) {
        const double now = secondsSinceOrigin();
        if (due_s - now <= kCorrectionPeriod || m_active.isEmpty())
            return sleepUntil(due_s);
        if (!sleepUntil(now + kCorrectionPeriod))
            return false;
        try {
            regulate(m_active.first(), message_callback);
        } catch (const Failure& e) {
            if (!isLinkFailure(e))
                throw;
            // The next cycle meets the lost link too, and rides it through.
            return !m_stop.load();
        }
    }
}

} // namespace lucivolt
