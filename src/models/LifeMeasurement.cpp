#include "models/LifeMeasurement.h"

#include "board/Pause.h"
#include "board/Smartboardv2.h"
#include "core/Errors.h"
#include "models/SettingsCheck.h"
#include "models/SwitchOff.h"

#include <QTimeZone>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace lucivolt {

using quorbane::CallOptions;
using quorbane::Device;

namespace {
const QString kSystem = QStringLiteral("SYSTEM");
const QString kLifetime = QStringLiteral("LIFETIME");
const QString kDevice = QStringLiteral("DEVICE");
const QString kCompliance = QStringLiteral("Current compliance reached, stopping measurement");
// The longest wait between two tests of the stop flag.
constexpr double kPollInterval = 0.01;

// The wall clock in milliseconds since the epoch, with its sub-millisecond part.
double wallClockMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// The first cycle index whose due time lies at or after `elapsed` seconds: the cycles before it
// fell due while nothing was measured and are skipped.
qint64 nextDueCycle(double elapsed, double interval) {
    if (interval <= 0 || elapsed <= 0)
        return 0;
    return static_cast<qint64>(std::ceil(elapsed / interval));
}

} // namespace

LifeMeasurement::LifeMeasurement(QObject* parent) : QObject(parent) {}

void LifeMeasurement::resumeFrom(const QDateTime& origin_utc) {
    m_resume_origin_ms.store(origin_utc.isValid() ? origin_utc.toMSecsSinceEpoch() : kNoOrigin);
}

