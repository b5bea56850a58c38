#pragma once

#include "core/Measure.h"

#include <QMetaType>
#include <optional>

namespace lucivolt {

// What the I-V figures are taken at.
struct IVFigureSettings {
    double turn_on_luminance = 1.0; // cd/m^2: the turn-on voltage is where L first reaches it
    double density_voltage = 5.0;   // V: the current density is given at this voltage
    double pixel_area_cm2 = 0.0;    // the pixel's area; no current density without it
};

// A quantity at a luminance that the sweep reached: efficiencies and voltage there.
struct AtLuminance {
    std::optional<double> ce; // cd/A
    std::optional<double> pe; // lm/W
    std::optional<double> v;  // V
    bool operator==(const AtLuminance&) const = default;
};

// The figures of one pixel's I-V sweep. A figure without a value was not reached.
struct IVFigures {
    std::optional<double> turn_on_v;
    std::optional<double> max_ce, max_ce_v, max_ce_l; // cd/A at V and cd/m^2
    std::optional<double> max_pe, max_pe_v, max_pe_l; // lm/W at V and cd/m^2
    AtLuminance at_100;                               // at 100 cd/m^2
    AtLuminance at_1000;                              // at 1000 cd/m^2
    std::optional<double> density_ma_cm2;             // mA/cm^2 at the chosen voltage
    bool operator==(const IVFigures&) const = default;
};

// The figures of one sweep. Only the forward sweep counts (the points up to the first one of
// largest |V|; a return sweep of a hysteresis run is left out), and voltages and currents are
// taken by magnitude, so that an inverted device's negative drive gives the same figures.
// Points whose V, I or L is not a finite number are left out.
// - Turn-on voltage: where L first reaches the threshold, interpolated linearly in V between the
//   last point below it and the first point at or above it (the first point itself when it is
//   already at or above).
// - Maximum CE and PE: the largest value measured, with the V and L of that point.
// - At 100 and 1000 cd/m^2: CE, PE and V interpolated linearly in L between the points that
//   bracket the first rise through that luminance; none when it is not reached.
// - Current density: |I| / area in mA/cm^2 at the chosen voltage, interpolated linearly in V
//   between the bracketing points; none when the sweep does not span it or the area is not
//   positive.
IVFigures ivFigures(const Series& series, const IVFigureSettings& settings);

} // namespace lucivolt

Q_DECLARE_METATYPE(lucivolt::IVFigures)
