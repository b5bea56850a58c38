/*
 * Checks how a device object turns words and values into command lines and replies into results,
 * without an instrument. The scripted connection records each line written and whether a reply was
 * waited for, and answers from a function that the test supplies. Words given to select() pile up
 * in the device until a call joins them with its arguments, sends the line and clears them; the
 * reply then passes through the formatter named in the options. Later cases cover the packed
 * serial number, the telling apart of network and serial addresses, and the log. Environment
 * variables and the log level are shared by the whole process, so the broadcast case puts its
 * variable back.
 */
#include "quorbane/Device.h"
#include "LogCapture.h"
#include "ReplyPrinter.h"
#include "ScriptedConnection.h"
#include "core/Errors.h"

#include <QDate>
#include <gtest/gtest.h>
#include <limits>

using namespace quorbane;
using lucivolt::ConnectionFailure;
using lucivolt::ValueFailure;

namespace {

// Without a wanted reply the connection is told not to wait, and whatever it returns comes back as
// raw text.
CallOptions noReply() {
    CallOptions o;
    o.response = false;
    return o;
}

CallOptions formatted(const QString& name) {
    CallOptions o;
    o.format = name;
    return o;
}

// Fields left out stay unset rather than zero, which lets the device fill in the week and year
// itself. The order is that of SerialNumber: board, week, year, model, product.
SerialFields fields(std::optional<quint32> board, std::optional<quint32> week = {},
                    std::optional<quint32> year = {}, std::optional<quint32> model = {},
                    std::optional<quint32> product = {}) {
    SerialFields f;
    f.board_number = board;
    f.week = week;
    f.year = year;
    f.model = model;
    f.product = product;
    return f;
}

// A device whose only link is a scripted connection.
struct ScriptedDevice {
    Device device;
    // Not owned: the device holds the connection, so this pointer is valid only as long as the
    // device is.
    ScriptedConnection* link;
    ScriptedDevice() {
        auto c = std::make_unique<ScriptedConnection>();
        // Taken before the move, after which c is empty.
        link = c.get();
        device.add_connection(std::move(c));
    }
};

// A boolean is a capitalised word, and a double always shows that it is one: 1.0 keeps its ".0",
// while the integer 13 has none. Doubles use the digits needed to read back the same value. The
// exponent form starts below 0.0001 and at 1e16, with at least two exponent digits, as in 1e-05.
TEST(ItemText, ValuesTakeTheirCommandForms) {
    const struct {
        Item item;
        const char* text;
    } cases[] = {
        {Item("smu1"), "smu1"},
        {Item(QStringLiteral("ä b")), "ä b"},
        {Item(13), "13"},
        {Item(-7), "-7"},
        {Item(std::numeric_limits<qint64>::min()), "-9223372036854775808"},
        {Item(true), "True"},
        {Item(false), "False"},
        {Item(1.0), "1.0"},
        {Item(0.5), "0.5"},
        {Item(-2.35), "-2.35"},
        {Item(100.0), "100.0"},
        {Item(0.0001), "0.0001"},
        {Item(0.1 + 0.1 + 0.1), "0.30000000000000004"},
        {Item(1234567890123456.0), "1234567890123456.0"},
        {Item(1e-05), "1e-05"},
        {Item(1.5e-07), "1.5e-07"},
        {Item(1e16), "1e+16"},
        {Item(-0.0), "-0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.item.text(), QString::fromUtf8(c.text));
}

TEST(DeviceCall, JoinsSelectionAndArgumentsIntoOneLineAndStartsAfresh) {
    ScriptedDevice s;
    s.device.select("smu1", "set", "voltage").call({1.5}, noReply());
    // Two select() calls in a row add up, giving "smartio set value pin" before the arguments.
    s.device.select("smartio").select("set", "value", "pin").call({13, false}, noReply());
    s.device.select("smu1", "set", "enabled").call({false}, noReply());
    // The integer 1 stays "1" and does not become "True": the type of the argument decides its
    // text, not the command.
    s.device.select("smu1", "set", "enabled").call({1}, noReply());
    s.device.select("smu1", "oneshot").call({0.1 + 0.1 + 0.1}, noReply());
    EXPECT_EQ(s.link->written,
              (QStringList{"smu1 set voltage 1.5", "smartio set value pin 13 False",
                           "smu1 set enabled False", "smu1 set enabled 1",
                           "smu1 oneshot 0.30000000000000004"}));
    EXPECT_TRUE(s.device.current_selection().isEmpty());
}

TEST(DeviceCall, PendingSelectionLeadsTheNextCommand) {
    ScriptedDevice s;
    // Has to be a hexadecimal word, because serial() parses the reply and would throw on other
    // text.
    s.link->answer = [](const QString&) { return QStringLiteral("140855704D2\n"); };
    s.device.select("smartio");
    EXPECT_EQ(s.device.current_selection().size(), 1);
    s.device.serial();
    EXPECT_EQ(s.link->written, QStringList{"smartio serial"});
}

TEST(DeviceCall, ResponseDecidesWaitingAndFormatting) {
    ScriptedDevice s;
    s.link->answer = [](const QString&) { return QStringLiteral("[0.5,0.001]\n"); };
    // With the default options the reply goes through automatic formatting, where one pair of
    // numbers is a matrix of one row.
    EXPECT_EQ(s.device.call({"smu1 oneshot 0.5"}), Reply(Reply::Matrix{{0.5, 0.001}}));
    // Without a wanted reply the raw text of the short read is the result, unformatted.
    EXPECT_EQ(s.device.call({"x"}, noReply()), Reply(QStringLiteral("[0.5,0.001]\n")));
    EXPECT_EQ(s.link->waits, (QList<bool>{true, false}));
}

TEST(DeviceCall, NumberFormatterFailureReachesTheCaller) {
    ScriptedDevice s;
    s.link->answer = [](const QString&) { return QStringLiteral("Q-410\n"); };
    EXPECT_THROW(s.device.call({"product", "id"}, formatted("number")), ValueFailure);
    EXPECT_EQ(s.device.call({"product", "id"}, formatted("strip")), Reply(QStringLiteral("Q-410")));
}

TEST(DeviceCall, UnknownFormatterGivesRawTextAndAWarning) {
    ScriptedDevice s;
    s.link->answer = [](const QString&) { return QStringLiteral("[1;2]\n"); };
    LogCapture log;
    // An unknown name costs only the formatting: the reply is kept, newline included. An empty
    // name gives the same text but logs nothing, so the count stays at one.
    EXPECT_EQ(s.device.call({"a"}, formatted("table")), Reply(QStringLiteral("[1;2]\n")));
    EXPECT_EQ(log.lines(), QStringList{"WARNING:Quorbane:Formatter not found"});
    EXPECT_EQ(s.device.call({"a"}, formatted("")), Reply(QStringLiteral("[1;2]\n")));
    EXPECT_EQ(log.lines().size(), 1);
}

// Nothing passes through the automatic and "none" formats, but "number" has no value to give and
// throws. The line for 'y' shows that the failed command is logged before that. The last serial()
// comes after the log comparison, so its own line is not in the list.
TEST(DeviceCall, WithoutConnectionEachCommandLogsOnceAndYieldsNothing) {
    Device device;
    LogCapture log;
    EXPECT_TRUE(device.select("smu1", "get", "error").call().isNothing());
    EXPECT_TRUE(device.call({"x"}, formatted("none")).isNothing());
    EXPECT_THROW(device.call({"y"}, formatted("number")), ValueFailure);
    EXPECT_FALSE(device.command("z", true).has_value());
    EXPECT_EQ(log.lines(),
              (QStringList{
                  "ERROR:Quorbane:Can't send command 'smu1 get error' because there are no open "
                  "connections",
                  "ERROR:Quorbane:Can't send command 'x' because there are no open connections",
                  "ERROR:Quorbane:Can't send command 'y' because there are no open connections",
                  "ERROR:Quorbane:Can't send command 'z' because there are no open connections"}));
    EXPECT_EQ(device.toString(), "<Device connection=None/>");
    EXPECT_THROW(device.serial(), ValueFailure);
}

TEST(DeviceCall, OnlyTheFirstConnectionIsUsedAndCloseClosesAll) {
    ScriptedDevice s;
    // Its pointer is kept in the same way as the first one's, to see that it gets no command and
    // is still closed.
    auto second = std::make_unique<ScriptedConnection>();
    ScriptedConnection* other = second.get();
    s.device.add_connection(std::move(second));
    s.device.call({"product", "id"}, noReply());
    EXPECT_EQ(s.link->written.size(), 1);
    EXPECT_TRUE(other->written.isEmpty());
    EXPECT_EQ(s.device.connection(), s.link);
    EXPECT_EQ(s.device.toString(), "<Device connection=<Scripted />/>");
    s.device.close();
    EXPECT_TRUE(s.link->closed && other->closed);
}

TEST(DeviceCall, InProgressIsHeldDuringTheExchangeAndReleasedOnFailure) {
    ScriptedDevice s;
    bool seen = false;
    bool fail = true;
    // Runs in the middle of the exchange, the only moment at which the lock can be seen held. The
    // state is noted before the throw, so the failing call records it too.
    s.link->duringRead = [&] {
        seen = s.device.in_progress();
        if (fail)
            throw ConnectionFailure("No reply from instrument.");
    };
    EXPECT_THROW(s.device.call({"a"}), ConnectionFailure);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(s.device.in_progress());
    fail = false;
    s.device.call({"b"}); // the lock was released: this does not block
    EXPECT_FALSE(s.device.in_progress());
}

TEST(PrefixObject, SendsFixedLeadingWordsWithEachCall) {
    ScriptedDevice s;
    s.device.select("smu1", "set");
    // dup() takes the pending words "smu1 set" along as a fixed prefix and leaves the device's own
    // selection empty.
    DeviceDuplicate smuSet = s.device.dup();
    EXPECT_TRUE(s.device.current_selection().isEmpty());
    smuSet.select("voltage").call({1.5}, noReply());
    smuSet.select("osr").call({5}, noReply());
    // Left pending on the device on purpose: the duplicate's next line must not pick it up.
    s.device.select("stray");
    smuSet.call({"range", 2}, noReply());
    EXPECT_EQ(s.link->written,
              (QStringList{"smu1 set voltage 1.5", "smu1 set osr 5", "smu1 set range 2"}));
}

TEST(SerialWord, ReplyIsSplitIntoItsFields) {
    // From the low end the word holds 16 bits of board number, 6 of week, 8 of year, 8 of model
    // and 10 of product, 48 in all. In 0x140855704D2 the low four digits 04D2 are 1234, and the
    // product 5 sits at bit 38.
    const SerialNumber expected{1234, 23, 21, 2, 5};
    for (const char* reply : {"140855704D2", "140855704d2", "140855704D2\n", "140855704D2 \r\n"}) {
        ScriptedDevice s;
        s.link->answer = [&](const QString&) { return QString::fromUtf8(reply); };
        EXPECT_EQ(s.device.serial(), expected) << reply;
        EXPECT_EQ(s.link->written, QStringList{"serial"});
    }
    EXPECT_EQ(expected.toWord(), 0x140855704D2ull);
}

// Blanks are accepted at the end only. A leading blank, a "0x" prefix, a blank between digits or
// an empty reply fails instead of giving a wrong number.
TEST(SerialWord, ReplyThatIsNotHexadecimalFails) {
    for (const char* reply : {"", "\n", " 140855704D2", "0x4D2", "12G4", "Q-410", "1 2"}) {
        ScriptedDevice s;
        s.link->answer = [&](const QString&) { return QString::fromUtf8(reply); };
        EXPECT_THROW(s.device.serial(), ValueFailure) << reply;
    }
}

TEST(SerialWord, FieldsAreMaskedToTheirWidths) {
    // Each value is too wide for its field; the extra bits must be cut off, not spill into the
    // next field. Week 0x7F, for instance, becomes 0x3F and leaves the year alone.
    const SerialNumber wide{0x1FFFF, 0x7F, 0x1FF, 0x1FF, 0x7FF};
    EXPECT_EQ(SerialNumber::fromWord(wide.toWord()),
              (SerialNumber{0xFFFF, 0x3F, 0xFF, 0xFF, 0x3FF}));
    // The 16 bits above the 48 used ones are ignored.
    EXPECT_EQ(SerialNumber::fromWord(~quint64{0}), (SerialNumber{0xFFFF, 0x3F, 0xFF, 0xFF, 0x3FF}));
}

TEST(SerialWord, WriteSendsSixEepromBytesLeastSignificantFirstThenReadsBack) {
    ScriptedDevice s;
    s.link->answer = [](const QString& cmd) {
        return cmd == "serial" ? QStringLiteral("86C5D7C00007\n") : QString();
    };
    const SerialNumber back = s.device.serial(
        {.board_number = 7, .week = 23, .year = 23, .model = 0x17, .product = 0x21B});
    const quint64 word = SerialNumber{7, 23, 23, 0x17, 0x21B}.toWord();
    QStringList expected;
    // The lowest byte goes to address 16383 and each further one to the address below, down to
    // 16378. Here the word is 0x86C5C5D70007, so the lines begin with "16383 7", "16382 0" and
    // "16381 215".
    for (int i = 0; i < 6; ++i)
        expected << QStringLiteral("eeprom set %1 %2").arg(16383 - i).arg((word >> (8 * i)) & 0xFF);
    expected << "serial";
    EXPECT_EQ(s.link->written, expected);
    // The six writes do not wait for a reply; only the closing read does.
    EXPECT_EQ(s.link->waits, (QList<bool>{false, false, false, false, false, false, true}));
    // The result is what the instrument reports, not what was asked for: the scripted word decodes
    // to week 0 and year 95, although 23 and 23 were written.
    EXPECT_EQ(back, SerialNumber::fromWord(0x86C5D7C00007ull));
}

TEST(SerialWord, WriteDefaultsWeekAndYearToToday) {
    ScriptedDevice s;
    s.link->answer = [](const QString&) { return QStringLiteral("0"); };
    s.device.serial(fields(7));
    const QDate today = QDate::currentDate();
    // The week counted from the year's first Monday (0 before it).
    QDate firstMonday(today.year(), 1, 1);
    while (firstMonday.dayOfWeek() != 1)
        firstMonday = firstMonday.addDays(1);
    // With the first Monday on 6 January, the 5th gives 0, the 6th to the 12th give 1 and the 13th
    // gives 2.
    const qint64 week = today < firstMonday ? 0 : firstMonday.daysTo(today) / 7 + 1;
    // The year is stored as its distance from 2000, and an unset model and product count as 0.
    const quint64 word =
        SerialNumber{7, quint32(week), quint32(today.year() - 2000), 0, 0}.toWord();
    // Six writes and one read; stopping here keeps the loop below within the list.
    ASSERT_EQ(s.link->written.size(), 7);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.link->written[i],
                  QStringLiteral("eeprom set %1 %2").arg(16383 - i).arg((word >> (8 * i)) & 0xFF));
}

// Four parts of at most 255 each and nothing around them: a blank, a host name or an added port
// makes the text a serial port name, whose port number is 0.
TEST(Addresses, DottedIpv4IsANetworkInstrumentAnythingElseASerialPort) {
    for (const char* a : {"127.0.0.1", "192.168.1.20", "0.0.0.0", "127.255.255.255"}) {
        EXPECT_TRUE(isNetworkAddress(a)) << a;
        EXPECT_EQ(portForAddress(a), 8888);
    }
    for (const char* a : {"COM3", "com7", "/dev/ttyUSB0", "/dev/pts/4", "", "256.1.1.1", "1.2.3",
                          "1.2.3.4.5", " 1.2.3.4", "localhost", "1.2.3.4:8888"}) {
        EXPECT_FALSE(isNetworkAddress(a)) << a;
        EXPECT_EQ(portForAddress(a), 0);
    }
}

TEST(Addresses, BroadcastAddressComesFromTheEnvironment) {
    const QByteArray saved = qgetenv("LUCIVOLT_BROADCAST");
    qunsetenv("LUCIVOLT_BROADCAST");
    EXPECT_EQ(defaultBroadcastAddress(), "255.255.255.255");
    qputenv("LUCIVOLT_BROADCAST", "127.255.255.255");
    EXPECT_EQ(defaultBroadcastAddress(), "127.255.255.255");
    // A null array means that the variable was not set, which differs from set but empty, so it is
    // removed again rather than set to an empty text.
    if (saved.isNull())
        qunsetenv("LUCIVOLT_BROADCAST");
    else
        qputenv("LUCIVOLT_BROADCAST", saved);
}

TEST(PackageLog, LevelComesFromTheLogWord) {
    // Upper and lower case do not matter. An unknown or empty word gives the warning level, as
    // does a missing one, passed as a null pointer below.
    const QString words[] = {"debug", "INFO", "Warn", "error", "verbose", "", "warning"};
    const LogLevel levels[] = {LogLevel::Debug,  LogLevel::Info,    LogLevel::Warning,
                               LogLevel::Error,  LogLevel::Warning, LogLevel::Warning,
                               LogLevel::Warning};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(logLevelFromText(&words[i]), levels[i]) << words[i].toStdString();
    EXPECT_EQ(logLevelFromText(nullptr), LogLevel::Warning);
}

TEST(PackageLog, RecordsBelowTheLevelAreDropped) {
    LogCapture log(LogLevel::Error);
    logWarning("hidden");
    logError("shown");
    // The new level applies at once to the capture already running, so the debug record gets
    // through where the earlier warning did not.
    setLogLevel(LogLevel::Debug);
    logDebug("detail");
    EXPECT_EQ(log.lines(), (QStringList{"ERROR:Quorbane:shown", "DEBUG:Quorbane:detail"}));
}

} // namespace
