/*
 * Turns the command line into a checked SimOptions and supplies the matching and text decoding
 * that some options need. parseOptions declares the options, parses once, deals with help and
 * version, and then copies the values over, numbers passing range checks on the way. Bad input
 * ends the program with status 2 and a message on stderr, so a caller that gets a SimOptions back
 * has no error to handle. Repeatable options end up as a list of reply overrides or as per-pixel
 * factors.
 */
#include "SimOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace q410sim {

// A star counts only as the last character; anywhere else it is compared literally. The pattern
// "*" alone leaves an empty prefix and so matches every command.
bool ReplyOverride::matches(const QString& command) const {
    if (pattern.endsWith(QLatin1Char('*')))
        return command.startsWith(pattern.chopped(1));
    return command == pattern;
}

// Reads a list such as "2,5-7,10-" into the ranges 2 to 2, 5 to 7, and 10 with an open end. One
// bad item makes the whole list fail with nullopt. Empty items between commas are skipped, so an
// empty text gives an empty set, which is a valid result and contains no number.
std::optional<NumberSet> NumberSet::parse(const QString& text) {
    NumberSet set;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString item = part.trimmed();
        bool ok1 = false;
        // Starts out true because a single number and an open range have no second number to
        // convert.
        bool ok2 = true;
        Range range{};
        // An item with a leading dash, such as "-5", has an empty text before the dash; its
        // conversion fails and the item is refused.
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        if (dash < 0) {
            range.first = item.toLongLong(&ok1);
            range.last = range.first;
        } else {
            range.first = item.left(dash).toLongLong(&ok1);
            const QString rest = item.mid(dash + 1);
            // -1 stands for "no upper end"; contains and the check below both treat it specially.
            range.last = rest.isEmpty() ? -1 : rest.toLongLong(&ok2);
        }
        // Numbers count from 1, so 0 is refused, and so is a reversed range such as "7-5".
        if (!ok1 || !ok2 || range.first < 1 || (range.last != -1 && range.last < range.first))
            return std::nullopt;
        set.m_ranges.append(range);
    }
    return set;
}

// Ranges may overlap or come in any order, since the first one that holds n settles it. With
// "2,5-7,10-", 6 and 1000 are in the set and 8 is not.
bool NumberSet::contains(qint64 n) const {
    for (const Range& r : m_ranges) {
        if (n >= r.first && (r.last == -1 || n <= r.last))
            return true;
    }
    return false;
}

// Works on UTF-8 bytes, not characters. This is sound because the bytes of a multi-byte character
// are all 0x80 or above and cannot be taken for a backslash. The result can hold null bytes and
// bytes that are not valid UTF-8, hence a QByteArray. An escape that is not recognised stays in
// the output as typed.
QByteArray unescape(const QString& text) {
    const QByteArray in = text.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        // A backslash at the very end has nothing to escape and is copied like an ordinary
        // character.
        if (c != '\\' || i + 1 >= in.size()) {
            out.append(c);
            continue;
        }
        // Steps onto the character after the backslash; the loop's own increment then moves past
        // it.
        const char e = in[++i];
        switch (e) {
        case 'n':
            out.append('\n');
            break;
        case 'r':
            out.append('\r');
            break;
        case 't':
            out.append('\t');
            break;
        case '0':
            // Appends one null byte; QByteArray keeps its own length, so the text goes on after
            // it.
            out.append('\0');
            break;
        case '\\':
            out.append('\\');
            break;
        case 'x':
            // Here i is at the "x", so both digits exist only if i + 2 is still inside the text.
            // In "a\x41b" i is 2, the digits at 3 and 4 give 65, "A" is appended, i becomes 4, and
            // the loop goes on with "b".
            if (i + 2 < in.size()) {
                bool ok = false;
                const int v = in.mid(i + 1, 2).toInt(&ok, 16);
                if (ok) {
                    out.append(static_cast<char>(v));
                    i += 2;
                    // Leaves the switch, so the literal text below is added only when the two
                    // characters are missing or do not convert.
                    break;
                }
            }
            // The characters after the "x" have not been consumed and are copied by the next
            // rounds, so "\xZZ" comes out unchanged.
            out.append("\\x");
            break;
        default:
            // Both characters are kept: "\q" stays "\q" instead of losing its backslash.
            out.append('\\');
            out.append(e);
        }
    }
    return out;
}

