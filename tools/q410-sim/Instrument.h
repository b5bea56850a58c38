#pragma once

#include "DeviceModel.h"
#include "SimOptions.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <array>
#include <chrono>
#include <optional>

namespace q410sim {

// The source-measure unit with its test board: executes one command text at a time and
// gives the reply to send, if any. Knows nothing of transports.
class Instrument {
public:
    // Full scale of current ranges 1-5 (A).
    static constexpr std::array<double, 5> fullScale = {0.2, 0.02, 0.002, 0.0002, 0.00002};

    explicit Instrument(const SimOptions& options);

    // command: the text as received; surrounding white space is ignored.
    std::optional<QByteArray> execute(const QString& command);

    quint64 serialWord() const;
    const DeviceModel& model() const { return m_model; }

private:
    struct Reading {
        bool valid = false;
        double voltage = 0.0;
        double current = 0.0;
    };
    struct Sensor {
        bool enabled = false;
        int resolution = 0; // code 0-7
    };

    std::optional<QByteArray> smu(const QStringList& words);
    std::optional<QByteArray> smartio(const QStringList& words);
    std::optional<QByteArray> eeprom(const QStringList& words);

    void advanceClock();
    bool outputConnected() const;
    double totalCurrent(double v) const;
    // The voltage across the pixels: the set voltage, or lower while the output limits the
    // current to the range's full scale.
    double operatingVoltage() const;
    bool overLimit() const;
    Reading oneshot(double v);
    QByteArray luxReply(int sensor);
    QByteArray whiteReply(int sensor);
    double sensorIlluminance(int sensor) const;
    // The pixel under sensor `sensor` of the channel in force.
    int pixelUnder(int sensor) const;

    SimOptions m_options;
    DeviceModel m_model;
    Random m_noise;
    std::chrono::steady_clock::time_point m_lastTick;

    int m_range = 1;
    int m_osr = 1;
    double m_voltage = 0.0;
    bool m_enabled = false;
    std::array<bool, 16> m_pins{};
    std::array<bool, 2> m_portDirection{};
    int m_channel = 0;
    std::array<std::array<Sensor, 2>, 6> m_sensors{};
    QMap<qint64, quint8> m_eeprom;
    std::array<qint64, 12> m_whiteReadings{}; // per pixel, for --tag-pixels
    qint64 m_oneshots = 0;
};

} // namespace q410sim
