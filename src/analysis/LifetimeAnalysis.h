#pragma once

#include "analysis/PixelLifetime.h"
#include "core/Measure.h"

#include <QList>
#include <cmath>
#include <utility>
#include <vector>

namespace lucivolt {

// The lifetime figures of a run: one PixelLifetime per pixel, kept in the order the pixels were
// given (or first seen), fed with the run's cycle records. Each cycle costs O(1) per pixel.
class LifetimeAnalysis {
public:
    // A run over `pixel_list`: every pixel has figures from the start (empty until its first
    // row), so a pixel that never delivers a point still has its row in the summary.
    explicit LifetimeAnalysis(const QList<int>& pixel_list = {});

    // Adds each point of the cycle to its pixel ("time" in seconds and "Luminance"). A pixel
    // not seen before is added after the others.
    void addCycle(const CycleRecord& cycle);
    // Adds one row to one pixel, adding the pixel when it is new.
    void addRow(int pixel, double time_s, double luminance, double voltage = std::nan(""),
                double current = std::nan(""));

    // The run's pixels, in order.
    QList<int> pixels() const;
    // The pixel's analysis; nullptr for a pixel that is not part of the run.
    const PixelLifetime* pixel(int pixel) const;
    // Whether the pixel's luminance has fallen to `level` (false for an unknown pixel).
    bool reached(int pixel, LifetimeLevel level) const;
    // The figures of every pixel, in order.
    QList<PixelFigures> figures() const;

private:
    PixelLifetime& pixelEntry(int pixel);

    std::vector<std::pair<int, PixelLifetime>> m_pixels;
};

} // namespace lucivolt
