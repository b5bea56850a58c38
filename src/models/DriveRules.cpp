/*
 * Sets voltages on a pixel, keeps the current range suited to what is measured, and turns light
 * readings into luminance and efficiencies. The free functions decide range steps from the tables;
 * the DriveRules methods carry them out over a link and keep the index in m_r, which later limits
 * and thresholds are looked up by. configure must come first, since it supplies the address and
 * the starting index. The stop flag ends the re-ranging loops that watch the current, and a
 * separate output flag decides how long switchOff keeps trying.
 */
#include "models/DriveRules.h"

#include "board/Pause.h"
#include "board/Smartboardv2.h"
#include "core/Errors.h"
#include "core/NumberText.h"

#include <cmath>
#include <numbers>

namespace lucivolt {

using quorbane::CallOptions;
using quorbane::Device;
using quorbane::Reply;

namespace {
const char* const kSmu = "smu1";

QString describe(const Reply& r) {
    QString text;
    if (r.isText())
        text = r.text();
    else if (r.isTextList())
        text = r.textList().join(QLatin1Char('\n'));
    else if (r.isNumber())
        text = numberText(r.number());
    else if (r.isArray())
        text = QStringLiteral("an array");
    else if (r.isMatrix())
        text = QStringLiteral("a matrix");
    else
        text = QStringLiteral("nothing");
    // Keeps the failure message short however long the reply was.
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("...");
    return text;
}

} // namespace

double efficiencyThreshold(int r) {
    // Range 1 reads entry 0 (0.5 mA) and range 5 entry 4 (10 nA); the compliance state shares that
    // last entry.
    return r <= 0 ? ranges::i_accuracy.back() : ranges::i_accuracy[static_cast<std::size_t>(r - 1)];
}

RangeStep stepUp(int r) {
    if (r <= ranges::kLargest)
        return {0, true, false};
    return {r - 1, false, true};
}

RangeStep rangeStepAfterPoint(int r, double current, bool error_flag) {
    const double mag = std::fabs(current);
    // Tested before the step down, so an error flag moves the range up even at a tiny current.
    if (mag > ranges::limit_i_up[static_cast<std::size_t>(r)] || error_flag)
        return stepUp(r);
    // On range 2, 0.5 mA is below 1 mA and moves to range 3, whose upper limit is 1.5 mA. The gap
    // between the two limits keeps a current near the boundary from switching back and forth. From
    // the compliance state, a current below 0.1 A returns to range 1.
    if (r != ranges::kSmallest && mag < ranges::limit_i_down[static_cast<std::size_t>(r + 1)])
        return {r + 1, false, true};
    return {r, false, false};
}

bool overUpperLimit(int r, double current) {
    return std::fabs(current) >= ranges::limit_i_up[static_cast<std::size_t>(r)];
}

bool belowNextLowerLimit(int r, double current) {
    // The first test also guards the table: r + 1 would lie past its end on range 5.
    return r != ranges::kSmallest &&
           std::fabs(current) < ranges::limit_i_down[static_cast<std::size_t>(r + 1)];
}

LuxMap luxMap(int pixel) {
    // Two neighbouring pixels share a channel: pixel 1 gives channel 0, sensor 1; pixel 2 channel
    // 0, sensor 0; pixel 12 channel 5, sensor 0.
    return {(pixel - 1) / 2, pixel % 2 == 1 ? 1 : 0};
}

const LuxRange& luxRange(int lux_range_index) {
    return kLuxRanges[static_cast<std::size_t>(lux_range_index)];
}

double cleanIlluminance(double lux, int lux_range_index) {
    if (lux > 400000000.0 || lux < 0)
        lux = 0;
    // Range 0 is exempt, so its reading of 1.8432 is kept.
    if (lux_range_index != 0 && lux == luxRange(lux_range_index).lux_res)
        lux = 0;
    return lux;
}

double luminance(double lux, double pixel_area_m2) {
    // The area must not be 0. For example, 100 lx over 4e-6 m^2 gives 2500 cd/m^2.
    return (lux * 0.0001) / pixel_area_m2;
}

void calculateEfficiency(Point& point, double pixel_area_m2, int r) {
    const double i = point[Quantity::Current];
    const double v = point[Quantity::Voltage];
    const double l = point[Quantity::Luminance];
    // The threshold is above 0 on every range, so the divisions below never see a current of 0.
    if (std::fabs(i) > efficiencyThreshold(r)) {
        point[Quantity::CurrentEfficiency] = l / (i / pixel_area_m2);
        // Luminance times area times pi is the luminous flux of a Lambertian emitter, here divided
        // by the electrical power.
        point[Quantity::PowerEfficiency] = (l * pixel_area_m2 * std::numbers::pi) / (i * v);
    } else {
        point[Quantity::CurrentEfficiency] = 0;
        point[Quantity::PowerEfficiency] = 0;
    }
}

bool isEmptyReply(const Reply& r) {
    // An empty matrix does not count as empty here; firstPair reports it as an unexpected reply.
    return (r.isText() && r.text().isEmpty()) || (r.isTextList() && r.textList().isEmpty());
}

bool errorFlagFromReply(const Reply& reply) {
    return reply.isText() && reply.text() == QStringLiteral("true") + QChar(u'\0');
}

void DriveRules::configure(const QString& address, int led_i_range_setting, int lux_range_index,
                           double pixel_area_m2) {
    m_address = address;
    m_port = quorbane::portForAddress(address);
    m_auto_range = led_i_range_setting == 0;
    // Only the index is set; nothing is sent to the instrument until setRange.
    m_r = m_auto_range ? ranges::kLargest : led_i_range_setting;
    m_lux_range_index = lux_range_index;
    m_pixel_area = pixel_area_m2;
}

std::unique_ptr<Device> DriveRules::openLink() const {
    return std::make_unique<Device>(m_address, m_port, quorbane::DeviceOptions{0.1, m_limits});
}

Reply DriveRules::oneshot(Device& dev, double v) {
    return dev.call({kSmu, "oneshot", v});
}

Reading DriveRules::firstPair(const Reply& reply) {
    if (reply.isMatrix()) {
        const auto m = reply.matrix();
        if (!m.isEmpty() && m.first().size() >= 2)
            return {m.first().at(0), m.first().at(1), false};
    }
    if (isEmptyReply(reply))
        throw ValueFailure(QStringLiteral("No reading from instrument."));
    throw ValueFailure(QStringLiteral("Unexpected reply from instrument: %1").arg(describe(reply)));
}

Reading DriveRules::driveAndRead(Device& dev, double v) {
    // Ends by itself: every empty reply moves the index one step towards compliance, so from range
    // 5 at most five tries are made. On a fixed range the first empty reply already means
    // compliance.
    for (;;) {
        const Reply reply = oneshot(dev, v);
        if (!isEmptyReply(reply))
            return firstPair(reply);
        bool compliance = true;
        if (m_auto_range)
            compliance = changeLEDRangeUp(dev);
        if (compliance)
            return {v, 0.0, true};
    }
}

bool DriveRules::checkCompliance(Device& dev, double set_v, double current) {
    bool compliance = false;
    // On range 3, 2 mA is above 1.5 mA, so range 2 is set and the voltage read again; 2 mA is
    // below 15 mA there and the loop ends. On range 1, 0.25 A reports compliance at once.
    while (m_auto_range && overUpperLimit(m_r, current)) {
        compliance = changeLEDRangeUp(dev);
        if (compliance || m_stop.load())
            break;
        // Unlike in driveAndRead, an empty reply here throws instead of stepping the range.
        current = firstPair(oneshot(dev, set_v)).current;
    }
    return compliance;
}

bool DriveRules::changeLEDRangeUp(Device& dev) {
    const RangeStep step = stepUp(m_r);
    m_r = step.r;
    if (step.send_range)
        setRange(dev, m_r);
    return step.compliance;
}

bool DriveRules::setRange(Device& dev, int i_range) {
    sendSetting(dev, {kSmu, "set", "range", i_range});
    // The result is constant: sending a range never reports compliance.
    return false;
}

bool DriveRules::readErrorFlag(Device& dev) {
    return errorFlagFromReply(dev.call({kSmu, "get", "error"}));
}

bool DriveRules::autoRangeLED(double current) {
    auto dev = openLink();
    const RangeStep step = rangeStepAfterPoint(m_r, current, readErrorFlag(*dev));
    m_r = step.r;
    if (step.send_range)
        setRange(*dev, m_r);
    return step.compliance;
}

bool DriveRules::resetRangeLED(double v0) {
    bool compliance = false;
    m_r = ranges::kLargest;
    double current = 0.0;
    {
        // The enclosing block ends this link before the walk, where autoRangeLED opens one of its
        // own.
        auto dev = openLink();
        setRange(*dev, ranges::kLargest);
        sendSetting(*dev, {kSmu, "set", "voltage", v0});
        // There is no larger range to turn to, so an error here is reported as compliance, with
        // the index left at 1.
        if (readErrorFlag(*dev))
            return true;
        current = firstPair(oneshot(*dev, v0)).current;
    }
    // Walks down while the current is below the next range's lower limit. A stop request ends
    // the walk too, so that an instrument that keeps flagging errors cannot hold the run.
    while (belowNextLowerLimit(m_r, current) && !m_stop.load()) {
        // A steady 0.05 mA walks from range 1 to 4: it is below 10 mA, 1 mA and 0.1 mA in turn,
        // but not below the 0.01 mA needed for range 5.
        compliance = autoRangeLED(current);
        if (compliance)
            break;
        auto dev = openLink();
        current = firstPair(oneshot(*dev, v0)).current;
    }
    return compliance;
}

void DriveRules::readLight(Device& dev, int lux_sensor, double* lux, double* white) const {
    const Reply e = Smartboardv2::getLux(dev, lux_sensor);
    // Both readings must be numbers. When the white count fails, *lux has already been written.
    if (!e.isNumber())
        throw ValueFailure(
            QStringLiteral("Illuminance reading is not a number: %1").arg(describe(e)));
    *lux = cleanIlluminance(e.number(), m_lux_range_index);
    const Reply w = Smartboardv2::getWhite(dev, lux_sensor);
    if (!w.isNumber())
        throw ValueFailure(
            QStringLiteral("White count reading is not a number: %1").arg(describe(w)));
    *white = w.number();
}

void DriveRules::calculateEfficiency(Point& point) const {
    lucivolt::calculateEfficiency(point, m_pixel_area, m_r);
}

void DriveRules::requireHolder(Device& dev) const {
    if (Smartboardv2::getRiserConnected(dev) == 0)
        throw NoHolderFailure();
}

void DriveRules::enableOutput(Device& dev, double pause_after) {
    // Marked before it is sent: a failure while sending leaves the output's state unknown.
    m_output_on.store(true);
    sendSetting(dev, {kSmu, "set", "enabled", 1}, pause_after);
}

void DriveRules::giveUpSwitchOff() {
    m_give_up.store(true);
}

SwitchOffResult DriveRules::switchOff(bool await_replies, const MessageCallback& say) {
    SwitchOffOptions options;
    options.await_replies = await_replies;
    // Trying again for long is only worth it while the output may be on.
    options.window = m_output_on.load() ? m_switch_off_window.load() : 0.0;
    options.say = say;
    // The same flag is checked between tries and passed to the sleep, so giving up also cuts a
    // pause short.
    options.given_up = [this] { return m_give_up.load(); };
    // The pauses between tries, and the window, on the thread's clock.
    options.wait = [this](double seconds) { return currentClock().sleepFor(seconds, &m_give_up); };
    const SwitchOffResult result = lucivolt::switchOff([this] { return openLink(); }, options);
    // Without confirmation the flag stays set, so a later switchOff again gets the full window.
    if (result.output_off)
        m_output_on.store(false);
    return result;
}

} // namespace lucivolt
