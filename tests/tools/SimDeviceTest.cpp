// The simulated instrument's behaviour as seen through its commands: serial-number word,
// current ranges and their noise, board, light sensors, polarity, determinism and aging.

#include "DeviceModel.h"
#include "SimTestClient.h"
#include "Wait.h"
#include "sim/SimProcess.h"

#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

using namespace simtest;

namespace {

struct Pair {
    double voltage;
    double current;
};

// "[v,i]" as two numbers; nullopt for anything else.
std::optional<Pair> pair(const QByteArray& reply) {
    static const QRegularExpression re(QStringLiteral("^\\[([^,\\]]+),([^,\\]]+)\\]$"));
    const auto m = re.match(QString::fromLatin1(reply));
    if (!m.hasMatch())
        return std::nullopt;
    return Pair{m.captured(1).toDouble(), m.captured(2).toDouble()};
}

// A TCP session with a running simulator.
class Session {
public:
    explicit Session(const SimProcess& sim) : m_client(sim.address()) {}
    QByteArray ask(const QByteArray& c) { return m_client.exchange(c).bytes; }
    void set(const QByteArray& c) { m_client.exchange(c, false); }
    Pair shot(double v) {
        const QByteArray reply = ask("smu1 oneshot " + QByteArray::number(v, 'g', 17));
        const auto p = pair(reply);
        EXPECT_TRUE(p) << reply.toStdString();
        return p.value_or(Pair{NAN, NAN});
    }
    double number(const QByteArray& c) {
        bool ok = false;
        const double v = ask(c).toDouble(&ok);
        EXPECT_TRUE(ok) << c.toStdString();
        return v;
    }
    // Output on, the given pixels connected, the light sensors above them set up.
    void light(const QList<int>& pixels, int luxres = 0) {
        for (int p : pixels) {
            set("smartio set value pin " + QByteArray::number(p - 1) + " True");
            const int channel = (p - 1) / 2;
            const int sensor = p % 2;
            ask("smartio set channel " + QByteArray::number(channel));
            ask("smartio set luxenable " + QByteArray::number(sensor) + " 1");
            ask("smartio initlux " + QByteArray::number(sensor));
            ask("smartio set luxres " + QByteArray::number(sensor) + " " +
                QByteArray::number(luxres));
        }
        set("smu1 set enabled 1");
    }

private:
    TcpClient m_client;
};

const QByteArray errorTrue("true", 5);
const QByteArray errorFalse("false", 6);

} // namespace

TEST(SimDevice, EepromWritesChangeTheSerialNumberWord) {
    SimProcess sim(loopbackAddress(1), {"--board-number", "42", "--year", "67", "--week", "1",
                                        "--model", "0", "--product", "1"});
    Session s(sim);
    // product 1, model 0, year 67, week 1, board 42: 1<<38 | 67<<22 | 1<<16 | 42
    EXPECT_EQ(s.ask("serial"), "4010C1002A\n");
    // Board number 7, week 23, year 21, model 2, product 5, least significant byte first at
    // 16383, as the client's serial-number write sends it.
    const quint64 word = 7 | (23ULL << 16) | (21ULL << 22) | (2ULL << 30) | (5ULL << 38);
    for (int i = 0; i < 6; ++i)
        s.set("eeprom set " + QByteArray::number(16383 - i) + " " +
              QByteArray::number((word >> (8 * i)) & 0xFF));
    EXPECT_EQ(s.ask("serial"), QByteArray::number(word, 16).toUpper() + "\n");
    // Other addresses leave the word alone.
    s.set("eeprom set 16377 255");
    EXPECT_EQ(s.ask("serial"), "14085570007\n");
}

