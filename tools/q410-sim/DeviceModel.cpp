#include "DeviceModel.h"

#include <algorithm>
#include <cmath>

namespace q410sim {

// xoshiro256** seeded through splitmix64: defined bit for bit, so a seed means the same device
// everywhere (the standard library's distributions are not).
Random::Random(quint64 seed) {
    quint64 x = seed;
    for (quint64& s : m_s) {
        x += 0x9E3779B97F4A7C15ULL;
        quint64 z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        s = z ^ (z >> 31);
    }
}

quint64 Random::next() {
    auto rotl = [](quint64 v, int k) { return (v << k) | (v >> (64 - k)); };
    const quint64 result = rotl(m_s[1] * 5, 7) * 9;
    const quint64 t = m_s[1] << 17;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = rotl(m_s[3], 45);
    return result;
}

double Random::uniform() {
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

double Random::gauss() {
    // Box-Muller; 1 - uniform() lies in (0, 1], so the logarithm is finite.
    const double u1 = 1.0 - uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
}

DeviceModel::DeviceModel(quint64 seed, bool inverted, double agingPerHour)
    : m_inverted(inverted), m_agingPerHour(agingPerHour) {
    // Its own stream, so that the device does not depend on how much noise was drawn.
    Random r(seed ^ 0x5DEECE66DULL);
    for (PixelParams& p : m_pixels) {
        p.saturationCurrent = 1.5e-17 * std::exp(0.3 * r.gauss());
        p.thermalVoltage = 0.1 * (1.0 + 0.03 * r.gauss());
        p.seriesResistance = 40.0 * (1.0 + 0.1 * r.gauss());
        p.shuntResistance = 2.0e8 * (1.0 + 0.2 * r.gauss());
        p.efficiency = 1.0 + 0.08 * r.gauss();
        p.rollOffCurrent = 0.03 * (1.0 + 0.1 * r.gauss());
    }
    // Drawn after the parameters above, which thus stay what they were before pixels aged
    // at rates of their own.
    for (PixelParams& p : m_pixels)
        p.agingSpeed = std::exp(0.1 * r.gauss());
}

double DeviceModel::forwardCurrent(const PixelParams& p, double v) {
    // Solve f(vd) = vd + j(vd) * Rs - v = 0 for the junction voltage vd, which lies between 0
    // and v and where f grows with vd: Newton steps, falling back to bisection whenever a
    // step would leave the bracket.
    auto junction = [&p](double vd) {
        const double x = std::min(vd / p.thermalVoltage, 700.0);
        return p.saturationCurrent * std::expm1(x) + vd / p.shuntResistance;
    };
    auto slope = [&p](double vd) {
        const double x = std::min(vd / p.thermalVoltage, 700.0);
        return p.saturationCurrent / p.thermalVoltage * std::exp(x) + 1.0 / p.shuntResistance;
    };
    double lo = std::min(0.0, v);
    double hi = std::max(0.0, v);
    double vd = 0.5 * (lo + hi);
    for (int i = 0; i < 200 && hi - lo > 1e-13; ++i) {
        const double f = vd + junction(vd) * p.seriesResistance - v;
        if (f > 0)
            hi = vd;
        else
            lo = vd;
        const double next = vd - f / (1.0 + slope(vd) * p.seriesResistance);
        if (std::abs(next - vd) < 1e-13) {
            vd = next; // converged
            break;
        }
        vd = (next > lo && next < hi) ? next : 0.5 * (lo + hi);
    }
    return (v - vd) / p.seriesResistance;
}

double DeviceModel::pixelCurrent(int pixel, double v) const {
    PixelParams p = params(pixel);
    const double aged = agingFactor(pixel);
    if (aged < 1.0 && m_voltageAging) {
        // The junction needs agingVoltage * (1 - aged) more for the same diode current.
        p.saturationCurrent *= std::exp(-agingVoltage * (1.0 - aged) / p.thermalVoltage);
    }
    const double scale = m_scale.at(static_cast<std::size_t>(pixel - 1));
    return scale * (m_inverted ? -forwardCurrent(p, -v) : forwardCurrent(p, v));
}

double DeviceModel::pixelIlluminance(int pixel, double current) const {
    const double forward = m_inverted ? -current : current;
    if (!(forward > 0.0))
        return 0.0;
    const PixelParams& p = params(pixel);
    return luxPerAmpere * p.efficiency * forward / (1.0 + forward / p.rollOffCurrent) *
           agingFactor(pixel);
}

double DeviceModel::freshIlluminance(int pixel, double v) const {
    const PixelParams& p = params(pixel);
    const double scale = m_scale.at(static_cast<std::size_t>(pixel - 1));
    const double forward = scale * forwardCurrent(p, m_inverted ? -v : v);
    if (!(forward > 0.0))
        return 0.0;
    return luxPerAmpere * p.efficiency * forward / (1.0 + forward / p.rollOffCurrent);
}

void DeviceModel::addOnTime(int pixel, double seconds) {
    m_onSeconds.at(static_cast<std::size_t>(pixel - 1)) += seconds;
}

double DeviceModel::agingFactor(int pixel) const {
    if (m_agingPerHour <= 0.0)
        return 1.0;
    return std::pow(1.0 - m_agingPerHour, params(pixel).agingSpeed * onTime(pixel) / 3600.0);
}

} // namespace q410sim