QDateTime LifeMeasurement::runOrigin() const {
    const qint64 ms = m_origin_ms.load();
    return ms == kNoOrigin ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

std::optional<QString> LifeMeasurement::updateSettings(const SettingDict& s) {
    m_setting_dict = s;
    if (auto m = checkSystemSettings(s))
        return m;
    const int led_i_range = s.toInt(kSystem, QStringLiteral("led_i_range"));
    const int lux_range = s.toInt(kSystem, QStringLiteral("lux_range"));
    m_osr = s.toInt(kSystem, QStringLiteral("osr")) + 1;
    m_duration = s.toDouble(kLifetime, QStringLiteral("duration")) * 3600;
    m_interval = s.toDouble(kLifetime, QStringLiteral("interval")) * 60;
    m_hold_v = s.toDouble(kLifetime, QStringLiteral("hold_v"));
    m_pixel_list = s.toIntList(kDevice, QStringLiteral("pixel_list"));
    const double area = s.toDouble(kDevice, QStringLiteral("pixel_area")) * 0.0001;
    m_inverted = s.toInt(kDevice, QStringLiteral("inverted")) == 1;
    m_rules.configure(s.toText(kSystem, QStringLiteral("address")).trimmed(), led_i_range,
                      lux_range, area);
    if (m_pixel_list.isEmpty())
        return QStringLiteral("No pixels selected.");
    if (auto m = checkPixelList(m_pixel_list))
        return m;
    if (!std::isfinite(m_duration) || !std::isfinite(m_interval) || m_interval < 0 ||
        !std::isfinite(m_hold_v))
        return QStringLiteral("Invalid lifetime settings.");
    if (m_inverted)
        m_hold_v *= -1;
    return std::nullopt;
}

bool LifeMeasurement::measurement(const SettingDict& setting_dict,
                                  const MessageCallback& message_callback,
                                  const DataCallback& data_callback, const NextCallback&) {
    const qint64 resume_origin = m_resume_origin_ms.exchange(kNoOrigin);
    m_origin_ms.store(kNoOrigin);
    if (auto m = updateSettings(setting_dict))
        throw ValueFailure(*m);
    m_resume_origin = resume_origin;
    m_rules.resetOutputState();
    try {
        return run(message_callback, data_callback);
    } catch (const Failure& e) {
        endRunAfterFailure(m_rules, e, message_callback, "Lifetime measurement");
        return false;
    } catch (...) {
        // Not a failure of the instrument or its link: still leave the device unpowered, then
        // let the failure pass on.
        m_rules.switchOff();
        throw;
    }
}

bool LifeMeasurement::run(const MessageCallback& message_callback,
                          const DataCallback& data_callback) {
    try {
        initialiseDevice();
    } catch (const NoHolderFailure& e) {
        endRunAfterFailure(m_rules, e.message(), message_callback);
        return false;
    }
    const auto stopHere = [&] {
        switchOffAtEnd(m_rules, message_callback);
        return false;
    };

    const bool single = m_pixel_list.size() == 1;
    if (single) {
        pixelOn(m_pixel_list.first());
        if (m_rules.autoRange() && m_rules.resetRangeLED(m_hold_v)) {
            emitTo(message_callback, kCompliance);
            return stopHere();
        }
    }
    if (m_stop.load())
        return stopHere();

    const bool resumed = m_resume_origin != kNoOrigin;
    const qint64 origin_ms = resumed ? m_resume_origin : static_cast<qint64>(wallClockMs());
    m_origin_ms.store(origin_ms);
    const auto seconds_since_origin = [&] { return (wallClockMs() - origin_ms) / 1000.0; };
    double elapsed = seconds_since_origin();
    qint64 due_cycle = resumed ? nextDueCycle(elapsed, m_interval) : 0;
    double next_due = due_cycle * m_interval;
    int cycle = 0;
    while (elapsed < m_duration) {
        if (m_stop.load())
            return stopHere();
        elapsed = seconds_since_origin();
        if (elapsed >= m_duration)
            break;
        if (elapsed < next_due) {
            // Wait in short steps so that a stop is seen quickly, and wake at the due time
            // itself rather than up to one step after it.
            waitStep(next_due - elapsed, kPollInterval);
            continue;
        }
        CycleRecord record;
        if (!single) {
            toggleAllPixels(false);
            ++cycle;
            emitTo(message_callback, QStringLiteral("Measurement cycle %1").arg(cycle));
        }
        for (int pixel : m_pixel_list) {
            if (m_stop.load())
                return stopHere();
            if (!single)
                pixelOn(pixel);
            const Point p = measureIVL(luxMap(pixel).lux_sensor);
            if (single && m_rules.autoRange() && m_rules.autoRangeLED(p[Quantity::Current])) {
                emitTo(message_callback, kCompliance);
                return stopHere();
            }
            record.append(CyclePoint{pixel, elapsed, p});
            if (!single)
                luxSensorOff(pixel);
        }
        emitTo(data_callback, QVariant::fromValue(record));
        next_due = static_cast<double>(++due_cycle) * m_interval;
        if (!single)
            toggleAllPixels(true);
    }
    // The run reached its duration: it counts as complete even when the switch-off then fails
    // (which is reported, and shows in rules().outputMayBeOn()).
    switchOffAtEnd(m_rules, message_callback);
    return true;
}

void LifeMeasurement::initialiseDevice() {
    auto dev = m_rules.openLink();
    m_rules.setRange(*dev, m_rules.rangeIndex());
    sendSetting(*dev, {"smu1", "set", "osr", m_osr}, kSettingPause);
    sendSetting(*dev, {"smu1", "set", "voltage", m_hold_v}, kSettingPause);
    m_rules.requireHolder(*dev);
    m_rules.enableOutput(*dev, 1.0);
}

void LifeMeasurement::pixelOn(int pixel) {
    auto dev = m_rules.openLink();
    Smartboardv2::Initialise(*dev);
    Smartboardv2::LuxSensor(*dev, false);
    Smartboardv2::Pixel(*dev, pixel, true);
    const LuxMap m = luxMap(pixel);
    Smartboardv2::initLuxPixel(*dev, m.channel, m.lux_sensor,
                               luxRange(m_rules.luxRangeIndex()).resolution);
}

bool LifeMeasurement::luxSensorOff(int pixel) {
    try {
        auto dev = m_rules.openLink();
        Smartboardv2::luxEnable(*dev, luxMap(pixel).lux_sensor, false);
        return true;
    } catch (const SerialFailure&) {
        return false;
    } catch (const ConnectionFailure&) {
        return false;
    }
}

bool LifeMeasurement::toggleAllPixels(bool enable) {
    try {
        auto dev = m_rules.openLink();
        return Smartboardv2::PixelMultiple(*dev, m_pixel_list, enable);
    } catch (const SerialFailure&) {
        return false;
    }
}

Point LifeMeasurement::measureIVL(int lux_sensor) {
    Reading drive;
    double lux = 0, white = 0;
    {
        auto dev = m_rules.openLink();
        drive = m_rules.driveAndRead(*dev, m_hold_v);
        pause(luxRange(m_rules.luxRangeIndex()).delay);
        m_rules.readLight(*dev, lux_sensor, &lux, &white);
    }
    Point p;
    p[Quantity::Voltage] = m_inverted ? -drive.voltage : drive.voltage;
    p[Quantity::Current] = m_inverted ? -drive.current : drive.current;
    p[Quantity::Illuminance] = lux;
    p[Quantity::Luminance] = luminance(lux, m_rules.pixelArea());
    p[Quantity::WhiteCount] = white;
    m_rules.calculateEfficiency(p);
    return p;
}

} // namespace lucivolt