namespace {

// Being noreturn, it lets the checks below go straight on to use the value they have tested.
// Status 2 tells a usage error from the status 0 of --help.
[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "q410-sim: %s\n", qPrintable(message));
    std::exit(2);
}

// The value may be the option's default text, which passes the same check as one typed by the
// user. Text that is not a number, or is too large for 64 bits, leaves ok false and is refused
// like a value out of range. Both limits are themselves allowed.
qint64 wholeNumber(const QCommandLineParser& p, const QString& name, qint64 min, qint64 max) {
    bool ok = false;
    const qint64 v = p.value(name).toLongLong(&ok);
    if (!ok || v < min || v > max)
        fail(QStringLiteral("--%1 needs a whole number from %2 to %3, not \"%4\"")
                 .arg(name)
                 .arg(min)
                 .arg(max)
                 .arg(p.value(name)));
    return v;
}

double realNumber(const QCommandLineParser& p, const QString& name, double min) {
    bool ok = false;
    const double v = p.value(name).toDouble(&ok);
    if (!ok || !(v >= min))
        fail(QStringLiteral("--%1 needs a number not below %2, not \"%3\"")
                 .arg(name)
                 .arg(min)
                 .arg(p.value(name)));
    return v;
}

// A raw string, so the backslashes appear in the help as they stand here. Parser help shows this
// text above the option list; behaviour described here has to be kept in step with the code by
// hand.
const char* const helpText = R"(Simulated Q410 source-measure unit with its test board.

Speaks the instrument's command set over TCP, a pseudo-terminal (serial side) and the UDP
discovery exchange. Commands have no terminator: each received burst is one command; a burst
holding several commands is split before each later command head (smu1, smartio, serial,
product, eeprom) that does not follow a space or tab. White space around a command is ignored,
so commands typed by hand with newlines work too. Every reply is written in one piece at once,
unless --baud or --chunk-ms model a real line: then the bytes arrive at the line rate (10 bits
each), or in pieces the given time apart, as from a USB-serial bridge. A reply does not start
before the one ahead of it on the same link has gone.

When ready it prints one line and flushes stdout:
  q410-sim ready tcp=ADDR:PORT pty=PATH
(tcp= empty with --no-tcp, pty= empty with --no-serial). SIGTERM and SIGINT end it cleanly.

Replies:
  smu1 set range|osr|voltage|enabled ...    none
  smu1 oneshot V         "[V,I]" (shortest number texts); "\n" (reads as empty) when the
                         current is beyond 200 mA on range 1
  smu1 get error         "true\0" when the present current exceeds the range's full scale,
                         else "false\0"
  smartio set channel C  "0"; "-1" with --lid-open
  smartio set luxenable S E, initlux S, set luxres S R      "0"
  smartio get lux S      illuminance of sensor S on the selected channel (lx, quantised to
                         the lux range's resolution: luxres 0/4/7 = 1.8432/0.1152/0.0144 lx,
                         saturating at 100000/5000/500 lx; dark reads one count on 4 and 7);
                         a disabled sensor reads 0
  smartio get white S    white count of that sensor (whole number)
  smartio get value pin P  "1"/"0" (pin 15: device holder fitted)
  smartio get rbid       "[ID]" (see --riser, --rbid-reply)
  smartio set direction/value ...           none
  serial                 the serial-number word in upper-case hexadecimal and "\n"
  product id             "Q-410" (see --product-id)
  eeprom set A B         none; addresses 16378..16383 hold the serial-number word
                         (least significant byte at 16383)
  anything else          none
  An awaited command (oneshot, get error, get lux/white/value pin/rbid, set channel/luxenable/
  luxres, initlux, serial, product id) whose arguments are missing or out of range answers
  "ERROR: invalid argument\n" at once.
  UDP "quor" to the discovery port: "quor", sent from --address.

