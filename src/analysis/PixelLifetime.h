#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace lucivolt {

// The luminance levels of a lifetime run: LTxx is the time at which a pixel's luminance has
// fallen to xx % of its initial luminance L0.
enum class LifetimeLevel { LT95, LT90, LT80, LT70, LT50 };
inline constexpr int kLifetimeLevelCount = 5;
inline constexpr std::array<LifetimeLevel, kLifetimeLevelCount> kLifetimeLevels{
    LifetimeLevel::LT95, LifetimeLevel::LT90, LifetimeLevel::LT80, LifetimeLevel::LT70,
    LifetimeLevel::LT50};

// 0.95, 0.9, 0.8, 0.7, 0.5.
double levelFraction(LifetimeLevel level);
// "LT95" ... "LT50".
QString levelName(LifetimeLevel level);
// The level named `name` ("LT95" ... "LT50"); no value for any other text.
std::optional<LifetimeLevel> levelFromName(const QString& name);

// A fitted stretched exponential L(t) = L0 * exp(-(t / tau)^beta), t in elapsed hours.
struct StretchedExponential {
    double tau_h = 0.0;
    double beta = 0.0;

    // L(t) / L0 at `t_h` hours.
    double fractionAt(double t_h) const;
    // The hours at which L / L0 falls to `fraction` (0 < fraction < 1): tau * (-ln
    // fraction)^(1/beta).
    double hoursToFraction(double fraction) const;
    bool operator==(const StretchedExponential&) const = default;
};

// A pixel's lifetime figures; a figure without a value has none yet. Times are elapsed hours.
struct LifetimeFigures {
    std::optional<double> l0;                                          // cd/m^2
    std::array<std::optional<double>, kLifetimeLevelCount> crossing_h; // in kLifetimeLevels order
    std::optional<double> lt50_projected_h;
    std::optional<double> tau_h;
    std::optional<double> beta;
    // The voltage of the first row (V), and how far the voltage had risen from it when the
    // luminance crossed each level (V, interpolated as the crossing is; kLifetimeLevels order).
    // The figures of a constant-current run: the rise of the voltage its pixel needed.
    std::optional<double> v0;
    std::array<std::optional<double>, kLifetimeLevelCount> dv_at;

    std::optional<double> crossing(LifetimeLevel level) const {
        return crossing_h[static_cast<std::size_t>(level)];
    }
    bool operator==(const LifetimeFigures&) const = default;
};

// The figures of one pixel of a run, in the run's pixel order.
struct PixelFigures {
    int pixel = 0;
    LifetimeFigures figures;
    bool operator==(const PixelFigures&) const = default;
};

// The lifetime figures of one pixel, fed row by row as the run's points arrive. Each row costs
// O(1) in time and the object keeps O(1) state, whatever the length of the run:
//
// - L0 is the luminance of the first row.
// - LTxx is the elapsed time at which the luminance first falls to xx % of L0 or below,
//   interpolated linearly between the last row above that level and the first row at or below
//   it (a row exactly on the level gives that row's time). Once found it never changes. Rows of
//   a rising start (burn-in) lie above every level, so a crossing is the first fall after the
//   rise; the levels stay fractions of the first row's luminance.
// - The fit is the least-squares line of y = ln(-ln(L / L0)) on x = ln t over the rows with
//   t > 0 and 0 < L < L0 (rows at or above L0, burn-in included, and rows at zero luminance
//   are left out): slope beta, intercept -beta * ln tau. It has a value once three rows
//   qualify, not all at one time, and the slope is positive (a decay); the projected LT50 is
//   tau * (ln 2)^(1/beta), without a value when that overflows.
// - A pixel whose L0 is zero or below has L0 and no other figure.
// - A row whose time or luminance is not a finite number is ignored.
class PixelLifetime {
public:
    // Adds the next row: `time_s` elapsed seconds (as the cycle records carry it) and the
    // luminance in cd/m^2. Rows come in the order of measurement.
    // `voltage` and `current` (V, A; optional) give the voltage rise and the first current.
    void addRow(double time_s, double luminance, double voltage = std::nan(""),
                double current = std::nan(""));

    std::optional<double> l0() const;
    // The first row's voltage and current and the last row's voltage, when the rows gave them.
    std::optional<double> v0() const;
    std::optional<double> firstCurrent() const;
    std::optional<double> lastVoltage() const;
    // The crossing time of `level` in hours; no value while it has not been reached.
    std::optional<double> crossing(LifetimeLevel level) const;
    // Whether the luminance has fallen to `level`.
    bool reached(LifetimeLevel level) const { return crossing(level).has_value(); }
    // The stretched exponential fitted to the rows so far; computed from running sums.
    std::optional<StretchedExponential> fit() const;
    LifetimeFigures figures() const;

    // Rows added (ignored rows not counted) and rows that entered the fit.
    std::int64_t rowCount() const { return m_rows; }
    std::int64_t fitRowCount() const { return m_fit_rows; }

private:
    std::int64_t m_rows = 0;
    double m_l0 = 0.0;
    double m_last_t_h = 0.0;
    double m_last_l = 0.0;
    int m_next_level = 0; // the first level not yet reached
    std::array<double, kLifetimeLevelCount> m_crossing_h{};
    double m_v0 = std::nan("");
    double m_i0 = std::nan("");
    double m_last_v = std::nan("");
    std::array<double, kLifetimeLevelCount> m_dv{};

    // Running means and co-moments of (x, y) over the fit's rows (Welford's update, which stays
    // accurate over millions of rows where raw sums of squares would cancel).
    std::int64_t m_fit_rows = 0;
    double m_mean_x = 0.0;
    double m_mean_y = 0.0;
    double m_sxx = 0.0;
    double m_sxy = 0.0;
};

} // namespace lucivolt

Q_DECLARE_METATYPE(lucivolt::LifetimeFigures)
Q_DECLARE_METATYPE(lucivolt::PixelFigures)
