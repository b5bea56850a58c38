/*
 * Pins the exact bytes of the lifetime summary CSV, first for figures filled in by hand, then for
 * figures a run derives from its rows.
 */
#include "files/LifetimeSummary.h"
#include "analysis/LifetimeAnalysis.h"

#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

// Ten columns, so a pixel without figures is its number followed by nine commas.
const QByteArray kHeader = "Pixel,L0 (cd/m^2),LT95 (h),LT90 (h),LT80 (h),LT70 (h),LT50 (h),"
                           "LT50 projected (h),Tau (h),Beta\r\n";

} // namespace

TEST(LifetimeSummary, Bytes) {
    LifetimeFigures full;
    full.l0 = 1234.5;
    full.crossing_h = {0.25, 1.5, 12.0, 100.125, 2500.75};
    full.lt50_projected_h = 3100.0;
    full.tau_h = 4321.123456789;
    full.beta = 0.55;
    LifetimeFigures partial;
    partial.l0 = 0.0001;
    // The two small values pin the number format: 0.0001 is written as a decimal, 1e-05 with an
    // exponent.
    partial.crossing_h[0] = 1e-05;
    // Pixel 12 ahead of 5 shows that rows keep the list's order.
    const QList<PixelFigures> figures{{1, full}, {12, partial}, {5, {}}};
    EXPECT_EQ(lifetimeSummaryBytes(figures),
              kHeader + "1,1234.5,0.25,1.5,12.0,100.125,2500.75,3100.0,4321.123456789,0.55\r\n"
                        "12,0.0001,1e-05,,,,,,,\r\n"
                        "5,,,,,,,,,\r\n");
    EXPECT_EQ(lifetimeSummaryBytes({}), kHeader);
    EXPECT_EQ(lifetimeSummaryFileName("Device 1"), "Device 1 Lifetime Summary.csv");
}

TEST(LifetimeSummary, BytesOfARunsFigures) {
    // Pixel 2 crosses LT95 and LT90 exactly on its rows, six minutes apart; pixel 4 never
    // delivered a point; too few rows for a fit.
    LifetimeAnalysis run({2, 4});
    run.addRow(2, 0.0, 100.0);
    // L0 is the first row's 100, so 95 is exactly LT95, at 360 / 3600 = 0.1 h.
    run.addRow(2, 360.0, 95.0);
    run.addRow(2, 720.0, 90.0);
    EXPECT_EQ(lifetimeSummaryBytes(run.figures()), kHeader + "2,100.0,0.1,0.2,,,,,,\r\n"
                                                             "4,,,,,,,,,\r\n");
}