TEST(SimDevice, RangeLimitsSetTheErrorFlagAndClampTheReading) {
    SimProcess sim(loopbackAddress(2));
    Session s(sim);
    s.light({1});
    s.set("smu1 set range 1");
    const Pair onLargest = s.shot(4.0);
    EXPECT_EQ(onLargest.voltage, 4.0);
    EXPECT_GT(onLargest.current, 0.002);
    EXPECT_LT(onLargest.current, 0.02);
    EXPECT_EQ(s.ask("smu1 get error"), errorFalse);

    // On 20 uA the output holds the current at full scale and the voltage drops.
    s.set("smu1 set range 5");
    const Pair limited = s.shot(4.0);
    EXPECT_EQ(limited.current, 2e-05);
    EXPECT_LT(limited.voltage, 4.0);
    EXPECT_GT(limited.voltage, 1.0);
    EXPECT_EQ(s.ask("smu1 get error"), errorTrue);

    // A range that holds the current clears the flag again.
    s.set("smu1 set range 2");
    const Pair held = s.shot(4.0);
    EXPECT_EQ(held.voltage, 4.0);
    EXPECT_LT(held.current, 0.015);
    EXPECT_EQ(s.ask("smu1 get error"), errorFalse);
}

TEST(SimDevice, CurrentNoiseIsAFewCountsOfTheRangesResolution) {
    SimProcess sim(loopbackAddress(13));
    Session s(sim);
    s.set("smu1 set enabled 1"); // no pixel connected: the readings are the noise alone
    const struct {
        int osr;
        int readings;
        double minRms; // counts
        double maxRms;
    } rates[] = {{1, 20, 2.5, 8.0}, {9, 10, 0.0, 1.0}}; // 128 and 32768 samples
    // Ranges 200 mA, 2000 uA and 20 uA: a count is a millionth of the full scale.
    for (const auto& [range, count] : {std::pair{1, 2e-7}, {3, 2e-9}, {5, 2e-11}}) {
        s.set("smu1 set range " + QByteArray::number(range));
        for (const auto& rate : rates) {
            SCOPED_TRACE(testing::Message() << "range " << range << " osr " << rate.osr);
            s.set("smu1 set osr " + QByteArray::number(rate.osr));
            double squares = 0;
            for (int i = 0; i < rate.readings; ++i) {
                const double counts = s.shot(0.5).current / count;
                EXPECT_NEAR(counts, std::round(counts), 1e-6); // whole counts
                squares += counts * counts;
            }
            const double rms = std::sqrt(squares / rate.readings);
            EXPECT_GE(rms, rate.minRms);
            EXPECT_LE(rms, rate.maxRms);
        }
    }
}

