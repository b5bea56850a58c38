#pragma once

#include <QtGlobal>
#include <array>
#include <cstdint>

namespace q410sim {

// Reproducible random numbers: the same seed gives the same sequence on every platform.
class Random {
public:
    explicit Random(quint64 seed);
    double uniform(); // [0, 1)
    double gauss();   // mean 0, standard deviation 1

private:
    quint64 next();
    std::array<quint64, 4> m_s{};
};

// The electrical and optical make-up of one pixel.
struct PixelParams {
    double saturationCurrent; // A
    double thermalVoltage;    // ideality times kT/q, V
    double seriesResistance;  // ohm
    double shuntResistance;   // ohm
    double efficiency;        // relative light yield, about 1
    double rollOffCurrent;    // A: yield halves at this current
    double agingSpeed;        // how fast this pixel ages, relative to the device's rate (about 1)
};

// The device under test: 12 pixels, each a diode with series and shunt resistance, like an
// OLED test pixel of 1 cm2: about 1 uA at 2.5 V, 1 mA at 3.2 V and 14 mA at 4 V, some 10 cd/A.
// Pixels switched on together are in parallel. Light is proportional to the forward current
// with efficiency roll-off. When aging is set, a pixel wears with its on-time as a real one
// does: its light per ampere fades, and the voltage it needs for a given current rises, so at
// a fixed voltage its current falls too.
class DeviceModel {
public:
    static constexpr int pixelCount = 12;
    // Illuminance at a pixel's sensor per ampere of forward current before roll-off.
    static constexpr double luxPerAmpere = 1.0e5;
    // Rise of the drive voltage at a given current by the time all light per ampere is lost
    // (a pixel at half its yield needs half of it more).
    static constexpr double agingVoltage = 0.4;

    DeviceModel(quint64 seed, bool inverted, double agingPerHour);

    // Current (A) into pixel (1-12) at terminal voltage v, in the instrument's sign.
    double pixelCurrent(int pixel, double v) const;
    // Illuminance (lx) at the pixel's own sensor while it carries current (instrument's sign).
    double pixelIlluminance(int pixel, double current) const;

    // Pixel (1-12) carries `factor` times its current, as a pixel of that many times the area.
    void setCurrentScale(int pixel, double factor) {
        m_scale.at(static_cast<std::size_t>(pixel - 1)) = factor;
    }
    // Pixel (1-12) ages `factor` times as fast as its parameters say.
    void setAgingSpeed(int pixel, double factor) {
        m_pixels.at(static_cast<std::size_t>(pixel - 1)).agingSpeed *= factor;
    }
    void addOnTime(int pixel, double seconds);
    double onTime(int pixel) const { return m_onSeconds.at(static_cast<std::size_t>(pixel - 1)); }
    // Whether aging also raises the voltage a pixel needs (on by default). Off, only the light
    // per ampere fades, so that L/L0 follows one curve of the stress at every drive.
    void setVoltageAging(bool on) { m_voltageAging = on; }
    // Illuminance (lx) the pixel would give at terminal voltage v when fresh (no aging), alone.
    double freshIlluminance(int pixel, double v) const;
    // Fraction of its initial light per ampere that the pixel still gives.
    double agingFactor(int pixel) const;
    const PixelParams& params(int pixel) const {
        return m_pixels.at(static_cast<std::size_t>(pixel - 1));
    }
    bool inverted() const { return m_inverted; }

private:
    static double forwardCurrent(const PixelParams& p, double v);

    std::array<PixelParams, pixelCount> m_pixels{};
    std::array<double, pixelCount> m_onSeconds{};
    std::array<double, pixelCount> m_scale{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    bool m_inverted;
    double m_agingPerHour;
    bool m_voltageAging = true;
};

} // namespace q410sim
