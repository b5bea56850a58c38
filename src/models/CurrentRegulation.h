#pragma once

// Constant current held in software: the instrument sources a voltage, so the voltage is
// corrected until the measured current is close enough to its target. Pure arithmetic over
// readings, without an instrument, so that the rule can be tested on its own.
//
// Every value here is a forward magnitude (volts and amperes in the pixel's forward sense, so
// 0 or above); the engine turns the instrument's signs into these and back.

#include <optional>

namespace lucivolt {

struct RegulationReading {
    double voltage = 0.0; // V, forward
    double current = 0.0; // A, forward
};

// The current counts as on target within this fraction of the target (0.5 %).
inline constexpr double kRegulationTolerance = 0.005;
// The largest correction of the voltage between two readings of a run's regulation.
inline constexpr double kCorrectionStep = 0.05;
// The step of the search for the hold current's voltage before the first cycle.
inline constexpr double kSearchStep = 0.1;
// The step of the ramp to the start luminance.
inline constexpr double kLuminanceRampStep = 0.05;
// The longest time between two corrections while the run waits for its next cycle (s).
inline constexpr double kCorrectionPeriod = 5.0;
// The most corrections in one go; the next cycle (or wait) goes on from where they left off.
inline constexpr int kMaxCorrections = 12;

// Whether `current` lies within `tolerance` (a fraction) of `target`.
bool onTarget(double current, double target, double tolerance = kRegulationTolerance);

// The voltage that the secant through `previous` and `last` gives for `target`, moved at most
// `max_step` from last.voltage. `slope` (A/V) stands in when the two readings give none (no
// previous reading, the same voltage twice, a slope that is not positive); without either the
// step is `max_step` towards the target. Never below 0.
double secantVoltage(const std::optional<RegulationReading>& previous,
                     const RegulationReading& last, double target, double max_step,
                     std::optional<double> slope = std::nullopt);

// The regulation state of one pixel: its target, its voltage limit and the readings it has seen.
class CurrentRegulator {
public:
    // What follows a reading: the current is on target; read again at `voltage`; or the
    // voltage needed lies beyond the limit (`voltage` is the last one read).
    enum class Action { OnTarget, ReadAgain, LimitReached };
    struct Next {
        Action action = Action::OnTarget;
        double voltage = 0.0;
    };

    CurrentRegulator(double target, double limit, double max_step = kCorrectionStep);

    double target() const { return m_target; }
    void setTarget(double target) { m_target = target; }
    double limit() const { return m_limit; }
    void setMaxStep(double max_step) { m_max_step = max_step; }

    // A correction reading: remembered as the latest, and the next step decided from it and the
    // one before. The step never passes the limit; when the reading was taken at the limit and
    // the secant asks for more, the limit is reached.
    Next add(const RegulationReading& reading);
    // A reading taken for another purpose (a cycle's row): remembered for the next secant, no
    // step decided.
    void note(const RegulationReading& reading);
    // The slope (A/V) learnt from the readings so far, if any.
    std::optional<double> slope() const { return m_slope; }

private:
    void remember(const RegulationReading& reading);

    double m_target;
    double m_limit;
    double m_max_step;
    std::optional<RegulationReading> m_previous;
    std::optional<RegulationReading> m_last;
    std::optional<double> m_slope;
};

// The next voltage of a ramp: `step` above v (to a tenth of a millivolt), at most `limit`.
double rampVoltage(double v, double step, double limit);

// The current at which a ramp reached `target_luminance`, from the last two points of the
// ramp (below and at or above the target): interpolated linearly in luminance, since the light
// follows the current closely. With a single point (or equal luminances), its current.
double currentAtLuminance(double target_luminance, double below_current, double below_luminance,
                          double above_current, double above_luminance);

} // namespace lucivolt
