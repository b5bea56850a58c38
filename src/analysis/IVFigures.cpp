/*
 * Derives turn-on voltage, peak efficiencies, values at fixed luminances and current density from
 * one voltage sweep. forwardRows first reduces the series to clean magnitudes of the forward
 * sweep, and the figures all read those rows. firstRise finds where a chosen quantity first
 * reaches a level, and lerp applies its fraction to the other columns. A figure that cannot be
 * determined stays without a value.
 */
#include "analysis/IVFigures.h"

#include <QVector>
#include <cmath>

namespace lucivolt {

namespace {

struct Row {
    double v, i, l, ce, pe;
};

double lerp(double a, double b, double f) {
    return a + (b - a) * f;
}

// The forward sweep's usable rows, by magnitude of V and I.
QVector<Row> forwardRows(const Series& s) {
    const qsizetype n = s.size();
    qsizetype end = n;
    // Starts below any magnitude, so a first point at 0 V already counts as the top so far.
    double top = -1.0;
    for (qsizetype k = 0; k < n; ++k) {
        const double v = std::abs(s.column(Quantity::Voltage)[k]);
        // The strict comparison ends the sweep at the first of equal peaks: voltages 0, 1, 2, 3,
        // 3, 2 keep the first four rows.
        if (std::isfinite(v) && v > top) {
            top = v;
            end = k + 1;
        }
    }
    QVector<Row> rows;
    rows.reserve(end);
    for (qsizetype k = 0; k < end; ++k) {
        const Row r{std::abs(s.column(Quantity::Voltage)[k]),
                    std::abs(s.column(Quantity::Current)[k]), s.column(Quantity::Luminance)[k],
                    s.column(Quantity::CurrentEfficiency)[k],
                    s.column(Quantity::PowerEfficiency)[k]};
        // The efficiencies are not tested here, so a kept row can hold a NaN CE or PE and the code
        // that reads them has to check.
        if (std::isfinite(r.v) && std::isfinite(r.i) && std::isfinite(r.l))
            rows.append(r);
    }
    return rows;
}

// The index of the first row at or above `level` of `key`, with the fraction of the way from the
// row before it (0 for the first row); none when no row reaches it.
template <typename Key>
std::optional<std::pair<qsizetype, double>> firstRise(const QVector<Row>& rows, double level,
                                                      Key key) {
    for (qsizetype k = 0; k < rows.size(); ++k) {
        const double y = key(rows[k]);
        if (y < level)
            continue;
        if (k == 0)
            return std::pair{k, 0.0};
        const double y0 = key(rows[k - 1]);
        // The previous row lies below the level, so the fraction is above 0 and at most 1.
        // Luminances 50 and 150 give 0.5 for level 100.
        const double f = y == y0 ? 1.0 : (level - y0) / (y - y0);
        return std::pair{k, f};
    }
    return std::nullopt;
}

std::optional<double> finite(double v) {
    if (std::isfinite(v))
        return v;
    return std::nullopt;
}

AtLuminance atLuminance(const QVector<Row>& rows, double level) {
    AtLuminance out;
    const auto rise = firstRise(rows, level, [](const Row& r) { return r.l; });
    if (!rise)
        return out;
    const auto [k, f] = *rise;
    const Row& b = rows[k];
    // When the first row already reaches the level, both ends are that row and the interpolation
    // returns its own values.
    const Row& a = k > 0 ? rows[k - 1] : b;
    // A NaN efficiency at either end empties only that figure; the voltage is still given.
    out.ce = finite(lerp(a.ce, b.ce, f));
    out.pe = finite(lerp(a.pe, b.pe, f));
    out.v = finite(lerp(a.v, b.v, f));
    return out;
}

} // namespace

IVFigures ivFigures(const Series& series, const IVFigureSettings& settings) {
    IVFigures out;
    const QVector<Row> rows = forwardRows(series);
    if (rows.isEmpty())
        return out;

    if (const auto rise =
            firstRise(rows, settings.turn_on_luminance, [](const Row& r) { return r.l; })) {
        const auto [k, f] = *rise;
        out.turn_on_v = k == 0 ? rows[0].v : lerp(rows[k - 1].v, rows[k].v, f);
    }

    qsizetype best_ce = -1, best_pe = -1;
    for (qsizetype k = 0; k < rows.size(); ++k) {
        // The index -1 means that no finite value was found yet. The strict comparison keeps the
        // earliest of equal maxima.
        if (std::isfinite(rows[k].ce) && (best_ce < 0 || rows[k].ce > rows[best_ce].ce))
            best_ce = k;
        if (std::isfinite(rows[k].pe) && (best_pe < 0 || rows[k].pe > rows[best_pe].pe))
            best_pe = k;
    }
    if (best_ce >= 0) {
        out.max_ce = rows[best_ce].ce;
        out.max_ce_v = rows[best_ce].v;
        out.max_ce_l = rows[best_ce].l;
    }
    if (best_pe >= 0) {
        out.max_pe = rows[best_pe].pe;
        out.max_pe_v = rows[best_pe].v;
        out.max_pe_l = rows[best_pe].l;
    }

    out.at_100 = atLuminance(rows, 100.0);
    out.at_1000 = atLuminance(rows, 1000.0);

    if (settings.pixel_area_cm2 > 0.0) {
        // The rows hold magnitudes, so the chosen voltage must lose its sign as well.
        const double target = std::abs(settings.density_voltage);
        // Exactly on the first point counts; below the sweep's start does not.
        if (target >= rows[0].v) {
            if (const auto rise = firstRise(rows, target, [](const Row& r) { return r.v; })) {
                const auto [k, f] = *rise;
                const double i = k == 0 ? rows[0].i : lerp(rows[k - 1].i, rows[k].i, f);
                // The factor 1000 turns A/cm^2 into mA/cm^2: 0.001 A on 0.04 cm^2 gives 25.
                out.density_ma_cm2 = finite(i / settings.pixel_area_cm2 * 1000.0);
            }
        }
    }
    return out;
}

} // namespace lucivolt
