/*
 * Fits a power law between starting luminance and lifetime as a straight line in logarithms, and
 * projects it to a target luminance. fitAcceleration filters the samples, counts their luminance
 * groups, computes the line and then adds intervals and warnings. The interval widths come from
 * studentT, which inverts the t distribution numerically through the incomplete beta function.
 * Nothing is kept between calls.
 */
#include "analysis/Acceleration.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lucivolt {

namespace {

constexpr double kGroupGap = 1.2; // sorted L0 more than 20 % above the one before: a new group
constexpr double kExtrapolation = 6.0;

// The continued fraction of the regularised incomplete beta function (modified Lentz).
double betaFraction(double a, double b, double x) {
    // Stands in for a denominator that comes out as nearly zero, so the recurrence can go on
    // without dividing by zero.
    constexpr double kTiny = 1e-300;
    constexpr double kEps = 1e-15;
    double c = 1.0;
    double d = 1.0 - (a + b) * x / (a + 1.0);
    if (std::abs(d) < kTiny)
        d = kTiny;
    d = 1.0 / d;
    double h = d;
    // Each pass applies two coefficients of the fraction, the even one and then the odd one. It
    // stops once a factor changes the result by less than kEps; after 499 passes the latest
    // estimate is returned as it is.
    for (int m = 1; m < 500; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((a + m2 - 1.0) * (a + m2));
        d = 1.0 + aa * d;
        if (std::abs(d) < kTiny)
            d = kTiny;
        c = 1.0 + aa / c;
        if (std::abs(c) < kTiny)
            c = kTiny;
        d = 1.0 / d;
        h *= d * c;
        aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1.0));
        d = 1.0 + aa * d;
        if (std::abs(d) < kTiny)
            d = kTiny;
        c = 1.0 + aa / c;
        if (std::abs(c) < kTiny)
            c = kTiny;
        d = 1.0 / d;
        const double del = d * c;
        h *= del;
        if (std::abs(del - 1.0) < kEps)
            break;
    }
    return h;
}

// I_x(a, b).
double incompleteBeta(double a, double b, double x) {
    // The ends are answered directly because the logarithms below are infinite there.
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                  a * std::log(x) + b * std::log1p(-x));
    // The fraction converges quickly only for x below this bound. Above it the symmetry I_x(a, b)
    // = 1 - I_(1-x)(b, a) moves the argument to the quick side.
    if (x < (a + 1.0) / (a + b + 2.0))
        return front * betaFraction(a, b, x) / a;
    return 1.0 - front * betaFraction(b, a, 1.0 - x) / b;
}

// P(|T| <= t) for Student's t with `df` degrees of freedom.
double twoSidedProbability(double t, int df) {
    const double v = df;
    return 1.0 - incompleteBeta(v / 2.0, 0.5, v / (v + t * t));
}

} // namespace

// Doubles the upper bound until it encloses the quantile, then bisects. For confidence 0.95 and df
// = 1 the bound goes 1, 2, 4, 8, 16 and the result is about 12.706. The 1e12 cap ends the doubling
// when the confidence cannot be reached.
double studentT(double confidence, int df) {
    double lo = 0.0;
    double hi = 1.0;
    while (twoSidedProbability(hi, df) < confidence && hi < 1e12)
        hi *= 2.0;
    for (int k = 0; k < 200 && hi - lo > 1e-12 * hi; ++k) {
        const double mid = 0.5 * (lo + hi);
        if (twoSidedProbability(mid, df) < confidence)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

double AccelerationFit::ltAt(double l0) const {
    return std::exp(ln_c - n * std::log(l0));
}

std::optional<AccelerationFit> fitAcceleration(const QList<AccelerationSample>& samples,
                                               double target_l) {
    std::vector<double> xs, ys;
    for (const AccelerationSample& s : samples) {
        if (std::isfinite(s.l0) && std::isfinite(s.lt_h) && s.l0 > 0.0 && s.lt_h > 0.0) {
            xs.push_back(std::log(s.l0));
            ys.push_back(std::log(s.lt_h));
        }
    }
    const std::size_t count = xs.size();
    // The negated comparison also rejects a NaN target.
    if (count < 2 || !(target_l > 0.0))
        return std::nullopt;

    AccelerationFit fit;
    fit.samples = static_cast<int>(count);
    fit.target_l = target_l;
    // Sorted in a separate vector, because xs must stay paired with ys for the sums below.
    std::vector<double> l0s;
    for (double x : xs)
        l0s.push_back(std::exp(x));
    std::sort(l0s.begin(), l0s.end());
    fit.l0_min = l0s.front();
    fit.l0_max = l0s.back();
    double previous = 0.0;
    for (double l0 : l0s) {
        // Each value is compared with the one just before it, not with the group's lowest: 100,
        // 115, 130 count as one group, 100 and 121 as two.
        if (fit.l0_groups == 0 || l0 > previous * kGroupGap)
            ++fit.l0_groups;
        previous = l0;
    }

    double mean_x = 0.0, mean_y = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        mean_x += xs[k];
        mean_y += ys[k];
    }
    mean_x /= static_cast<double>(count);
    mean_y /= static_cast<double>(count);
    double sxx = 0.0, sxy = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        sxx += (xs[k] - mean_x) * (xs[k] - mean_x);
        sxy += (xs[k] - mean_x) * (ys[k] - mean_y);
    }
    if (!(sxx > 0.0))
        return std::nullopt;
    // Samples of 400 h at 1000 and 100 h at 2000 cd/m^2 give slope -2, so n = 2 and a target of
    // 500 projects to 1600 h.
    const double slope = sxy / sxx;
    const double intercept = mean_y - slope * mean_x;
    fit.n = -slope;
    fit.ln_c = intercept;
    const double x_target = std::log(target_l);
    fit.lt_at_target_h = std::exp(intercept + slope * x_target);

    // Two samples leave no degrees of freedom, since the line passes through both, so the
    // intervals stay empty.
    if (count >= 3) {
        double sse = 0.0;
        for (std::size_t k = 0; k < count; ++k) {
            const double r = ys[k] - (intercept + slope * xs[k]);
            sse += r * r;
        }
        const int df = static_cast<int>(count) - 2;
        const double s2 = sse / df;
        const double t = studentT(0.95, df);
        const double se_slope = std::sqrt(s2 / sxx);
        fit.n_ci = Interval{fit.n - t * se_slope, fit.n + t * se_slope};
        // The error grows with the target's distance from the mean ln L0, which widens the
        // interval of a far projection.
        const double se_mean = std::sqrt(s2 * (1.0 / static_cast<double>(count) +
                                               (x_target - mean_x) * (x_target - mean_x) / sxx));
        const double y = intercept + slope * x_target;
        // The interval is symmetric in ln LT; after exp both bounds are positive and the upper one
        // lies farther from the estimate.
        fit.lt_ci_h = Interval{std::exp(y - t * se_mean), std::exp(y + t * se_mean)};
    }

    if (fit.l0_groups < 3)
        fit.warnings.append(
            QStringLiteral("Fewer than three distinct L0 groups: the exponent is uncertain."));
    if (target_l < fit.l0_min / kExtrapolation || target_l > fit.l0_max * kExtrapolation)
        fit.warnings.append(QStringLiteral("The target lies outside the data's L0 range by more "
                                           "than a factor of 6: the projection is an "
                                           "extrapolation."));
    return fit;
}

} // namespace lucivolt
