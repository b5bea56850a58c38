#pragma once

// Shared pieces of the engine tests: settings records, callback recorders and the command
// sequences the instrument must see, spelled out independently of the engines.

#include "SimProcess.h"
#include "VirtualClock.h"
#include "core/Measure.h"
#include "core/NumberText.h"
#include "core/SettingDict.h"
#include "models/Callbacks.h"
#include "quorbane/Log.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <mutex>

namespace enginetest {

using lucivolt::numberText;

struct IvlOptions {
    QList<int> pixels{1};
    double start = 0, end = 1, inc = 0.5, settle = 0;
    int hysteresis = 0, light = 1, led_i_range = 0, lux_range = 0, osr = 0, inverted = 0;
    double area = 0.1;
};

inline lucivolt::SettingDict ivlSettings(const QString& address, const IvlOptions& o) {
    lucivolt::SettingDict s;
    s.set("SYSTEM", "address", address);
    s.set("SYSTEM", "led_i_range", o.led_i_range);
    s.set("SYSTEM", "lux_range", o.lux_range);
    s.set("SYSTEM", "osr", o.osr);
    s.set("IVL", "meas_light", o.light);
    s.set("IVL", "start_v", o.start);
    s.set("IVL", "end_v", o.end);
    s.set("IVL", "inc_v", o.inc);
    s.set("IVL", "settle_time", o.settle);
    s.set("IVL", "hysteresis", o.hysteresis);
    s.set("DEVICE", "pixel_list", QVariant::fromValue(o.pixels));
    s.set("DEVICE", "pixel_area", o.area);
    s.set("DEVICE", "inverted", o.inverted);
    s.set("SAVE", "auto_save", 0);
    return s;
}

struct LifeOptions {
    QList<int> pixels{1};
    double duration_h = 0, interval_min = 0, hold_v = 4;
    int led_i_range = 0, lux_range = 0, osr = 0, inverted = 0;
    double area = 0.1;
};

inline lucivolt::SettingDict lifeSettings(const QString& address, const LifeOptions& o) {
    lucivolt::SettingDict s;
    s.set("SYSTEM", "address", address);
    s.set("SYSTEM", "led_i_range", o.led_i_range);
    s.set("SYSTEM", "lux_range", o.lux_range);
    s.set("SYSTEM", "osr", o.osr);
    s.set("LIFETIME", "duration", o.duration_h);
    s.set("LIFETIME", "interval", o.interval_min);
    s.set("LIFETIME", "hold_v", o.hold_v);
    s.set("LIFETIME", "left_axis_label", "Luminance");
    s.set("LIFETIME", "right_axis_label", "Current");
    s.set("DEVICE", "pixel_list", QVariant::fromValue(o.pixels));
    s.set("DEVICE", "pixel_area", o.area);
    s.set("DEVICE", "inverted", o.inverted);
    return s;
}

// Records what the engine reports through its callbacks. The I-V engine sends each new point;
// `series` holds the current pixel's series as it stood after each of them, `pixels` the pixel
// number each came with.
struct Recorder {
    QStringList messages;
    QStringList next;
    QList<lucivolt::Series> series;
    QList<int> pixels; // the pixel number of each point
    QList<lucivolt::CycleRecord> cycles;
    bool newPixel = true;

    lucivolt::MessageCallback msg() {
        return [this](const QString& t) { messages.append(t); };
    }
    // The engine's data callback: points (I-V) or cycles (lifetime), whichever it takes.
    struct Data {
        Recorder* r;
        operator lucivolt::PointCallback() const { // NOLINT(google-explicit-constructor)
            return [r = r](int pixel, const lucivolt::Point& p) {
                lucivolt::Series s =
                    r->newPixel || r->series.isEmpty() ? lucivolt::Series{} : r->series.last();
                s.append(p);
                r->series.append(s);
                r->pixels.append(pixel);
                r->newPixel = false;
            };
        }
        operator lucivolt::CycleCallback() const { // NOLINT(google-explicit-constructor)
            return [r = r](const lucivolt::CycleRecord& c) { r->cycles.append(c); };
        }
    };
    Data data() { return {this}; }
    lucivolt::NextCallback nextPixel() {
        return [this](const QString& t) {
            next.append(t);
            newPixel = true;
        };
    }
};

// The commands that get no reply; each must be followed by a pause of at least 0.05 s.
inline bool isSettingCommand(const QString& c) {
    return c.startsWith("smu1 set ") || c.startsWith("smartio set direction ") ||
           c.startsWith("smartio set value pin ");
}

// The commands the client sends, each stamped with the time of a virtual clock when it is sent
// (from the client's own debug log, which goes to a captured stderr meanwhile). On a virtual
// clock only the engine's own waits and pauses take time, so each gap between two commands is
// exactly the pause the engine took there.
class SentCommands {
public:
    explicit SentCommands(testsupport::VirtualClock& clock) : m_clock(clock) {
        m_level = quorbane::logLevel();
        quorbane::setLogLevel(quorbane::LogLevel::Debug);
        testing::internal::CaptureStderr();
        quorbane::setLogSink([this](const QString& line) {
            static const QString kSending = QStringLiteral(":Sending '");
            const qsizetype at = line.indexOf(kSending);
            const qsizetype end = line.lastIndexOf(QStringLiteral("' to "));
            if (at < 0 || end < at)
                return;
            const qsizetype from = at + kSending.size();
            const std::lock_guard lock(m_mutex);
            m_log.append({m_clock.seconds(), QStringLiteral("client"), line.mid(from, end - from)});
        });
    }
    ~SentCommands() {
        quorbane::setLogSink({});
        testing::internal::GetCapturedStderr();
        quorbane::setLogLevel(m_level);
    }
    SentCommands(const SentCommands&) = delete;
    SentCommands& operator=(const SentCommands&) = delete;

