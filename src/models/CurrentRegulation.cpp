/*
 * Steers a measured current to its target by secant steps in voltage. A regulator keeps its last
 * two readings and the latest usable slope; add stores a reading and then decides what follows,
 * while note only stores. The free functions at the end serve a ramp, which steps the voltage up
 * and then interpolates the current at the wanted luminance.
 */
#include "models/CurrentRegulation.h"

#include <algorithm>
#include <cmath>

namespace lucivolt {

namespace {
// Voltages are set to a tenth of a millivolt, so that commands carry short numbers.
double voltageStep(double v) {
    return std::round(v * 1e4) / 1e4;
}
// Two readings closer in voltage than this give no slope worth trusting (noise dominates).
constexpr double kMinSecantSpan = 0.001;
} // namespace

bool onTarget(double current, double target, double tolerance) {
    return std::abs(current - target) <= tolerance * std::abs(target);
}

double secantVoltage(const std::optional<RegulationReading>& previous,
                     const RegulationReading& last, double target, double max_step,
                     std::optional<double> slope) {
    // 0 stands for "no slope yet".
    double s = 0.0;
    if (previous && std::abs(last.voltage - previous->voltage) >= kMinSecantSpan) {
        const double chord =
            (last.current - previous->current) / (last.voltage - previous->voltage);
        if (chord > 0.0 && std::isfinite(chord))
            s = chord;
    }
    if (!(s > 0.0) && slope && *slope > 0.0)
        s = *slope;
    const double error = target - last.current;
    // With 0.6 mA at 2.95 V and 0.8 mA at 3.00 V the slope is 0.004 A/V; a target of 0.9 mA then
    // needs 0.025 V more, so 3.025 V.
    double step = s > 0.0 ? error / s : std::copysign(max_step, error);
    // clamp would let a NaN through, so a quotient that is not finite becomes a full step.
    if (!std::isfinite(step))
        step = std::copysign(max_step, error);
    step = std::clamp(step, -max_step, max_step);
    return std::max(0.0, voltageStep(last.voltage + step));
}

CurrentRegulator::CurrentRegulator(double target, double limit, double max_step)
    : m_target(target), m_limit(limit), m_max_step(max_step) {}

void CurrentRegulator::remember(const RegulationReading& reading) {
    m_previous = m_last;
    m_last = reading;
    if (m_previous && std::abs(reading.voltage - m_previous->voltage) >= kMinSecantSpan) {
        const double chord =
            (reading.current - m_previous->current) / (reading.voltage - m_previous->voltage);
        // An unusable pair leaves the older slope in place, as a fallback for the next secant.
        if (chord > 0.0 && std::isfinite(chord))
            m_slope = chord;
    }
}

void CurrentRegulator::note(const RegulationReading& reading) {
    remember(reading);
}

CurrentRegulator::Next CurrentRegulator::add(const RegulationReading& reading) {
    // Copied first, because remember overwrites m_last with the new reading.
    const std::optional<RegulationReading> before = m_last;
    remember(reading);
    if (onTarget(reading.current, m_target))
        return {Action::OnTarget, reading.voltage};
    double v = secantVoltage(before, reading, m_target, m_max_step, m_slope);
    if (v > m_limit) {
        // Already at the limit and still short of the target: the pixel needs more.
        if (reading.voltage >= m_limit - 1e-9)
            return {Action::LimitReached, reading.voltage};
        // The limit itself is tried before giving up: with a limit of 5 V and a last reading at
        // 4.98 V, a wish for 5.02 V gives another reading at 5 V.
        v = m_limit;
    }
    return {Action::ReadAgain, v};
}

double rampVoltage(double v, double step, double limit) {
    // The limit is applied after rounding, so rounding cannot lift the voltage past it.
    return std::min(voltageStep(v + step), limit);
}

double currentAtLuminance(double target_luminance, double below_current, double below_luminance,
                          double above_current, double above_luminance) {
    const double span = above_luminance - below_luminance;
    if (!(span > 0.0))
        return above_current;
    // For a target of 100 between 80 at 1 mA and 120 at 2 mA, f is 0.5 and the result 1.5 mA. The
    // clamp rules out extrapolation.
    const double f = std::clamp((target_luminance - below_luminance) / span, 0.0, 1.0);
    return below_current + f * (above_current - below_current);
}

} // namespace lucivolt
