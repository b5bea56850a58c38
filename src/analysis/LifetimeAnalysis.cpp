/*
 * Routes the rows of a run to one PixelLifetime per pixel and collects their figures. Rows come in
 * through addCycle or addRow, and pixelEntry finds or creates the pixel's entry. The queries only
 * read and never add a pixel.
 */
#include "analysis/LifetimeAnalysis.h"

#include <algorithm>

namespace lucivolt {

// Called only to create the entries; a pixel listed twice still gets one.
LifetimeAnalysis::LifetimeAnalysis(const QList<int>& pixel_list) {
    for (int p : pixel_list)
        pixelEntry(p);
}

void LifetimeAnalysis::addCycle(const CycleRecord& cycle) {
    for (const CyclePoint& point : cycle)
        addRow(point.pixel, point.time, point.point[Quantity::Luminance],
               point.point[Quantity::Voltage], point.point[Quantity::Current]);
}

void LifetimeAnalysis::addRow(int pixel, double time_s, double luminance, double voltage,
                              double current) {
    pixelEntry(pixel).addRow(time_s, luminance, voltage, current);
}

QList<int> LifetimeAnalysis::pixels() const {
    QList<int> out;
    out.reserve(static_cast<qsizetype>(m_pixels.size()));
    for (const auto& entry : m_pixels)
        out.append(entry.first);
    return out;
}

// The pointer leads into the vector's storage, so adding a new pixel afterwards may leave it
// dangling.
const PixelLifetime* LifetimeAnalysis::pixel(int pixel) const {
    const auto it = std::find_if(m_pixels.begin(), m_pixels.end(),
                                 [pixel](const auto& entry) { return entry.first == pixel; });
    return it == m_pixels.end() ? nullptr : &it->second;
}

bool LifetimeAnalysis::reached(int pixel, LifetimeLevel level) const {
    const PixelLifetime* p = this->pixel(pixel);
    return p != nullptr && p->reached(level);
}

QList<PixelFigures> LifetimeAnalysis::figures() const {
    QList<PixelFigures> out;
    out.reserve(static_cast<qsizetype>(m_pixels.size()));
    for (const auto& [pixel, analysis] : m_pixels)
        out.append(PixelFigures{pixel, analysis.figures()});
    return out;
}

PixelLifetime& LifetimeAnalysis::pixelEntry(int pixel) {
    // A run has at most twelve pixels: a linear search beats any map here.
    for (auto& entry : m_pixels)
        if (entry.first == pixel)
            return entry.second;
    // The reference holds only until the next new pixel is added, because the vector may then move
    // its entries; addRow uses it at once.
    return m_pixels.emplace_back(pixel, PixelLifetime{}).second;
}

} // namespace lucivolt
