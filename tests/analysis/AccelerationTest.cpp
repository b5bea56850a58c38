#include "analysis/Acceleration.h"
#include "analysis/LifetimeAnalysis.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace lucivolt;

TEST(Acceleration, StudentQuantiles) {
    EXPECT_NEAR(studentT(0.95, 1), 12.7062, 1e-4);
    EXPECT_NEAR(studentT(0.95, 2), 4.3027, 1e-4);
    EXPECT_NEAR(studentT(0.95, 10), 2.2281, 1e-4);
    EXPECT_NEAR(studentT(0.95, 30), 2.0423, 1e-4);
}

// Three points worked out by hand: ln L0 = 0, 1, 2 and ln LT = 1, 0, 0 give the slope -1/2,
// the intercept 5/6, a residual sum of squares of 1/6 on one degree of freedom.
TEST(Acceleration, HandComputedFit) {
    const QList<AccelerationSample> samples{
        {1.0, std::exp(1.0)}, {std::exp(1.0), 1.0}, {std::exp(2.0), 1.0}};
    const auto fit = fitAcceleration(samples, std::exp(1.0));
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->n, 0.5, 1e-12);
    EXPECT_NEAR(fit->ln_c, 5.0 / 6.0, 1e-12);
    const double half = 12.7062047 * std::sqrt((1.0 / 6.0) / 2.0);
    EXPECT_NEAR(fit->n_ci->low, 0.5 - half, 1e-5);
    EXPECT_NEAR(fit->n_ci->high, 0.5 + half, 1e-5);
    // At x = mean x the mean's standard error is s / sqrt(3).
    const double y = 5.0 / 6.0 - 0.5;
    EXPECT_NEAR(fit->lt_at_target_h, std::exp(y), 1e-12);
    const double half_y = 12.7062047 * std::sqrt((1.0 / 6.0) / 3.0);
    EXPECT_NEAR(std::log(fit->lt_ci_h->low), y - half_y, 1e-5);
    EXPECT_NEAR(std::log(fit->lt_ci_h->high), y + half_y, 1e-5);
    EXPECT_EQ(fit->l0_groups, 3);
    EXPECT_TRUE(fit->warnings.isEmpty());
}

TEST(Acceleration, WarningsAndDegenerateInput) {
    // Exact LT = 1e5 / L0 at two L0 groups, target far outside.
    const QList<AccelerationSample> two{{100.0, 1000.0}, {105.0, 1e5 / 105.0}, {1000.0, 100.0}};
    const auto fit = fitAcceleration(two, 10000.0);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->n, 1.0, 1e-9);
    EXPECT_NEAR(fit->lt_at_target_h, 10.0, 1e-6);
    EXPECT_EQ(fit->l0_groups, 2);
    EXPECT_EQ(fit->warnings.size(), 2);
    // Within a factor of 6 of the range: no extrapolation warning.
    EXPECT_EQ(fitAcceleration(two, 5900.0)->warnings.size(), 1);
    EXPECT_EQ(fitAcceleration(two, 17.0)->warnings.size(), 1);
    EXPECT_EQ(fitAcceleration(two, 16.0)->warnings.size(), 2);

    EXPECT_FALSE(fitAcceleration({{100.0, 10.0}}, 1000.0));
    EXPECT_FALSE(fitAcceleration({{100.0, 10.0}, {100.0, 12.0}}, 1000.0)); // no slope
    // Samples without a lifetime (not reached) or with a bad L0 are left out.
    const auto some = fitAcceleration(
        {{100.0, 1000.0}, {0.0, 5.0}, {1000.0, 100.0}, {500.0, NAN}, {10000.0, 10.0}}, 1000.0);
    ASSERT_TRUE(some);
    EXPECT_EQ(some->samples, 3);
    EXPECT_NEAR(some->n_ci->high - some->n_ci->low, 0.0, 1e-9);
}

// Synthetic runs at three starting luminances, lifetimes following L0^(-n), each pixel's time
// constant scattered by 2 % and every luminance row by 2 % noise: the exponent comes back within
// 0.05 at LT50 and LT70, the projected LT50 within 10 %. (Row noise moves a first crossing
// early, more so where the decay is slow, which is why the projection is checked at LT50.)
TEST(Acceleration, RecoversKnownExponentFromNoisyRuns) {
    std::mt19937 rng(20261217);
    std::normal_distribution<double> noise(0.0, 0.02);
    for (const double n_true : {1.2, 1.7, 2.0}) {
        const double beta = 0.8;
        auto tau_at = [&](double l0) { return 2000.0 * std::pow(l0 / 1000.0, -n_true); };
        QList<AccelerationSample> lt50, lt70;
        for (const double l0 : {500.0, 1500.0, 4500.0}) {
            for (int pixel = 0; pixel < 4; ++pixel) {
                const double tau = tau_at(l0) * std::exp(noise(rng));
                const double end_h = 2.0 * tau;
                PixelLifetime p;
                for (int k = 0; k <= 1000; ++k) {
                    const double t_h = end_h * k / 1000.0;
                    const double l = l0 * std::exp(-std::pow(t_h / tau, beta)) * (1.0 + noise(rng));
                    p.addRow(t_h * 3600.0, l);
                }
                lt50.append({*p.l0(), *p.crossing(LifetimeLevel::LT50)});
                lt70.append({*p.l0(), *p.crossing(LifetimeLevel::LT70)});
            }
        }
        for (const auto& [samples, fraction] : {std::pair{lt50, 0.5}, std::pair{lt70, 0.7}}) {
            const auto fit = fitAcceleration(samples, 1000.0);
            ASSERT_TRUE(fit);
            EXPECT_NEAR(fit->n, n_true, 0.05) << "n " << n_true << " at " << fraction;
            const double truth = tau_at(1000.0) * std::pow(-std::log(fraction), 1.0 / beta);
            if (fraction == 0.5) {
                EXPECT_NEAR(fit->lt_at_target_h / truth, 1.0, 0.1) << n_true;
            }
            EXPECT_LT(fit->n_ci->low, fit->n);
            EXPECT_GT(fit->n_ci->high, fit->n);
            EXPECT_TRUE(fit->warnings.isEmpty());
        }
    }
}
