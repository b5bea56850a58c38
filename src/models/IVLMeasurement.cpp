#include "models/IVLMeasurement.h"

#include "board/Pause.h"
#include "board/Smartboardv2.h"
#include "core/Errors.h"
#include "models/SettingsCheck.h"
#include "models/SwitchOff.h"
#include "models/VoltageList.h"

namespace lucivolt {

using quorbane::CallOptions;
using quorbane::Device;

namespace {
const QString kCompliance = QStringLiteral("Current compliance reached.");
// More points than any sweep needs; guards against a step so small that the list cannot be
// built.
constexpr double kMaxPoints = 1e6;
} // namespace

IVLMeasurement::IVLMeasurement(QObject* parent) : QObject(parent) {}

std::optional<QString> IVLMeasurement::updateSettings(const IvlPlan& plan) {
    m_plan = plan;
    if (!plan.fault.isEmpty())
        return plan.fault;
    if (auto m = checkSystemSettings(plan.system))
        return m;
    m_osr = plan.system.osr_index + 1;
    m_meas_light = plan.measure_light;
    m_start_v = plan.start_v;
    m_end_v = plan.end_v;
    m_inc_v = plan.inc_v;
    m_settle_time = plan.settle_time;
    m_hysteresis = plan.hysteresis;
    m_pixel_list = plan.device.pixels;
    const double area = plan.device.pixel_area * 0.0001;
    m_inverted = plan.device.inverted;
    m_rules.configure(plan.system.address.trimmed(), plan.system.current_range,
                      plan.system.lux_range, area);
    if (auto m = checkPixelList(m_pixel_list))
        return m;

    if (m_inverted) {
        m_start_v *= -1;
        m_end_v *= -1;
        m_inc_v *= -1;
    }
    if (m_inc_v == 0)
        return QStringLiteral("Voltage increment cannot be zero.");
    if (m_start_v == m_end_v)
        return QStringLiteral("Start and end voltage cannot be equal.");
    if ((m_start_v < m_end_v && m_inc_v < 0) || (m_start_v > m_end_v && m_inc_v > 0))
        m_inc_v *= -1;
    const double count = voltagePointCount(m_start_v, m_end_v, m_inc_v);
    if (count < 0 || count > kMaxPoints)
        return QStringLiteral("Voltage range and increment give too many points.");
    m_volt_list = voltageList(m_start_v, m_end_v, m_inc_v);
    return std::nullopt;
}

IvlResult IVLMeasurement::measurement(const IvlPlan& plan, const MessageCallback& message_callback,
                                      const PointCallback& point_callback,
                                      const NextCallback& next_callback) {
    if (auto m = updateSettings(plan))
        throw ValueFailure(*m);
    m_rules.resetOutputState();
    const ClockScope clock(*m_clock);

    IvlResult result;
    try {
        for (int pixel : m_pixel_list) {
            if (m_stop.load()) {
                switchOffAtEnd(m_rules, message_callback);
                return result;
            }
            emitTo(next_callback, QString::number(pixel));
            try {
                initialiseDevice(pixel);
            } catch (const NoHolderFailure& e) {
                // Nothing is switched on yet: report and end.
                emitTo(message_callback, e.message());
                return result;
            }
            if (m_rules.autoRange() && m_rules.resetRangeLED(m_start_v))
                emitTo(message_callback, kCompliance);
            emitTo(message_callback, QStringLiteral("Measuring pixel %1").arg(pixel));
            result.append(PixelSeries{pixel, {}});
            if (sweepVoltage(pixel, result.last().series, point_callback))
                emitTo(message_callback, kCompliance);
            if (!switchOffAtEnd(m_rules, message_callback))
                return result;
        }
    } catch (const Failure& e) {
        // Keep what was measured: report, switch off as far as the link allows, and hand the
        // result so far back so that it is saved like any other ended run.
        endRunAfterFailure(m_rules, e, message_callback, "I-V measurement");
    }
    return result;
}

void IVLMeasurement::initialiseDevice(int pixel) {
    auto dev = m_rules.openLink();
    if (m_rules.rangeIndex() != 0)
        m_rules.setRange(*dev, m_rules.rangeIndex());
    sendSetting(*dev, {"smu1", "set", "osr", m_osr});
    sendSetting(*dev, {"smu1", "set", "voltage", m_start_v});
    m_rules.requireHolder(*dev);
    Smartboardv2::Initialise(*dev);
    Smartboardv2::LuxSensor(*dev, false);
    Smartboardv2::Pixel(*dev, pixel, true);
    if (m_meas_light) {
        const LuxMap m = luxMap(pixel);
        Smartboardv2::initLuxPixel(*dev, m.channel, m.lux_sensor,
                                   luxRange(m_rules.luxRangeIndex()).resolution);
    }
    m_rules.enableOutput(*dev, kSettingPause);
}

void IVLMeasurement::measurePoint(int pixel, double v, Series& series,
                                  const PointCallback& point_callback, bool forward,
                                  bool* compliance) {
    const std::optional<Point> p = measureIVL(luxMap(pixel).lux_sensor, v);
    if (!p)
        return;
    series.append(*p);
    emitTo(point_callback, pixel, *p);
    // On the forward pass a stop skips the range step; the return pass always takes it.
    if (m_rules.autoRange() && (!forward || !m_stop.load()))
        *compliance = m_rules.autoRangeLED((*p)[Quantity::Current]);
}

bool IVLMeasurement::sweepVoltage(int pixel, Series& series, const PointCallback& point_callback) {
    bool compliance = false;
    for (double v : m_volt_list) {
        if (m_stop.load())
            return compliance;
        measurePoint(pixel, v, series, point_callback, true, &compliance);
    }
    if (m_hysteresis) {
        // Back to the start without measuring the turning point twice.
        for (qsizetype i = m_volt_list.size() - 2; i >= 0; --i) {
            if (m_stop.load())
                return compliance;
            measurePoint(pixel, m_volt_list.at(i), series, point_callback, false, &compliance);
        }
    }
    return compliance;
}

std::optional<Point> IVLMeasurement::measureIVL(int lux_sensor, double set_v) {
    Point zero;
    zero[Quantity::Voltage] = m_inverted ? -set_v : set_v;

    auto dev = m_rules.openLink();
    const Reading drive = m_rules.driveAndRead(*dev, set_v);
    if (drive.compliance)
        return zero;
    if (m_rules.checkCompliance(*dev, set_v, drive.current))
        return zero;

    if (m_settle_time > 0 && !m_clock->sleepFor(m_settle_time, &m_stop))
        return std::nullopt;

    const quorbane::Reply reply = dev->call({"smu1", "oneshot", set_v});
    Reading final{set_v, 0.0, false};
    if (!isEmptyReply(reply))
        final = DriveRules::firstPair(reply);
    double v = final.voltage;
    double i = final.current;
    if (m_inverted) {
        v = -v;
        i = -i;
    }

    Point p;
    p[Quantity::Voltage] = v;
    p[Quantity::Current] = i;
    if (!m_meas_light)
        return p;
    double lux = 0, white = 0;
    m_rules.readLight(*dev, lux_sensor, &lux, &white);
    p[Quantity::Illuminance] = lux;
    p[Quantity::Luminance] = luminance(lux, m_rules.pixelArea());
    p[Quantity::WhiteCount] = white;
    m_rules.calculateEfficiency(p);
    return p;
}

} // namespace lucivolt
