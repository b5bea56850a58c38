#include "analysis/PixelLifetime.h"

#include <cmath>

namespace lucivolt {

namespace {

constexpr double kSecondsPerHour = 3600.0;

struct LevelInfo {
    double fraction;
    const char* name;
};

constexpr std::array<LevelInfo, kLifetimeLevelCount> kLevelInfo{{
    {0.95, "LT95"},
    {0.9, "LT90"},
    {0.8, "LT80"},
    {0.7, "LT70"},
    {0.5, "LT50"},
}};

std::optional<double> finite(double v) {
    if (std::isfinite(v))
        return v;
    return std::nullopt;
}

} // namespace

double levelFraction(LifetimeLevel level) {
    return kLevelInfo[static_cast<std::size_t>(level)].fraction;
}

QString levelName(LifetimeLevel level) {
    return QString::fromLatin1(kLevelInfo[static_cast<std::size_t>(level)].name);
}

std::optional<LifetimeLevel> levelFromName(const QString& name) {
    for (LifetimeLevel level : kLifetimeLevels)
        if (name == levelName(level))
            return level;
    return std::nullopt;
}

double StretchedExponential::fractionAt(double t_h) const {
    return std::exp(-std::pow(t_h / tau_h, beta));
}

double StretchedExponential::hoursToFraction(double fraction) const {
    return tau_h * std::pow(-std::log(fraction), 1.0 / beta);
}

void PixelLifetime::addRow(double time_s, double luminance, double voltage, double current) {
    if (!std::isfinite(time_s) || !std::isfinite(luminance))
        return;
    const double t_h = time_s / kSecondsPerHour;
    if (m_rows++ == 0) {
        m_l0 = luminance;
        m_v0 = voltage;
        m_i0 = current;
    } else if (m_l0 > 0.0) {
        // Every level not yet reached lies below the previous row's luminance (the first row is
        // L0 itself), so a row at or below a level brackets its crossing with the previous row,
        // and the denominator is never zero. The form anchored at this row gives exactly its
        // time when it lies on the level.
        while (m_next_level < kLifetimeLevelCount) {
            const double level = kLevelInfo[static_cast<std::size_t>(m_next_level)].fraction * m_l0;
            if (luminance > level)
                break;
            const double back = (luminance - level) / (luminance - m_last_l);
            m_crossing_h[static_cast<std::size_t>(m_next_level)] = t_h - back * (t_h - m_last_t_h);
            // The voltage at the crossing, interpolated alike (NaN when a row had none).
            m_dv[static_cast<std::size_t>(m_next_level)] =
                voltage - back * (voltage - m_last_v) - m_v0;
            ++m_next_level;
        }
        if (t_h > 0.0 && luminance > 0.0 && luminance < m_l0) {
            // -ln(L / L0) = -ln(1 - u) with u = (L0 - L) / L0, through log1p so that rows close
            // to L0 keep their precision.
            const double x = std::log(t_h);
            const double y = std::log(-std::log1p(-(m_l0 - luminance) / m_l0));
            ++m_fit_rows;
            const double n = static_cast<double>(m_fit_rows);
            const double dx = x - m_mean_x;
            m_mean_x += dx / n;
            m_mean_y += (y - m_mean_y) / n;
            m_sxx += dx * (x - m_mean_x);
            m_sxy += dx * (y - m_mean_y);
        }
    }
    m_last_t_h = t_h;
    m_last_l = luminance;
    m_last_v = voltage;
}

std::optional<double> PixelLifetime::v0() const {
    return m_rows > 0 ? finite(m_v0) : std::nullopt;
}

std::optional<double> PixelLifetime::firstCurrent() const {
    return m_rows > 0 ? finite(m_i0) : std::nullopt;
}

std::optional<double> PixelLifetime::lastVoltage() const {
    return m_rows > 0 ? finite(m_last_v) : std::nullopt;
}

std::optional<double> PixelLifetime::l0() const {
    if (m_rows == 0)
        return std::nullopt;
    return m_l0;
}

std::optional<double> PixelLifetime::crossing(LifetimeLevel level) const {
    const int index = static_cast<int>(level);
    if (index >= m_next_level)
        return std::nullopt;
    return m_crossing_h[static_cast<std::size_t>(index)];
}

std::optional<StretchedExponential> PixelLifetime::fit() const {
    if (m_fit_rows < 3 || !(m_sxx > 0.0))
        return std::nullopt;
    const double beta = m_sxy / m_sxx;
    if (!(beta > 0.0) || !std::isfinite(beta))
        return std::nullopt;
    // y = beta * x - beta * ln tau through the means: ln tau = mean_x - mean_y / beta.
    const double tau = std::exp(m_mean_x - m_mean_y / beta);
    if (!(tau > 0.0) || !std::isfinite(tau))
        return std::nullopt;
    return StretchedExponential{tau, beta};
}

LifetimeFigures PixelLifetime::figures() const {
    LifetimeFigures f;
    f.l0 = l0();
    for (LifetimeLevel level : kLifetimeLevels)
        f.crossing_h[static_cast<std::size_t>(level)] = crossing(level);
    if (const auto curve = fit()) {
        f.tau_h = curve->tau_h;
        f.beta = curve->beta;
        f.lt50_projected_h = finite(curve->hoursToFraction(0.5));
    }
    f.v0 = v0();
    for (int i = 0; i < m_next_level; ++i)
        f.dv_at[static_cast<std::size_t>(i)] = finite(m_dv[static_cast<std::size_t>(i)]);
    return f;
}

} // namespace lucivolt