Device model: 12 pixels, each a diode with series and shunt resistance and its own
parameters (fixed by --seed); pixels switched on by "smartio set value pin 0..11 True" are
in parallel; pin 13 set to 1 disconnects smu1 from the board. The current reading on ranges
2-5 is clamped at the range's full scale (the output limits the current). Light is
proportional to current with efficiency roll-off and reaches the sensor above the pixel
(pixel 2C+2 under sensor 0, pixel 2C+1 under sensor 1 of channel C). With --aging a
pixel's light per ampere fades with its on-time (each pixel a little faster or slower), and
the voltage it needs for a given current rises, so at a fixed voltage its current falls too.
With --aging-exponent N a pixel driven brighter ages faster: lifetime goes as L0^(-N).

Fault injection counts commands received over TCP and serial together (discovery
datagrams are not counted); command N itself is still handled normally.

Text arguments accept the escapes \n \r \t \0 \\ \xHH.)";

} // namespace

// Options are declared first, because the parser rejects names it does not know, and are read only
// after parse() has succeeded. Help and version come before the value checks, so "--help" works
// even next to a bad number. This function may end the program and is meant for startup, before
// there is anything to shut down.
SimOptions parseOptions(const QStringList& arguments) {
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromUtf8(helpText));
    p.addHelpOption();
    p.addVersionOption();
    // An empty valueName declares a plain switch, read with isSet; with a name the option takes a
    // value, and def is the text that value() gives when the option is absent.
    auto opt = [&](const QString& name, const QString& desc, const QString& valueName = {},
                   const QString& def = {}) {
        QCommandLineOption o(name, desc, valueName, def);
        p.addOption(o);
    };
    opt("address", "TCP listen address and the UDP reply source (default 127.0.0.1).", "A",
        "127.0.0.1");
    opt("port", "TCP port (default 8888).", "N", "8888");
    opt("no-tcp", "No TCP listener.");
    opt("udp-port", "UDP discovery port, bound on 0.0.0.0 shared (default 8889).", "N", "8889");
    opt("no-udp", "No discovery responder.");
    opt("udp-replies", "Answer each discovery request with N datagrams (default 1).", "N", "1");
    opt("no-serial", "No pseudo-terminal.");
    opt("link", "Make a symbolic link PATH to the pseudo-terminal (removed at exit).", "PATH");
    opt("log",
        "Append every received command as <seconds>\\t<transport>\\t<command>, "
        "seconds from the monotonic clock with 6 decimals; control characters and "
        "backslashes in the command are written as \\n \\r \\t \\0 \\\\ \\xHH.",
        "FILE");
    opt("seed", "Seed of the device model and its measurement noise (default 0).", "N", "0");
    opt("aging", "Fraction of light per ampere lost per hour of on-time (default 0).", "RATE", "0");
    opt("time-scale", "Speed-up of the aging clock (default 1).", "F", "1");
    opt("aging-exponent",
        "With --aging, a pixel ages faster the brighter it is driven: its on-time counts "
        "(L/100 lx)^N times, L the light it gave when fresh at the held voltage, and only its "
        "light "
        "per ampere fades (its current stays), so that its lifetime goes as L0^(-N) (default 0: "
        "brightness does not matter).",
        "N", "0");
    opt("pixel-scale",
        "Pixel P carries F times its usual current (and gives F times its light), as a pixel "
        "of F times the area would; repeatable.",
        "P=F");
    opt("aging-speed", "Pixel P ages F times as fast as it would (with --aging); repeatable.",
        "P=F");
    opt("inverted", "Pixels conduct with reversed polarity.");
    opt("tag-pixels",
        "White counts name their pixel: 1000 * P + (N mod 1000) for the Nth white reading "
        "(from 0) of the sensor above pixel P, so every data row shows where it came from.");
    opt("board-number", "Serial-number field board_number (default 1234).", "N", "1234");
    opt("year", "Serial-number field year (default 21).", "N", "21");
    opt("week", "Serial-number field week (default 23).", "N", "23");
    opt("model", "Serial-number field model (default 2).", "N", "2");
    opt("product", "Serial-number field product (default 5).", "N", "5");
    opt("riser", "Riser ID, replied to \"smartio get rbid\" as [ID] (default 70).", "ID", "70");
    opt("rbid-reply", "Raw reply to \"smartio get rbid\" instead of [ID].", "TEXT");
    opt("no-holder", "No device holder: pin 15 reads 0.");
    opt("lid-open", "Sensor lid open: \"smartio set channel\" replies -1.");
    opt("product-id", "Reply to \"product id\" (default Q-410).", "TEXT", "Q-410");
    // This and the other command-count options have no default: isSet tells whether they were
    // given, since 0 is an accepted count and cannot stand for "off".
    opt("close-after",
        "After command N: close its link and vanish (TCP listener closed, "
        "pseudo-terminal and its link removed).",
        "N");
    opt("drop-after",
        "After command N: close the TCP connection that carried it; new "
        "connections are still accepted (on serial the same as --close-after).",
        "N");
    opt("outage-after",
        "After command N: the instrument goes away for --outage-ms and then comes back under "
        "the same names: the TCP listener closes (its connections drop) and listens again on "
        "the same port; with --link the pseudo-terminal and its link go and a new terminal "
        "comes back under the same link, without --link the terminal stays but answers "
        "nothing meanwhile.",
        "N");
    opt("outage-ms", "How long the outage of --outage-after lasts.", "MS", "5000");
    opt("silent-after", "Commands after the Nth are logged but neither executed nor answered.",
        "N");
    opt("garbage-after", "Replies to commands after the Nth are non-UTF-8 garbage.", "N");
    opt("faults-from",
        "The commands that --close-after, --drop-after, --outage-after, --silent-after and "
        "--garbage-after count start at the first command that is TEXT (it is number 1): a "
        "fault placed at a command of the client's, whatever came before it.",
        "TEXT");
    opt("delay-ms", "Delay every reply by N ms.", "N", "0");
    opt("baud", "Send replies at N baud, byte by byte (10 bits a byte; 0: at once).", "N", "0");
    opt("chunk-ms",
        "Deliver each reply in pieces MS apart: two pieces (the first half and the rest), or "
        "pieces of --chunk-bytes.",
        "MS", "0");
    opt("chunk-bytes", "With --chunk-ms: bytes per piece (default: two pieces).", "N", "0");
    opt("line-end",
        "End every reply in a line end: none (as described under Replies), lf or crlf. A reply "
        "that ends in \\n of its own (serial, the empty reading) then ends in the given one "
        "instead (default none).",
        "none|lf|crlf", "none");
    opt("late-line-end",
        "Send each reply's line end 5 to 40 ms after its body (drawn from --seed), as a slow "
        "instrument may.");
    opt("log-bursts",
        "Add a fourth field to each --log line: the number of the burst (one read of the "
        "link) that brought the command, counted from 1; commands that arrived together "
        "share it.");
    opt("log-replies",
        "Also log each reply once its last byte has been handed to its link: a --log line "
        "whose transport is \"reply\" and whose text is the reply's. A test waits on it for "
        "a late reply to be on its way.");
    opt("empty-oneshot",
        "Oneshot readings with these numbers (counted from 1, e.g. "
        "\"2,5-7,10-\") reply empty (\"\\n\").",
        "LIST");
    opt("reply",
        "Reply TEXT to the command CMD (exact text, or a prefix when CMD ends in *); "
        "the command still takes effect. May be repeated; the first match counts.",
        "CMD=TEXT");

    // parse() only reports an error, while process() would print it and exit by itself; this way a
    // wrong option ends through fail like a wrong value.
    if (!p.parse(arguments))
        fail(p.errorText());
    // --help-all is listed by --help; both print the help and end (Qt's own options are not
    // this program's, so both print the same text).
    if (p.isSet("help") || p.isSet("help-all")) {
        std::fputs(qPrintable(p.helpText()), stdout);
        std::exit(0);
    }
    // showVersion prints the version and exits, so nothing below runs.
    if (p.isSet("version"))
        p.showVersion();
    // The program takes no positional arguments, so a stray word, such as a value typed after a
    // plain switch, is an error rather than being ignored.
    if (!p.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first()));

    SimOptions o;
    o.address = p.value("address");
    // QHostAddress reads only literal addresses and is null for anything else, so a host name such
    // as "localhost" is refused.
    if (QHostAddress(o.address).isNull())
        fail(QStringLiteral("--address needs an IP address, not \"%1\"").arg(o.address));
    // 0 is allowed here, which conventionally asks the system for any free port; the UDP port
    // below starts at 1, as discovery needs a port known beforehand.
    o.port = static_cast<quint16>(wholeNumber(p, "port", 0, 65535));
    o.tcp = !p.isSet("no-tcp");
    o.udpPort = static_cast<quint16>(wholeNumber(p, "udp-port", 1, 65535));
    o.udp = !p.isSet("no-udp");
    o.udpReplies = static_cast<int>(wholeNumber(p, "udp-replies", 0, 100));
    o.serial = !p.isSet("no-serial");
    o.link = p.value("link");
    o.logFile = p.value("log");
    // The parser helper works in signed 64 bits, so seeds reach only the lower half of the quint64
    // range.
    o.seed = static_cast<quint64>(wholeNumber(p, "seed", 0, std::numeric_limits<qint64>::max()));
    o.aging = realNumber(p, "aging", 0.0);
    // realNumber has only a lower limit, so upper limits are checked after it: aging is at least 0
    // and below 1, and 1 itself is refused.
    if (o.aging >= 1.0)
        fail(QStringLiteral("--aging must be below 1 (a fraction lost per hour)"));
    o.timeScale = realNumber(p, "time-scale", 0.0);
    o.agingExponent = realNumber(p, "aging-exponent", 0.0);
    // Also catches "inf", which passes the lower limit.
    if (o.agingExponent > 10.0)
        fail(QStringLiteral("--aging-exponent must be 10 or less"));
    o.inverted = p.isSet("inverted");
    o.tagPixels = p.isSet("tag-pixels");
    // The upper limits are the largest values of 16, 8, 6, 8 and 10 bits, 48 bits together, as
    // many as the six eeprom addresses in the help text hold as bytes. They are field widths, not
    // calendar limits: week goes up to 63.
    o.boardNumber = static_cast<quint32>(wholeNumber(p, "board-number", 0, 0xFFFF));
    o.year = static_cast<quint32>(wholeNumber(p, "year", 0, 0xFF));
    o.week = static_cast<quint32>(wholeNumber(p, "week", 0, 0x3F));
    o.model = static_cast<quint32>(wholeNumber(p, "model", 0, 0xFF));
    o.product = static_cast<quint32>(wholeNumber(p, "product", 0, 0x3FF));
    o.riser = static_cast<int>(wholeNumber(p, "riser", 0, 1000000));
    // Assigned only when the option is given; otherwise the field keeps its initial value and the
    // riser ID is what counts.
    if (p.isSet("rbid-reply"))
        o.rbidReply = unescape(p.value("rbid-reply"));
    o.holder = !p.isSet("no-holder");
    o.lidOpen = p.isSet("lid-open");
    o.productId = unescape(p.value("product-id"));
    // Counts of commands have no natural upper limit, so the full range of the type is allowed.
    const qint64 big = std::numeric_limits<qint64>::max();
    if (p.isSet("close-after"))
        o.closeAfter = wholeNumber(p, "close-after", 0, big);
    if (p.isSet("drop-after"))
        o.dropAfter = wholeNumber(p, "drop-after", 0, big);
    if (p.isSet("outage-after"))
        o.outageAfter = wholeNumber(p, "outage-after", 0, big);
    // The upper limits of the times in milliseconds, one hour here and ten minutes for the delay,
    // fit an int, so the casts lose nothing.
    o.outageMs = static_cast<int>(wholeNumber(p, "outage-ms", 0, 3600000));
    if (p.isSet("faults-from"))
        o.faultsFrom = p.value(QStringLiteral("faults-from")).toUtf8();
    if (p.isSet("silent-after"))
        o.silentAfter = wholeNumber(p, "silent-after", 0, big);
    if (p.isSet("garbage-after"))
        o.garbageAfter = wholeNumber(p, "garbage-after", 0, big);
    o.delayMs = static_cast<int>(wholeNumber(p, "delay-ms", 0, 600000));
    o.baud = static_cast<int>(wholeNumber(p, "baud", 0, 10000000));
    o.chunkMs = static_cast<int>(wholeNumber(p, "chunk-ms", 0, 60000));
    // Accepted without --chunk-ms as well, but deliverySchedule looks at it only when chunkMs is
    // above 0.
    o.chunkBytes = static_cast<int>(wholeNumber(p, "chunk-bytes", 0, 65536));
    const QString lineEnd = p.value("line-end");
    // Of the three words only "none" assigns nothing: it passes the last test and leaves lineEnd
    // at its initial value.
    if (lineEnd == QLatin1String("lf"))
        o.lineEnd = "\n";
    else if (lineEnd == QLatin1String("crlf"))
        o.lineEnd = "\r\n";
    else if (lineEnd != QLatin1String("none"))
        fail(QStringLiteral("--line-end needs none, lf or crlf, not \"%1\"").arg(lineEnd));
    o.lateLineEnd = p.isSet("late-line-end");
    o.logBursts = p.isSet("log-bursts");
    o.logReplies = p.isSet("log-replies");
    if (p.isSet("empty-oneshot")) {
        // Only a malformed list gives nullopt; an empty one is taken as a set without numbers.
        const auto set = NumberSet::parse(p.value("empty-oneshot"));
        if (!set)
            fail(QStringLiteral("--empty-oneshot needs a list like 2,5-7,10-"));
        o.emptyOneshots = *set;
    }
    // values() keeps the order of the command line, and the list must keep it too, because the
    // first matching override wins.
    for (const QString& r : p.values("reply")) {
        // Splits at the first "=", so TEXT may contain more of them but CMD may not: "serial=a=b"
        // replies "a=b" to "serial".
        const qsizetype eq = r.indexOf(QLatin1Char('='));
        // Covers both a missing "=" (-1) and an empty CMD (0).
        if (eq <= 0)
            fail(QStringLiteral("--reply needs CMD=TEXT, not \"%1\"").arg(r));
        o.overrides.append({r.left(eq), unescape(r.mid(eq + 1))});
    }
    // Reads one repeatable P=F option into an array with one factor per pixel. Pixels not named
    // keep the factor they had, and when a pixel is named twice the later value replaces the
    // earlier one.
    const auto pixelFactors = [&](const char* name, std::array<double, 12>& factors) {
        for (const QString& r : p.values(QString::fromLatin1(name))) {
            // Unlike --reply, exactly one "=" is allowed: "3=1=2" splits into three parts, leaves
            // okP false and is refused.
            const QStringList parts = r.split(QLatin1Char('='));
            bool okP = false, okF = false;
            // The size is tested before the parts are indexed, so text without "=" reaches the
            // error message below instead of an index out of range.
            const int pixel = parts.size() == 2 ? parts[0].toInt(&okP) : 0;
            const double f = parts.size() == 2 ? parts[1].toDouble(&okF) : 0.0;
            // !(f > 0) refuses zero, negative numbers and "nan"; isfinite refuses "inf".
            if (!okP || !okF || pixel < 1 || pixel > 12 || !(f > 0) || !std::isfinite(f))
                fail(QStringLiteral("--%1 needs P=F with P 1 to 12 and F > 0, not \"%2\"")
                         .arg(QString::fromLatin1(name), r));
            // Pixels count from 1 on the command line and from 0 in the array: "3=1.5" sets
            // factors[2] to 1.5. The check above keeps the index within 0 to 11.
            factors[static_cast<std::size_t>(pixel - 1)] = f;
        }
    };
    pixelFactors("pixel-scale", o.pixelScale);
    pixelFactors("aging-speed", o.agingSpeed);
    // Tested last, once all three switches are known; any one service left on is enough.
    if (!o.tcp && !o.serial && !o.udp)
        fail(QStringLiteral("nothing to serve: TCP, UDP and serial are all off"));
    return o;
}

} // namespace q410sim
