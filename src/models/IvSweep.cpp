/*
 * Turns an I-V plan into a checked list of drive voltages and measures one pixel along it.
 * readIvSweep() has to accept the plan first; then setUp() prepares instrument and board, and
 * sweep() walks the list, taking each point through measurePoint() and measureIVL(). Voltages are
 * kept in the drive's sign throughout and turned back to the user's sign only in the points.
 */
#include "models/IvSweep.h"

#include "board/Pause.h"
#include "board/Smartboardv2.h"
#include "models/SettingsCheck.h"
#include "models/VoltageList.h"

namespace lucivolt {

namespace {
// More points than any sweep needs; guards against a step so small that the list cannot be
// built.
constexpr double kMaxPoints = 1e6;
} // namespace

std::optional<QString> readIvSweep(const IvlPlan& plan, DriveRules& rules, IvSweepSettings& out) {
    if (!plan.fault.isEmpty())
        return plan.fault;
    if (auto m = checkSystemSettings(plan.system))
        return m;
    out.osr = plan.system.osr_index + 1;
    out.meas_light = plan.measure_light;
    double start_v = plan.start_v;
    double end_v = plan.end_v;
    double inc_v = plan.inc_v;
    out.settle_time = plan.settle_time;
    out.hysteresis = plan.hysteresis;
    out.pixel_list = plan.device.pixels;
    out.inverted = plan.device.inverted;
    // From here on a rejected plan has already changed the rules and part of `out`, so neither may
    // be used for a run unless nothing was returned. The pixel area goes in scaled: a plan value
    // of 4 becomes 0.0004.
    rules.configure(plan.system.address.trimmed(), plan.system.current_range,
                    plan.system.lux_range, plan.device.pixel_area * 0.0001);
    if (auto m = checkPixelList(out.pixel_list))
        return m;

    // An inverted device is driven with the opposite sign: a plan of 0 to 5 V in steps of 0.5 V
    // becomes 0 to -5 V in steps of -0.5 V.
    if (out.inverted) {
        start_v *= -1;
        end_v *= -1;
        inc_v *= -1;
    }
    if (inc_v == 0)
        return QStringLiteral("Voltage increment cannot be zero.");
    if (start_v == end_v)
        return QStringLiteral("Start and end voltage cannot be equal.");
    // The sign of the step follows the direction of the sweep, so 5 V to 0 V with a step of 0.5 V
    // runs with -0.5 V.
    if ((start_v < end_v && inc_v < 0) || (start_v > end_v && inc_v > 0))
        inc_v *= -1;
    // Counted before the list is built, so that an excessive one is never allocated: 0 to 10 V in
    // steps of 1e-6 V would be about ten million points, over the limit.
    const double count = voltagePointCount(start_v, end_v, inc_v);
    if (count < 0 || count > kMaxPoints)
        return QStringLiteral("Voltage range and increment give too many points.");
    out.start_v = start_v;
    out.volt_list = voltageList(start_v, end_v, inc_v);
    return std::nullopt;
}

void IvSweep::setUp(int pixel) {
    auto dev = m_rules.openLink();
    if (m_rules.rangeIndex() != 0)
        m_rules.setRange(*dev, m_rules.rangeIndex());
    sendSetting(*dev, {"smu1", "set", "osr", m_settings.osr});
    sendSetting(*dev, {"smu1", "set", "voltage", m_settings.start_v});
    // A missing holder throws here, before the board is touched and before the output comes on
    // with the voltage set above.
    m_rules.requireHolder(*dev);
    Smartboardv2::Initialise(*dev);
    Smartboardv2::LuxSensor(*dev, false);
    Smartboardv2::Pixel(*dev, pixel, true);
    if (m_settings.meas_light) {
        const LuxMap m = luxMap(pixel);
        Smartboardv2::initLuxPixel(*dev, m.channel, m.lux_sensor,
                                   luxRange(m_rules.luxRangeIndex()).resolution);
    }
    m_rules.enableOutput(*dev, kSettingPause);
}

void IvSweep::measurePoint(int pixel, int lux_sensor, double v, Series& series,
                           const PointCallback& point_callback, bool forward, bool* compliance) {
    const std::optional<Point> p = measureIVL(lux_sensor, v);
    if (!p)
        return;
    // The point is stored and sent before the range step, so a failure in that step does not lose
    // it.
    series.append(*p);
    emitTo(point_callback, pixel, *p);
    // On the forward pass a stop skips the range step; the return pass always takes it.
    if (m_rules.autoRange() && (!forward || !m_stop.load()))
        *compliance = m_rules.autoRangeLED((*p)[Quantity::Current]);
}

bool IvSweep::sweep(int pixel, Series& series, const PointCallback& point_callback) {
    const int sensor = luxMap(pixel).lux_sensor;
    const QVector<double>& volts = m_settings.volt_list;
    bool compliance = false;
    for (double v : volts) {
        if (m_stop.load())
            return compliance;
        measurePoint(pixel, sensor, v, series, point_callback, true, &compliance);
    }
    // The list 0, 1, 2 V is followed by 1, 0 V, five points in all. The index is signed, so a list
    // of one voltage gives -1 and no return pass.
    if (m_settings.hysteresis) {
        // Back to the start without measuring the turning point twice.
        for (qsizetype i = volts.size() - 2; i >= 0; --i) {
            if (m_stop.load())
                return compliance;
            measurePoint(pixel, sensor, volts.at(i), series, point_callback, false, &compliance);
        }
    }
    return compliance;
}

std::optional<Point> IvSweep::measureIVL(int lux_sensor, double set_v) {
    const bool inverted = m_settings.inverted;
    // Returned when compliance ends the point early: it carries only the set voltage, in the
    // user's sign, and the sweep records it like any other point.
    Point zero;
    zero[Quantity::Voltage] = inverted ? -set_v : set_v;

    auto dev = m_rules.openLink();
    const Reading drive = m_rules.driveAndRead(*dev, set_v);
    if (drive.compliance)
        return zero;
    if (m_rules.checkCompliance(*dev, set_v, drive.current))
        return zero;

    if (m_settings.settle_time > 0 && !m_clock.sleepFor(m_settings.settle_time, &m_stop))
        return std::nullopt;

    // The reading before the settle wait only decides on compliance; the recorded values come from
    // this second one. An empty reply leaves the set voltage with a current of 0.
    const quorbane::Reply reply = dev->call({"smu1", "oneshot", set_v});
    Reading final{set_v, 0.0, false};
    if (!isEmptyReply(reply))
        final = DriveRules::firstPair(reply);
    double v = final.voltage;
    double i = final.current;
    if (inverted) {
        v = -v;
        i = -i;
    }

    Point p;
    p[Quantity::Voltage] = v;
    p[Quantity::Current] = i;
    if (!m_settings.meas_light)
        return p;
    double lux = 0, white = 0;
    m_rules.readLight(*dev, lux_sensor, &lux, &white);
    p[Quantity::Illuminance] = lux;
    p[Quantity::Luminance] = luminance(lux, m_rules.pixelArea());
    p[Quantity::WhiteCount] = white;
    // Comes last because it works on the point with its electrical and light values filled in.
    m_rules.calculateEfficiency(p);
    return p;
}

} // namespace lucivolt