TEST(SimDevice, BeyondTheLargestRangeTheReadingIsEmpty) {
    SimProcess sim(loopbackAddress(3));
    Session s(sim);
    // Twelve pixels in parallel at 6 V draw well over 200 mA.
    s.light({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    s.set("smu1 set range 1");
    EXPECT_EQ(s.ask("smu1 oneshot 6.0"), "\n");
    EXPECT_EQ(s.ask("smu1 get error"), errorTrue);
    // One pixel at the same voltage stays within range.
    for (int pin = 1; pin < 12; ++pin)
        s.set("smartio set value pin " + QByteArray::number(pin) + " False");
    const Pair one = s.shot(6.0);
    EXPECT_GT(one.current, 0.01);
    EXPECT_LT(one.current, 0.2);
    EXPECT_EQ(s.ask("smu1 get error"), errorFalse);
}

TEST(SimDevice, PixelsInParallelAddTheirCurrents) {
    SimProcess sim(loopbackAddress(4), {"--seed", "3"});
    Session s(sim);
    s.set("smu1 set enabled 1");
    s.set("smu1 set range 2");
    s.set("smu1 set osr 9");
    double sum = 0;
    QList<double> each;
    for (int p = 1; p <= 3; ++p) {
        s.set("smartio set value pin " + QByteArray::number(p - 1) + " True");
        const double i = s.shot(3.5).current;
        s.set("smartio set value pin " + QByteArray::number(p - 1) + " False");
        each.append(i);
        sum += i;
    }
    // Pixels differ from one another...
    EXPECT_NE(each[0], each[1]);
    EXPECT_NE(each[1], each[2]);
    // ...and together draw the sum of their currents.
    for (int p = 1; p <= 3; ++p)
        s.set("smartio set value pin " + QByteArray::number(p - 1) + " True");
    EXPECT_NEAR(s.shot(3.5).current, sum, 1e-7);
    // Pin 13 switches the board to the other channel: nothing flows from smu1.
    s.set("smartio set value pin 13 1");
    EXPECT_NEAR(s.shot(3.5).current, 0.0, 1e-7);
    s.set("smartio set value pin 13 0");
    // Output disabled: nothing flows either.
    s.set("smu1 set enabled False");
    EXPECT_NEAR(s.shot(3.5).current, 0.0, 1e-7);
}

TEST(SimDevice, BoardRepliesFollowHolderLidAndRiserOptions) {
    struct Case {
        QStringList args;
        QByteArray command;
        QByteArray reply;
    };
    const QList<Case> cases = {
        {{"--no-holder"}, "smartio get value pin 15", "0"},
        {{"--lid-open"}, "smartio set channel 2", "-1"},
        {{"--riser", "65"}, "smartio get rbid", "[65]"},
        {{"--rbid-reply", "70\\n1"}, "smartio get rbid", "70\n1"},
        {{"--product-id", "Q-410\\r\\n"}, "product id", "Q-410\r\n"},
        {{"--reply", "smartio get lux*=abc"}, "smartio get lux 1", "abc"},
    };
    int n = 1;
    for (const Case& c : cases) {
        SimProcess sim(loopbackAddress(n++), c.args);
        EXPECT_EQ(tcpAsk(sim.address(), c.command), c.reply) << c.args.join(' ').toStdString();
    }
}

TEST(SimDevice, LightReachesOnlyTheSensorAboveThePixel) {
    SimProcess sim(loopbackAddress(5));
    Session s(sim);
    s.light({7}); // channel 3, sensor 1
    s.set("smu1 set range 2");
    s.shot(4.0);
    // Pixel 8 (sensor 0 of the same channel) is dark and disabled: it reads nothing.
    s.ask("smartio set channel 3");
    const double lux = s.number("smartio get lux 1");
    EXPECT_GT(lux, 100.0);
    EXPECT_GT(s.number("smartio get white 1"), lux);
    EXPECT_EQ(s.ask("smartio get lux 0"), "0.0");
    EXPECT_EQ(s.ask("smartio get white 0"), "0");
    // Switching the pixel off darkens its sensor.
    s.set("smartio set value pin 6 False");
    EXPECT_EQ(s.ask("smartio get lux 1"), "0.0");
    // Light follows the current: less at a lower voltage, with a falling yield per ampere.
    s.set("smartio set value pin 6 True");
    const Pair low = s.shot(3.2);
    const double luxLow = s.number("smartio get lux 1");
    const Pair high = s.shot(5.0);
    const double luxHigh = s.number("smartio get lux 1");
    EXPECT_LT(luxLow, luxHigh);
    EXPECT_GT(luxLow / low.current, luxHigh / high.current);
}

TEST(SimDevice, LuxRangesQuantiseAndSaturate) {
    struct Case {
        int code;
        double resolution;
        double saturation; // 0: beyond what a pixel gives
    };
    const QList<Case> cases = {{0, 1.8432, 0}, {4, 0.1152, 0}, {7, 0.0144, 500}};
    SimProcess sim(loopbackAddress(6));
    Session s(sim);
    s.set("smu1 set range 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        s.light({2}, c.code); // channel 0, sensor 0
        s.ask("smartio set channel 0");
        // Dark: the smallest ranges read one count, the largest nothing.
        s.set("smu1 set enabled False");
        EXPECT_EQ(s.number("smartio get lux 0"), c.code == 0 ? 0.0 : c.resolution);
        s.set("smu1 set enabled 1");
        // Readings are whole counts of the resolution.
        s.shot(3.3);
        const double lux = s.number("smartio get lux 0");
        const double counts = lux / c.resolution;
        EXPECT_NEAR(counts, std::round(counts), 1e-6) << lux;
        // Bright: the reading stops at the range's top.
        s.shot(10.0);
        const double top = s.number("smartio get lux 0");
        if (c.saturation > 0) {
            EXPECT_LE(top, c.saturation);
            EXPECT_GT(top, c.saturation - c.resolution - 1e-9);
        } else {
            EXPECT_GT(top, 1000.0);
        }
    }
}

TEST(SimDevice, InvertedPixelsConductWithReversedPolarity) {
    SimProcess normal(loopbackAddress(7));
    SimProcess inverted(loopbackAddress(8), {"--inverted"});
    Session n(normal);
    Session i(inverted);
    for (Session* s : {&n, &i}) {
        s->light({1});
        s->set("smu1 set range 2");
    }
    EXPECT_GT(n.shot(4.0).current, 1e-3);
    EXPECT_LT(std::abs(n.shot(-4.0).current), 1e-6);
    EXPECT_LT(i.shot(-4.0).current, -1e-3);
    EXPECT_LT(std::abs(i.shot(4.0).current), 1e-6);
    // Light comes from the conducting direction only.
    i.shot(-4.0);
    i.ask("smartio set channel 0");
    EXPECT_GT(i.number("smartio get lux 1"), 50.0);
}

TEST(SimDevice, SameSeedSameDevice) {
    auto readings = [](const QStringList& args, int n) {
        SimProcess sim(loopbackAddress(n), args);
        Session s(sim);
        s.light({1, 4});
        s.set("smu1 set range 2");
        QList<QByteArray> out;
        for (double v : {2.0, 3.0, 3.5, 4.0}) {
            out.append(s.ask("smu1 oneshot " + QByteArray::number(v, 'f', 1)));
            s.ask("smartio set channel 0");
            out.append(s.ask("smartio get lux 1"));
            out.append(s.ask("smartio get white 1"));
        }
        return out;
    };
    const auto a = readings({"--seed", "11"}, 9);
    EXPECT_EQ(a, readings({"--seed", "11"}, 10));
    EXPECT_NE(a, readings({"--seed", "12"}, 11));
}

TEST(SimDevice, LightAndCurrentFadeWithOnTimeWhenAging) {
    // 10 % of the light per ampere lost per hour of on-time, the clock running 12000 times
    // fast (0.3 s is one hour).
    const double rate = 0.1;
    const double scale = 12000;
    SimProcess sim(loopbackAddress(12),
                   {"--aging", QString::number(rate), "--time-scale", QString::number(scale)});
    Session s(sim);
    s.light({3}, 7); // channel 1, sensor 1, finest range
    s.set("smu1 set range 3");
    const double fresh = s.shot(3.0).current; // on-time counts from here: the pixel conducts
    s.ask("smartio set channel 1");
    const double first = s.number("smartio get lux 1");
    // Read again until the light has faded by 5 %.
    double second = first;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        second = s.number("smartio get lux 1");
        return second < first * 0.95;
    }));
    const double worn = s.shot(3.0).current;
    ASSERT_GT(first, 5.0);
    // The expected fade: the same device model worn for the on-times that follow from the
    // times the simulator logged (the oneshot, then the two readings).
    const QList<LogEntry> log = sim.log();
    ASSERT_GE(log.size(), 5);
    // The readings: the first, then those until the fade, the last of them `second`.
    const qsizetype secondAt = log.size() - 2;
    qsizetype firstAt = secondAt;
    while (firstAt > 0 && log[firstAt - 1].command == "smartio get lux 1")
        --firstAt;
    ASSERT_GE(firstAt, 2);
    const double shotTime = log[firstAt - 2].time;
    q410sim::DeviceModel model(0, false, rate);
    auto lightAfter = [&](double time) {
        const double onTime = (time - shotTime) * scale;
        model.addOnTime(3, onTime - model.onTime(3));
        return model.pixelIlluminance(3, model.pixelCurrent(3, 3.0));
    };
    const double firstExpected = lightAfter(log[firstAt].time);
    const double expected = lightAfter(log[secondAt].time) / firstExpected;
    EXPECT_NEAR(second / first, expected, 0.02 * expected);
    EXPECT_LT(second, first * 0.95);
    // At the fixed voltage the worn pixel draws less current.
    EXPECT_LT(worn, fresh * 0.9);
}
