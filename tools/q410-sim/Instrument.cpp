/*
 * Executes text commands against a simulated source-measure unit with light sensors, pins and an
 * EEPROM, and returns the reply bytes, or no value for a command that goes unanswered. execute
 * charges the elapsed time to the lit pixels, dispatches on the first word, then lets a configured
 * override replace the reply. The handlers share one state: range, voltage, enable flag and pins
 * decide which pixels carry current, and both the electrical and the light readings are derived
 * from that through the device model. Sensor commands act on the channel selected last, so the
 * channel has to be set before them.
 */
#include "Instrument.h"

#include "core/NumberText.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace q410sim {

namespace {

constexpr qint64 serialFirstAddress = 16378; // most significant byte of the word
constexpr qint64 serialLastAddress = 16383;  // least significant byte
constexpr int maxLuxCounts = 65535;
constexpr double whitePerLux = 2.5;

std::optional<bool> flag(const QString& text) {
    if (text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text == QLatin1String("0") ||
        text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

// Text that is not a plain integer, such as "1.0", fails the conversion and is treated like a
// value outside min to max, both ends being allowed.
std::optional<int> whole(const QString& text, int min, int max) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        return std::nullopt;
    return v;
}

std::optional<double> real(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The answer of an awaited command whose arguments are missing or out of range: at once, so
// that the client does not wait out its time limit.
QByteArray badArguments() {
    return QByteArrayLiteral("ERROR: invalid argument\n");
}

QByteArray number(double v) {
    return QByteArray::fromStdString(lucivolt::numberTextStd(v));
}

// Lux resolution of a sensor resolution code: halves with each step from 1.8432 lx at code 0.
// Held as ten-thousandths of a lux so that a reading, counts times the resolution, is one exact
// product divided by 1e4 and prints as a clean decimal.
qint64 luxResolutionE4(int code) {
    // The shift stays exact for codes 0 to 7, as 18432 is divisible by 128: code 7 gives 144,
    // which is 0.0144 lx.
    return qint64(18432) >> code;
}
double luxResolution(int code) {
    return static_cast<double>(luxResolutionE4(code)) / 1e4;
}

// Readings per ampere of current ranges 1-5: the current resolution is a millionth of the
// full scale, and dividing the count by this exact number gives a clean decimal.
constexpr std::array<double, 5> currentCountsPerAmpere = {5e6, 5e7, 5e8, 5e9, 5e10};

// Upper end of a code's scale in lux. Codes 0, 4 and 7 have limits of their own; the others end
// where the 16-bit count does, for example 65535 * 0.9216 = 60397.056 lx at code 1.
double luxSaturation(int code) {
    switch (code) {
    case 0:
        return 100000.0;
    case 4:
        return 5000.0;
    case 7:
        return 500.0;
    default:
        return maxLuxCounts * luxResolution(code);
    }
}

} // namespace

Instrument::Instrument(const SimOptions& options)
    : m_options(options), m_model(options.seed, options.inverted, options.aging),
      m_noise(options.seed), m_lastTick(std::chrono::steady_clock::now()) {
    // An aging exponent asks for lifetimes that scale as L0^(-N): only the light per ampere
    // fades then, so that the shape of the decay is the same at every drive.
    m_model.setVoltageAging(options.agingExponent <= 0.0);
    for (int p = 1; p <= DeviceModel::pixelCount; ++p) {
        m_model.setCurrentScale(p, options.pixelScale.at(static_cast<std::size_t>(p - 1)));
        m_model.setAgingSpeed(p, options.agingSpeed.at(static_cast<std::size_t>(p - 1)));
    }
    // Packs 48 bits: board number in bits 0-15, week in 16-21, year in 22-29, model in 30-37 and
    // product in 38-47. The masks keep an oversized option from spilling into its neighbour. The
    // loop then stores the six bytes with the lowest one at the last address.
    const quint64 word =
        (quint64(options.boardNumber) & 0xFFFF) | ((quint64(options.week) & 0x3F) << 16) |
        ((quint64(options.year) & 0xFF) << 22) | ((quint64(options.model) & 0xFF) << 30) |
        ((quint64(options.product) & 0x3FF) << 38);
    for (qint64 a = serialLastAddress; a >= serialFirstAddress; --a)
        m_eeprom[a] = static_cast<quint8>((word >> (8 * (serialLastAddress - a))) & 0xFF);
}

// Rebuilt from the EEPROM on each call, so a write to one of these six addresses changes the
// serial number reported afterwards. An address without an entry counts as 0.
quint64 Instrument::serialWord() const {
    quint64 word = 0;
    for (qint64 a = serialFirstAddress; a <= serialLastAddress; ++a)
        word = (word << 8) | m_eeprom.value(a, 0);
    return word;
}

std::optional<QByteArray> Instrument::execute(const QString& command) {
    // Must come before the dispatch: the time since the previous command was spent in the old
    // state, so it has to be charged before this command changes the voltage, range or pins.
    advanceClock();
    const QString text = command.trimmed();
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::optional<QByteArray> reply;
    if (!words.isEmpty()) {
        const QString& head = words.first();
        if (head == QLatin1String("smu1"))
            reply = smu(words);
        else if (head == QLatin1String("smartio"))
            reply = smartio(words);
        else if (head == QLatin1String("eeprom"))
            reply = eeprom(words);
        else if (head == QLatin1String("serial"))
            reply = words.size() == 1 ? QByteArray::number(serialWord(), 16).toUpper() + '\n'
                                      : badArguments();
        else if (words.size() >= 2 && head == QLatin1String("product") &&
                 words[1] == QLatin1String("id"))
            reply = words.size() == 2 ? m_options.productId : badArguments();
    }
    // Checked after the command has run, so an overridden command still has its effect on the
    // state and just its reply differs. The first match wins, and an override can also answer a
    // command that would otherwise stay silent.
    for (const ReplyOverride& o : m_options.overrides) {
        if (o.matches(text))
            return o.reply;
    }
    return reply;
}

std::optional<QByteArray> Instrument::smu(const QStringList& w) {
    // Set commands give no reply, not even for a bad value: the setting then simply keeps its
    // previous value.
    if (w.size() == 4 && w[1] == QLatin1String("set")) {
        const QString& what = w[2];
        if (what == QLatin1String("range")) {
            if (auto r = whole(w[3], 1, 5))
                m_range = *r;
        } else if (what == QLatin1String("osr")) {
            if (auto n = whole(w[3], 1, 9))
                m_osr = *n;
        } else if (what == QLatin1String("voltage")) {
            if (auto v = real(w[3]))
                m_voltage = *v;
        } else if (what == QLatin1String("enabled")) {
            if (auto e = flag(w[3]))
                m_enabled = *e;
        }
        return std::nullopt;
    }
    if (w.size() >= 2 && w[1] == QLatin1String("oneshot")) {
        const auto v = w.size() == 3 ? real(w[2]) : std::nullopt;
        if (!v)
            return badArguments();
        // Counts well-formed oneshots from 1, which is the numbering emptyOneshots refers to. The
        // measurement runs even when its answer is to be blanked, so the voltage is still applied
        // and the noise sequence still advances.
        ++m_oneshots;
        const Reading r = oneshot(*v);
        if (!r.valid || m_options.emptyOneshots.contains(m_oneshots))
            return QByteArray("\n");
        return '[' + number(r.voltage) + ',' + number(r.current) + ']';
    }
    if (w.size() >= 3 && w[1] == QLatin1String("get") && w[2] == QLatin1String("error")) {
        if (w.size() != 3)
            return badArguments();
        // The explicit lengths are one more than the words have letters, so the terminating NUL is
        // sent as part of the reply.
        return overLimit() ? QByteArray("true", 5) : QByteArray("false", 6);
    }
    return std::nullopt;
}

std::optional<QByteArray> Instrument::smartio(const QStringList& w) {
    const QByteArray ok("0");
    const qsizetype n = w.size();
    if (n >= 3 && w[1] == QLatin1String("get")) {
        const QString& what = w[2];
        if (what == QLatin1String("lux") || what == QLatin1String("white")) {
            const auto s = n == 4 ? whole(w[3], 0, 1) : std::nullopt;
            if (!s)
                return badArguments();
            return what == QLatin1String("lux") ? luxReply(*s) : whiteReply(*s);
        }
        if (n >= 4 && what == QLatin1String("value") && w[3] == QLatin1String("pin")) {
            const auto p = n == 5 ? whole(w[4], 0, 15) : std::nullopt;
            if (!p)
                return badArguments();
            // Pin 15 reports the holder option, whatever has been written to that pin; the others
            // read back their stored level.
            const bool high = *p == 15 ? m_options.holder : m_pins.at(std::size_t(*p));
            return QByteArray(high ? "1" : "0");
        }
        if (what == QLatin1String("rbid")) {
            if (n != 3)
                return badArguments();
            if (m_options.rbidReply)
                return *m_options.rbidReply;
            return '[' + QByteArray::number(m_options.riser) + ']';
        }
        return std::nullopt;
    }
    if (n >= 2 && w[1] == QLatin1String("initlux")) {
        if (n == 3 && whole(w[2], 0, 1))
            return ok;
        return badArguments();
    }
    if (n >= 3 && w[1] == QLatin1String("set")) {
        const QString& what = w[2];
        if (what == QLatin1String("channel")) {
            const auto c = n == 4 ? whole(w[3], 0, 5) : std::nullopt;
            if (!c)
                return badArguments();
            // An open lid refuses the switch and leaves the earlier channel selected, so later
            // sensor commands still act on that one. Bad arguments are reported before the lid is
            // looked at.
            if (m_options.lidOpen)
                return QByteArray("-1");
            m_channel = *c;
            return ok;
        }
        if (what == QLatin1String("luxenable")) {
            const auto s = n == 5 ? whole(w[3], 0, 1) : std::nullopt;
            const auto e = n == 5 ? flag(w[4]) : std::nullopt;
            if (!s || !e)
                return badArguments();
            // Enable and resolution are kept per channel and sensor, so switching channels brings
            // back that channel's own settings.
            m_sensors.at(std::size_t(m_channel)).at(std::size_t(*s)).enabled = *e;
            return ok;
        }
        if (what == QLatin1String("luxres")) {
            const auto s = n == 5 ? whole(w[3], 0, 1) : std::nullopt;
            const auto r = n == 5 ? whole(w[4], 0, 7) : std::nullopt;
            if (!s || !r)
                return badArguments();
            m_sensors.at(std::size_t(m_channel)).at(std::size_t(*s)).resolution = *r;
            return ok;
        }
        if (n == 6 && what == QLatin1String("direction") && w[3] == QLatin1String("ppins")) {
            const auto port = whole(w[4], 0, 1);
            const auto d = flag(w[5]);
            if (port && d)
                m_portDirection.at(std::size_t(*port)) = *d;
            return std::nullopt;
        }
        if (n == 6 && what == QLatin1String("value") && w[3] == QLatin1String("pin")) {
            const auto pin = whole(w[4], 0, 15);
            const auto x = flag(w[5]);
            if (pin && x)
                m_pins.at(std::size_t(*pin)) = *x;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> Instrument::eeprom(const QStringList& w) {
    if (w.size() == 4 && w[1] == QLatin1String("set")) {
        bool okA = false;
        bool okB = false;
        const qint64 a = w[2].toLongLong(&okA);
        const qint64 b = w[3].toLongLong(&okB);
        // Keeps the low eight bits of the value, so 256 is stored as 0 and -1 as 255. A negative
        // address or unreadable number is ignored.
        if (okA && okB && a >= 0)
            m_eeprom[a] = static_cast<quint8>(b & 0xFF);
    }
    return std::nullopt;
}

void Instrument::advanceClock() {
    const auto now = std::chrono::steady_clock::now();
    const double seconds =
        std::chrono::duration<double>(now - m_lastTick).count() * m_options.timeScale;
    // Moved forward before the early return, so that time spent with the output off is not charged
    // to the pixels once it comes on.
    m_lastTick = now;
    if (m_options.aging <= 0.0 || !outputConnected())
        return;
    const double v = operatingVoltage();
    for (int p = 1; p <= DeviceModel::pixelCount; ++p) {
        // On-time counts while the pixel carries a forward current of more than a microampere.
        if (!m_pins.at(std::size_t(p - 1)))
            continue;
        const double current = m_model.pixelCurrent(p, v);
        if ((m_model.inverted() ? -current : current) > 1e-6) {
            // Brighter pixels age faster: the stress counts (L0 / 100 lx)^N, L0 the light the
            // pixel gives fresh at this voltage, so lifetimes scale as L0^(-N) exactly.
            double weight = 1.0;
            // With N = 2, a pixel that gives 200 lx when fresh has a weight of (200 / 100)^2 = 4,
            // so 10 s of operation count as 40 s of on-time. The fresh light is used rather than
            // the faded one, which keeps the weight constant at a fixed voltage.
            if (m_options.agingExponent > 0.0)
                weight = std::pow(m_model.freshIlluminance(p, v) / 100.0, m_options.agingExponent);
            m_model.addOnTime(p, seconds * weight);
        }
    }
}

// A high level on pin 13 disconnects the output even while the source is enabled.
bool Instrument::outputConnected() const {
    return m_enabled && !m_pins[13];
}

// Pins 0 to 11 connect pixels 1 to 12. Connected pixels are in parallel, so they see the same
// voltage and their currents add.
double Instrument::totalCurrent(double v) const {
    if (!outputConnected())
        return 0.0;
    double sum = 0.0;
    for (int p = 1; p <= DeviceModel::pixelCount; ++p) {
        if (m_pins.at(std::size_t(p - 1)))
            sum += m_model.pixelCurrent(p, v);
    }
    return sum;
}

// The voltage actually present at the pixels. In ranges 2 to 5 the source holds the current at
// full scale, which lowers the voltage below the one set; range 1 does not limit here.
double Instrument::operatingVoltage() const {
    const double fs = fullScale.at(std::size_t(m_range - 1));
    if (m_range == 1 || std::abs(totalCurrent(m_voltage)) <= fs)
        return m_voltage;
    // The current grows with the voltage's magnitude: find where it meets the full scale.
    double lo = 0.0;
    // The set voltage may be negative, so hi can lie below lo and the width is taken as a
    // magnitude. lo stays on the side within full scale, so returning it never gives a voltage
    // that exceeds the limit.
    double hi = m_voltage;
    for (int i = 0; i < 200 && std::abs(hi - lo) > 1e-9; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (std::abs(totalCurrent(mid)) > fs)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

// Judged at the voltage that was set, not at the limited one, where the current would by
// construction no longer exceed full scale.
bool Instrument::overLimit() const {
    return std::abs(totalCurrent(m_voltage)) > fullScale.at(std::size_t(m_range - 1));
}

Instrument::Reading Instrument::oneshot(double v) {
    // Stays applied after the reading, so the pixels go on running, and aging, at this voltage
    // until another is set.
    m_voltage = v;
    const double fs = fullScale.at(std::size_t(m_range - 1));
    // The sample count is 2^(osr + 6) and noise falls with its square root: osr 1 takes 128
    // samples for a sigma of 5e-6 of full scale, osr 9 takes 32768 for a sixteenth of that.
    const double samples = std::ldexp(1.0, m_osr + 6);
    const double sigma = fs * 5e-6 * std::sqrt(128.0 / samples);
    const double perAmpere = currentCountsPerAmpere.at(std::size_t(m_range - 1));
    // Drawn before the early return below, so each oneshot uses up the same share of the random
    // sequence whether or not it yields a reading.
    const double noise = m_noise.gauss() * sigma;

    Reading r;
    const double truth = totalCurrent(v);
    if (m_range == 1 && std::abs(truth) > fs)
        return r; // no reading beyond the largest range
    r.valid = true;
    r.voltage = v;
    double current = truth + noise;
    // When limited, the reading is the reduced voltage with exactly full scale in the sign of the
    // true current, and the noise is dropped.
    if (std::abs(truth) > fs) {
        r.voltage = operatingVoltage();
        current = std::copysign(fs, truth);
    }
    // Rounds to whole counts: in range 1, 0.00123456789 A is 6172.8 counts, becomes 6173 and reads
    // 0.0012346 A. The clamp keeps noise from pushing a value past full scale.
    current = std::clamp(std::round(current * perAmpere) / perAmpere, -fs, fs);
    // Negative zero compares equal to 0.0, so this turns it into plain zero and no minus sign is
    // printed.
    r.current = current == 0.0 ? 0.0 : current;
    return r;
}

double Instrument::sensorIlluminance(int sensor) const {
    const Sensor& s = m_sensors.at(std::size_t(m_channel)).at(std::size_t(sensor));
    if (!s.enabled || !outputConnected())
        return 0.0;
    const int pixel = pixelUnder(sensor);
    if (!m_pins.at(std::size_t(pixel - 1)))
        return 0.0;
    // The pixel's own share of the current is used, not the total, at the voltage left after any
    // limiting.
    return m_model.pixelIlluminance(pixel, m_model.pixelCurrent(pixel, operatingVoltage()));
}

QByteArray Instrument::luxReply(int sensor) {
    const Sensor& s = m_sensors.at(std::size_t(m_channel)).at(std::size_t(sensor));
    // Noise is drawn before the enable check, so a disabled sensor advances the random sequence
    // too.
    const double noisy = sensorIlluminance(sensor) * (1.0 + 0.002 * m_noise.gauss());
    if (!s.enabled)
        return number(0.0);
    const double res = luxResolution(s.resolution);
    // Codes above 0 carry one dark count, so an enabled sensor over an unlit pixel reads 0.0144 lx
    // at code 7 and 0 at code 0.
    const double dark = s.resolution == 0 ? 0.0 : 1.0;
    // The limit is a whole number of counts: at code 0, 100000 / 1.8432 gives 54253, so a
    // saturated sensor reads 99999.1296 lx.
    const double maxCounts = std::floor(luxSaturation(s.resolution) / res);
    const double counts = std::min(std::floor(std::max(noisy, 0.0) / res) + dark, maxCounts);
    return number(counts * static_cast<double>(luxResolutionE4(s.resolution)) / 1e4);
}

int Instrument::pixelUnder(int sensor) const {
    // Pixel 2c+1 lies under sensor 1 of channel c, pixel 2c+2 under sensor 0.
    return 2 * m_channel + (sensor == 1 ? 1 : 2);
}

QByteArray Instrument::whiteReply(int sensor) {
    if (m_options.tagPixels) {
        const int pixel = pixelUnder(sensor);
        qint64& n = m_whiteReadings.at(std::size_t(pixel - 1));
        // Tagged readings name their pixel and order instead of the light: the third reading of
        // pixel 3 is 3002. The running part wraps after 999, so it never reaches the next pixel's
        // thousand.
        return QByteArray::number(1000 * qint64(pixel) + n++ % 1000);
    }
    const double noisy = sensorIlluminance(sensor) * (1.0 + 0.002 * m_noise.gauss());
    // White counts do not depend on the sensor's resolution code: 100 lx gives 250 counts, and the
    // count stops at 65535, reached near 26214 lx.
    const double counts =
        std::min(std::round(std::max(noisy, 0.0) * whitePerLux), static_cast<double>(maxLuxCounts));
    return QByteArray::number(static_cast<qint64>(counts));
}

} // namespace q410sim
