#pragma once

#include "core/Clock.h"
#include "core/Measure.h"
#include "core/RunPlan.h"
#include "models/Callbacks.h"
#include "models/DriveRules.h"

#include <QList>
#include <QVector>
#include <optional>

namespace lucivolt {

// What an I-V sweep runs with, taken from an I-V plan.
struct IvSweepSettings {
    int osr = 1;
    bool meas_light = false;
    double start_v = 0;        // the first drive voltage (after inversion)
    QVector<double> volt_list; // the forward pass's drive voltages (after inversion)
    double settle_time = 0;
    bool hysteresis = false;
    QList<int> pixel_list;
    bool inverted = false;
};

// Takes and checks an I-V plan into `out` and configures `rules` with its instrument, ranges
// and pixel area; the message for the user when the settings are rejected ("Voltage increment
// cannot be zero.", ...). Used by the I-V engine and by the lifetime engine's I-V snapshots.
std::optional<QString> readIvSweep(const IvlPlan& plan, DriveRules& rules, IvSweepSettings& out);

// One pixel's I-V sweep on "smu1", with voltage, current and optionally light at every point,
// optionally back to the start: the steps the I-V engine runs for each pixel and the lifetime
// engine for each pixel of a snapshot. It drives through `rules`, waits on `clock` and stops at
// the next test of `stop`.
class IvSweep {
public:
    IvSweep(DriveRules& rules, const StopFlag& stop, Clock& clock, const IvSweepSettings& settings)
        : m_rules(rules), m_stop(stop), m_clock(clock), m_settings(settings) {}

    // Range, sampling rate and first voltage; the holder test; the board reset with the pixel
    // and (with light) its sensor switched on; the output enabled.
    void setUp(int pixel);
    // Appends the pixel's points to `series`, each also to point_callback; returns the
    // compliance of the last range step.
    bool sweep(int pixel, Series& series, const PointCallback& point_callback);
    // One point at set_v; nothing when a stop cut its settle wait short (the point was not
    // measured, so nothing is recorded for it).
    std::optional<Point> measureIVL(int lux_sensor, double set_v);

private:
    void measurePoint(int pixel, int lux_sensor, double v, Series& series,
                      const PointCallback& point_callback, bool forward, bool* compliance);

    DriveRules& m_rules;
    const StopFlag& m_stop;
    Clock& m_clock;
    const IvSweepSettings& m_settings;
};

} // namespace lucivolt