    QList<simtest::LogEntry> log() const {
        const std::lock_guard lock(m_mutex);
        return m_log;
    }

private:
    testsupport::VirtualClock& m_clock;
    quorbane::LogLevel m_level;
    mutable std::mutex m_mutex;
    QList<simtest::LogEntry> m_log;
};

// Times on a virtual clock are exact up to the rounding of the arithmetic: the wall clock's
// milliseconds since the epoch, as a double, resolve about 0.24 us at today's dates. Comparisons
// of virtual times allow for that rounding and for nothing else.
inline constexpr double kRounding = 1e-6;

// Checks the pause after every setting command in a log of SentCommands: the next command
// comes exactly `pause` later, except after the commands at `longer`, where a wait of the run
// follows the pause (their gaps must be longer). Returns the gaps after those commands.
inline QList<double> expectSettingPauses(const QList<simtest::LogEntry>& log, double pause = 0.05,
                                         const QList<qsizetype>& longer = {}) {
    QList<double> longGaps;
    for (qsizetype i = 0; i + 1 < log.size(); ++i) {
        if (!isSettingCommand(log[i].command))
            continue;
        const double gap = log[i + 1].time - log[i].time;
        if (longer.contains(i)) {
            EXPECT_GT(gap, pause + kRounding) << "#" << i << " " << log[i].command.toStdString();
            longGaps.append(gap);
        } else {
            EXPECT_NEAR(gap, pause, kRounding) << "#" << i << " " << log[i].command.toStdString();
        }
    }
    return longGaps;
}

inline QStringList initialiseCommands() {
    QStringList c{"smartio set direction ppins 0 0", "smartio set direction ppins 1 0"};
    for (int pin = 0; pin < 12; ++pin)
        c << QString("smartio set value pin %1 False").arg(pin);
    c << "smartio set value pin 13 0";
    return c;
}

inline QStringList riserTestCommands() {
    return {"smartio set direction ppins 0 1", "smartio set direction ppins 1 1",
            "smartio get value pin 15", "smartio set direction ppins 0 0",
            "smartio set direction ppins 1 0"};
}

inline int channelOf(int pixel) {
    return (pixel - 1) / 2;
}
inline int sensorOf(int pixel) {
    return pixel % 2;
}

inline QStringList initLuxCommands(int pixel, int resolution) {
    const int s = sensorOf(pixel);
    return {QString("smartio set channel %1").arg(channelOf(pixel)),
            QString("smartio set luxenable %1 1").arg(s), QString("smartio initlux %1").arg(s),
            QString("smartio set luxres %1 %2").arg(s).arg(resolution)};
}

inline QStringList pixelOnCommands(int pixel, int resolution) {
    QStringList c = initialiseCommands();
    c << "smartio set value pin 14 True" << QString("smartio set value pin %1 True").arg(pixel - 1);
    c << initLuxCommands(pixel, resolution);
    return c;
}

inline QStringList switchOffCommands() {
    // The output off, confirmed by an exchange that changes nothing, then the board's reset.
    QStringList c{"smu1 set voltage 0", "smu1 set enabled False", "product id"};
    c << initialiseCommands();
    for (int pixel = 1; pixel <= 12; ++pixel)
        c << QString("smartio set channel %1").arg(channelOf(pixel))
          << QString("smartio set luxenable %1 0").arg(sensorOf(pixel));
    return c;
}

inline QString oneshot(double v) {
    return "smu1 oneshot " + numberText(v);
}

// Index of the first entry at or after `from` whose command is `command`; -1 when none.
inline qsizetype findCommand(const QList<simtest::LogEntry>& log, const QString& command,
                             qsizetype from = 0) {
    for (qsizetype i = from; i < log.size(); ++i)
        if (log[i].command == command)
            return i;
    return -1;
}

// Compares command lists and reports the first difference with its neighbourhood.
inline void expectCommands(const QStringList& actual, const QStringList& expected) {
    if (actual == expected)
        return;
    qsizetype i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
        ++i;
    std::string context;
    for (qsizetype k = std::max<qsizetype>(0, i - 3); k < i + 4; ++k)
        context += "  #" + std::to_string(k) + " got \"" +
                   (k < actual.size() ? actual[k].toStdString() : "<none>") + "\" expected \"" +
                   (k < expected.size() ? expected[k].toStdString() : "<none>") + "\"\n";
    ADD_FAILURE() << "command lists differ at #" << i << " (got " << actual.size() << ", expected "
                  << expected.size() << ")\n"
                  << context;
}

inline QStringList commandsOf(const QList<simtest::LogEntry>& log) {
    QStringList c;
    for (const auto& e : log)
        c << e.command;
    return c;
}

} // namespace enginetest
