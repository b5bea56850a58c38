#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace lucivolt {

// One pixel's lifetime at one level, started at luminance L0.
struct AccelerationSample {
    double l0 = 0.0;   // cd/m^2
    double lt_h = 0.0; // hours
};

// A closed interval [low, high].
struct Interval {
    double low = 0.0;
    double high = 0.0;
    bool operator==(const Interval&) const = default;
};

// The fit LT = C * L0^(-n) of one LT level, by least squares on ln LT = ln C - n ln L0.
struct AccelerationFit {
    int samples = 0;     // samples that entered the fit (L0 > 0 and LT > 0, both finite)
    int l0_groups = 0;   // distinct L0 groups among them (L0 within 10 % of a group's lowest)
    double l0_min = 0.0; // cd/m^2
    double l0_max = 0.0;
    double n = 0.0;                  // the acceleration exponent
    double ln_c = 0.0;               // ln C (LT in hours)
    std::optional<Interval> n_ci;    // 95 % confidence interval of n (three samples or more)
    double target_l = 0.0;           // cd/m^2
    double lt_at_target_h = 0.0;     // C * target^(-n)
    std::optional<Interval> lt_ci_h; // 95 % confidence interval of the mean LT there
    QList<QString> warnings;         // for the user, one sentence each

    // The fitted LT at `l0` (hours).
    double ltAt(double l0) const;
};

// Fits the samples of one level and projects the lifetime at `target_l`. No value when fewer
// than two samples qualify or all of them share one L0 (no slope to fit). Warnings: fewer than
// three distinct L0 groups ("Fewer than three distinct L0 groups: the exponent is uncertain."),
// and a target more than a factor of 6 outside the L0 range of the data ("The target lies
// outside the data's L0 range by more than a factor of 6: the projection is an
// extrapolation.").
std::optional<AccelerationFit> fitAcceleration(const QList<AccelerationSample>& samples,
                                               double target_l);

// The two-sided quantile of Student's t distribution with `df` degrees of freedom: t such that
// P(|T| <= t) = `confidence` (0 < confidence < 1, df >= 1).
double studentT(double confidence, int df);

} // namespace lucivolt

Q_DECLARE_METATYPE(lucivolt::AccelerationFit)
