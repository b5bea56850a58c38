// The device model on its own: each pixel's current solves its circuit at every voltage, and
// aging wears the pixels as on-time accumulates.

#include "DeviceModel.h"

#include <cmath>
#include <gtest/gtest.h>

using q410sim::DeviceModel;

TEST(SimModel, PixelCurrentSolvesDiodeWithSeriesAndShuntResistance) {
    for (const quint64 seed : {0ULL, 1ULL, 99ULL}) {
        const DeviceModel model(seed, false, 0.0);
        for (int pixel = 1; pixel <= DeviceModel::pixelCount; ++pixel) {
            const auto& p = model.params(pixel);
            double previous = -INFINITY;
            for (double v = -10.0; v <= 12.0; v += 0.25) {
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << " pixel " << pixel << " v " << v);
                const double i = model.pixelCurrent(pixel, v);
                // Kirchhoff: the junction carries the current at the voltage left over.
                const double vd = v - i * p.seriesResistance;
                const double j = p.saturationCurrent * std::expm1(vd / p.thermalVoltage) +
                                 vd / p.shuntResistance;
                EXPECT_NEAR(i, j, 1e-9 + 1e-9 * std::abs(i));
                EXPECT_GT(i, previous); // more voltage, more current
                previous = i;
                if (v < 0) { // blocking: only the shunt's leakage flows
                    EXPECT_LT(std::abs(i), 1e-7);
                }
            }
            EXPECT_GT(model.pixelCurrent(pixel, 4.0), 1e-3);
            EXPECT_LT(model.pixelCurrent(pixel, 2.0), 1e-6);
        }
    }
}

TEST(SimModel, InvertedPixelsMirrorNormalOnes) {
    const DeviceModel normal(5, false, 0.0);
    const DeviceModel inverted(5, true, 0.0);
    for (double v : {-6.0, -3.0, 0.5, 3.5, 6.0}) {
        EXPECT_DOUBLE_EQ(inverted.pixelCurrent(4, -v), -normal.pixelCurrent(4, v));
        EXPECT_DOUBLE_EQ(inverted.pixelIlluminance(4, -normal.pixelCurrent(4, v)),
                         normal.pixelIlluminance(4, normal.pixelCurrent(4, v)));
    }
}

TEST(SimModel, AgingFadesTheLightPerAmpereAndRaisesTheVoltageForACurrent) {
    DeviceModel model(0, false, 0.2);
    const double freshLight = model.pixelIlluminance(2, 0.01);
    const double freshCurrent = model.pixelCurrent(2, 4.0);
    model.addOnTime(2, 2 * 3600.0);
    const double speed = model.params(2).agingSpeed;
    const double left = std::pow(0.8, 2 * speed); // 20 % per hour, at the pixel's own speed
    EXPECT_NEAR(model.agingFactor(2), left, 1e-12);
    EXPECT_NEAR(model.pixelIlluminance(2, 0.01) / freshLight, left, 1e-12);
    // At a fixed voltage the worn pixel draws less; it needs the voltage rise for the current
    // it drew when fresh (the shunt's share of the current hardly changes).
    EXPECT_LT(model.pixelCurrent(2, 4.0), 0.9 * freshCurrent);
    const double rise = DeviceModel::agingVoltage * (1 - left);
    EXPECT_NEAR(model.pixelCurrent(2, 4.0 + rise), freshCurrent, 1e-6 * freshCurrent);
    // Other pixels are untouched; pixels age at speeds of their own, near the device's rate.
    EXPECT_DOUBLE_EQ(model.agingFactor(3), 1.0);
    EXPECT_DOUBLE_EQ(model.pixelCurrent(3, 4.0), DeviceModel(0, false, 0.2).pixelCurrent(3, 4.0));
    for (int pixel = 1; pixel <= DeviceModel::pixelCount; ++pixel) {
        EXPECT_GT(model.params(pixel).agingSpeed, 0.7);
        EXPECT_LT(model.params(pixel).agingSpeed, 1.4);
    }
    EXPECT_NE(model.params(1).agingSpeed, model.params(2).agingSpeed);
}

TEST(SimModel, WithoutAgingOnTimeChangesNothing) {
    DeviceModel model(4, false, 0.0);
    const double current = model.pixelCurrent(5, 3.5);
    const double light = model.pixelIlluminance(5, current);
    model.addOnTime(5, 1000 * 3600.0);
    EXPECT_EQ(model.pixelCurrent(5, 3.5), current);
    EXPECT_EQ(model.pixelIlluminance(5, current), light);
}
