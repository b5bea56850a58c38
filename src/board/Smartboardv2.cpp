/*
 * Turns test-board operations into "smartio" commands on an open device. Pin and direction writes
 * go through sendSetting(), which awaits no reply and then pauses, while sensor and riser queries
 * use dev.call() and return or interpret the reply. The pin operations turn a serial failure into
 * false; the light-sensor commands let it through. Initialise() sets the directions before it
 * writes pins, and getRiserConnected() changes them for its read and then sets them to 0 again.
 */
#include "board/Smartboardv2.h"

#include "board/Pause.h"
#include "core/Errors.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace lucivolt::Smartboardv2 {

using quorbane::CallOptions;
using quorbane::Device;
using quorbane::Reply;

namespace {

void setDirections(Device& dev, int direction) {
    for (int port = 0; port < 2; ++port)
        sendSetting(dev, {"smartio", "set", "direction", "ppins", port, direction});
}

void setPin(Device& dev, int pin, const quorbane::Item& value) {
    sendSetting(dev, {"smartio", "set", "value", "pin", pin, value});
}

// A double cut to a whole number; 0 when it does not fit an int.
int wholeNumber(double value) {
    // NaN and infinities are sorted out first and the range is tested before the cast, because
    // casting a double that does not fit an int is undefined behaviour. So 65.9 gives 65 and 3e9
    // gives 0.
    if (!std::isfinite(value))
        return 0;
    const double cut = std::trunc(value);
    if (cut > std::numeric_limits<int>::max() || cut < std::numeric_limits<int>::min())
        return 0;
    return static_cast<int>(cut);
}

// The whole number at the start of a text (surrounding white space allowed), or 0.
int leadingWholeNumber(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?\\d+)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    // toInt() fails on digits beyond int's range, such as 3000000000, which then count as 0.
    const int v = m.captured(1).toInt(&ok);
    return ok ? v : 0;
}

} // namespace

bool Initialise(Device& dev) {
    try {
        setDirections(dev, 0);
    } catch (const SerialFailure&) {
        return false;
    }
    QList<int> all;
    for (int p = 1; p <= 12; ++p)
        all.append(p);
    // The results of this step and the next do not affect the return value: a serial failure here
    // ends the pixel loop, and the SMU switch is still written.
    PixelMultiple(dev, all, false);
    SwitchSMU(dev, 0);
    return true;
}

bool Pixel(Device& dev, int pixel, bool enable) {
    try {
        setPin(dev, pixel - 1, enable);
    } catch (const SerialFailure&) {
        return false;
    }
    return true;
}

// Pixels switched before a failure are not switched back, so false can mean a partly applied list.
bool PixelMultiple(Device& dev, const QList<int>& pixel_list, bool enable) {
    for (int pixel : pixel_list)
        if (!Pixel(dev, pixel, enable))
            return false;
    return true;
}

Reply selectChannel(Device& dev, int channel, bool await_reply) {
    CallOptions options;
    options.response = await_reply;
    return dev.call({"smartio", "set", "channel", channel}, options);
}

void luxEnable(Device& dev, int lux_sensor, bool enable, bool await_reply) {
    CallOptions options;
    options.response = await_reply;
    dev.call({"smartio", "set", "luxenable", lux_sensor, enable ? 1 : 0}, options);
}

Reply getLux(Device& dev, int lux_sensor) {
    return dev.call({"smartio", "get", "lux", lux_sensor});
}

Reply getWhite(Device& dev, int lux_sensor) {
    return dev.call({"smartio", "get", "white", lux_sensor});
}

// Spells out the sequence of Initialise() a second time: 2 directions, 12 pixel pins and the SMU
// switch, 15 commands in all. A change to one must be made in the other.
QList<QList<quorbane::Item>> initialiseCommands() {
    QList<QList<quorbane::Item>> commands;
    for (int port = 0; port < 2; ++port)
        commands.append({"smartio", "set", "direction", "ppins", port, 0});
    for (int pixel = 1; pixel <= 12; ++pixel)
        commands.append({"smartio", "set", "value", "pin", pixel - 1, false});
    commands.append({"smartio", "set", "value", "pin", SMU_SWITCH, 0});
    return commands;
}

bool initLuxPixel(Device& dev, int channel, int lux_sensor, int resolution) {
    const Reply r = selectChannel(dev, channel);
    // Checked before the sensor is enabled, so an open lid stops the sequence after the channel
    // command alone.
    if (r.isNumber() && r.number() == -1.0)
        throw LidOpenFailure();
    luxEnable(dev, lux_sensor, true);
    dev.call({"smartio", "initlux", lux_sensor});
    dev.call({"smartio", "set", "luxres", lux_sensor, resolution});
    return true;
}

bool ExternalBNC(Device& dev, bool enable) {
    try {
        setPin(dev, EXTERNAL, enable);
    } catch (const SerialFailure&) {
        return false;
    }
    return true;
}

bool SwitchSMU(Device& dev, int smu_no) {
    try {
        setPin(dev, SMU_SWITCH, smu_no);
    } catch (const SerialFailure&) {
        return false;
    }
    return true;
}

bool LuxSensor(Device& dev, bool enable) {
    try {
        setPin(dev, LUX_SENSOR, !enable);
    } catch (const SerialFailure&) {
        return false;
    }
    return true;
}

// Takes the first element of whichever shape the reply has; empty containers and other kinds of
// reply give 0.
int riserIdFromReply(const Reply& reply) {
    if (reply.isNumber())
        return wholeNumber(reply.number());
    if (reply.isArray()) {
        const auto a = reply.array();
        return a.isEmpty() ? 0 : wholeNumber(a.first());
    }
    if (reply.isMatrix()) {
        const auto m = reply.matrix();
        return (m.isEmpty() || m.first().isEmpty()) ? 0 : wholeNumber(m.first().first());
    }
    if (reply.isTextList()) {
        const auto lines = reply.textList();
        return lines.isEmpty() ? 0 : leadingWholeNumber(lines.first());
    }
    if (reply.isText()) {
        // White space, line ends and the array brackets around the number are no part of it
        // ("65\r\n" and "[65]\r\n" are 65).
        const QString text = reply.text();
        if (text.trimmed().isEmpty())
            return 0;
        // Matches only when a single number stands between the brackets and white space. "[1;2]"
        // does not match and ends as 0 below.
        static const QRegularExpression whole(
            QStringLiteral("^[\\s\\[\\];]*([+-]?\\d+)[\\s\\[\\];]*$"));
        if (const auto m = whole.match(text); m.hasMatch())
            return leadingWholeNumber(m.captured(1));
        // A one-line text names the riser by its first character.
        if (text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9'))
            return text.at(0).unicode() - '0';
        // Reached when the text starts with something other than a digit: " 12x" gives 12 here,
        // whereas "12x" has already returned 1 above.
        return leadingWholeNumber(text);
    }
    return 0;
}

int getRiserType(Device& dev) {
    try {
        return riserIdFromReply(dev.call({"smartio", "get", "rbid"}));
    } catch (const SerialFailure&) {
        return 0;
    }
}

int getRiserConnected(Device& dev) {
    setDirections(dev, 1);
    const Reply r = dev.call({"smartio", "get", "value", "pin", RISER_CONNECTED});
    // Set back to 0 before the reply is judged, so a reply that is not a number still leaves the
    // ports as Initialise() sets them.
    setDirections(dev, 0);
    if (!r.isNumber())
        throw ValueFailure(QStringLiteral("Unexpected reply to the device holder test."));
    return wholeNumber(r.number());
}

} // namespace lucivolt::Smartboardv2
