// q410: send one command to a Q410 instrument and print its reply, read its serial number, or
// list the instruments that answer a network search.

#include "Q410Cli.h"
#include "core/Errors.h"
#include "quorbane/Device.h"
#include "quorbane/Discovery.h"
#include "quorbane/Formatters.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cstdio>

namespace {

// The defaults quoted here are written again in the code, 8888 in open and 0.1 in run, and have to
// be changed together.
const char* const kUsage =
    "Usage:\n"
    "  q410 [--port N] [--timeout S] [--no-reply] ADDRESS WORD...\n"
    "        send one command and print the reply as one line of JSON\n"
    "  q410 [--port N] [--timeout S] --serial ADDRESS\n"
    "        print the serial-number fields\n"
    "  q410 --discover [--broadcast ADDR] [--timeout S]\n"
    "        print the address of every instrument that answers, one a line\n"
    "\n"
    "ADDRESS is a dotted IPv4 address (TCP, port 8888 unless --port) or a serial port name\n"
    "(COM3, /dev/ttyUSB0). A word that reads as an integer is sent as an integer, one that reads\n"
    "as a decimal number as a number, True/False as booleans, anything else as text.\n"
    "-- ends the options.\n"
    "\n"
    "Options:\n"
    "  --port N          TCP port of a network instrument (default 8888)\n"
    "  --no-reply        send without awaiting a reply (for setting commands); prints what\n"
    "                    came within the 0.07 s silence on TCP, or at once on serial\n"
    "  --serial          read the serial-number word\n"
    "  --discover        search the network for instruments\n"
    "  --broadcast ADDR  search broadcast address\n"
    "                    (default $LUCIVOLT_BROADCAST, else 255.255.255.255)\n"
    "  --timeout S       seconds: the search's wait for answers (default 0.1); with a command,\n"
    "                    the limit on the wait for a reply (default 10)\n"
    "  -h, --help        show this help\n"
    "  --version         show the version\n";

// A mistake in the arguments, which main turns into exit code 2. It does not derive from
// std::exception, so it needs its own handler there.
struct UsageError {
    QString message;
};

// port and timeout are optional so that later code can tell "not given" from a value: a port given
// with a serial name is an error, and the default timeout depends on the mode.
struct Options {
    std::optional<int> port;
    bool serial = false;
    bool discover = false;
    bool noReply = false;
    QString broadcast;
    std::optional<double> timeout;
    QStringList positional;
    bool help = false;
    bool version = false;
};

// Uses the same pattern as the decimal test in itemFromWord, which covers integers too. It lets
// parse take -5 or -.5e3 as a command word instead of an unknown option.
bool readsAsNumber(const QString& word) {
    static const QRegularExpression number(
        QStringLiteral(R"(^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$)"));
    return number.match(word).hasMatch();
}

// Checks each option by itself; run checks which ones go together. Options are recognised after
// the address too. All arguments are read before anything is acted on, so a bad option is an error
// even next to --help.
Options parse(const QStringList& args) {
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument, whatever it looks like, and moves i past it so that the loop
        // does not read it again.
        auto value = [&](const QString& name) {
            if (i + 1 >= args.size())
                throw UsageError{QStringLiteral("%1 needs a value").arg(name)};
            return args[++i];
        };
        if (a == QLatin1String("--")) {
            // Everything after -- is taken as it stands, even words that look like options.
            o.positional += args.mid(i + 1);
            break;
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            o.help = true;
        } else if (a == QLatin1String("--version")) {
            o.version = true;
        } else if (a == QLatin1String("--port")) {
            bool ok = false;
            const int port = value(a).toInt(&ok);
            if (!ok || port < 1 || port > 65535)
                throw UsageError{QStringLiteral("--port needs a port number from 1 to 65535")};
            o.port = port;
        } else if (a == QLatin1String("--serial")) {
            o.serial = true;
        } else if (a == QLatin1String("--no-reply")) {
            o.noReply = true;
        } else if (a == QLatin1String("--discover")) {
            o.discover = true;
        } else if (a == QLatin1String("--broadcast")) {
            o.broadcast = value(a);
        } else if (a == QLatin1String("--timeout")) {
            bool ok = false;
            const double t = value(a).toDouble(&ok);
            // Written as !(t > 0) so that NaN, which fails every comparison, is refused along with
            // zero and negative numbers.
            if (!ok || !(t > 0))
                throw UsageError{QStringLiteral("--timeout needs a positive number of seconds")};
            o.timeout = t;
        } else if (a.startsWith(u'-') && a.size() > 1 && !readsAsNumber(a)) {
            throw UsageError{QStringLiteral("unknown option %1 (use -- before words that begin "
                                            "with -)")
                                 .arg(a)};
        } else {
            // Gets plain words, a lone - and negative numbers. The first one becomes the address
            // in run, the rest the command words.
            o.positional.append(a);
        }
    }
    return o;
}

// Writes UTF-8 whatever the locale, and by length, so a zero byte in the text would not cut the
// line short.
void printLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

// The kind of address decides the port: a network address gets the given one or 8888, a serial
// name gets 0. A port given with a serial name is refused before any device is created.
std::unique_ptr<quorbane::Device> open(const Options& o, const QString& address) {
    int port = 0;
    if (quorbane::isNetworkAddress(address))
        port = o.port.value_or(8888);
    else if (o.port)
        throw UsageError{QStringLiteral("--port applies to network addresses only")};
    auto device = std::make_unique<quorbane::Device>(address, port);
    if (o.timeout)
        device->setReplyTimeout(*o.timeout);
    return device;
}

// The modes are tried in a fixed order: help, version, discovery, serial number, command. Each
// returns 0 when done; failures leave as exceptions for main to report. Word and option checks
// come before open, so a wrong call is reported without touching an instrument.
int run(const Options& o) {
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (o.version) {
        printLine(QStringLiteral("q410 " LUCIVOLT_VERSION));
        return 0;
    }
    if (o.discover) {
        if (o.serial || o.port || !o.positional.isEmpty())
            throw UsageError{
                QStringLiteral("--discover takes no address, words, --port or --serial")};
        // Addresses only: no responder is connected to, so one that refuses connections does
        // not hide the others. Each address is printed once, in order of its first answer.
        QStringList printed;
        for (const QString& address :
             quorbane::discoverAddresses(o.broadcast, o.timeout.value_or(0.1))) {
            // A responder may answer more than once, or over several interfaces, so repeats are
            // skipped.
            if (printed.contains(address))
                continue;
            printed.append(address);
            printLine(address);
        }
        return 0;
    }
    if (!o.broadcast.isEmpty())
        throw UsageError{QStringLiteral("--broadcast applies to --discover only")};
    if (o.positional.isEmpty())
        throw UsageError{QStringLiteral("no address given")};
    const QString address = o.positional.first();
    const QStringList words = o.positional.mid(1);
    if (o.serial) {
        if (!words.isEmpty())
            throw UsageError{QStringLiteral("--serial takes no command words")};
        // The device is a temporary that lives to the end of this statement, long enough for the
        // fields to be read and printed.
        printLine(q410::serialJson(open(o, address)->serial()));
        return 0;
    }
    if (words.isEmpty())
        throw UsageError{QStringLiteral("no command words given")};
    QList<quorbane::Item> items;
    // Each word is typed on its own: 5 0.5 True becomes an integer, a double and a boolean.
    for (const QString& w : words)
        items.append(q410::itemFromWord(w));
    quorbane::CallOptions options;
    options.response = !o.noReply;
    // The device is destroyed when this statement ends, so only the reply may be used below.
    quorbane::Reply reply = open(o, address)->call(items, options);
    // Without an awaited response, text that did come back is put through process_auto here, so
    // that it prints as a formatted value rather than as one raw string.
    if (o.noReply && reply.isText())
        reply = quorbane::process_auto(reply.text());
    printLine(q410::replyJson(reply));
    return 0;
}

} // namespace

// Exit codes are 0 for success, 2 for a usage error and 1 for any failure caught below. Handlers
// are tried in order, so the specific no-reply case has to stay ahead of the general Failure.
// simplified() folds line breaks in a message, keeping each error on one line.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        return run(parse(app.arguments().mid(1)));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "q410: %s (see q410 --help)\n", qPrintable(e.message));
        return 2;
    } catch (const lucivolt::NoReplyFailure& e) {
        std::fprintf(stderr, "q410: %s (commands that have no reply need --no-reply)\n",
                     qPrintable(e.message().simplified()));
        return 1;
    } catch (const lucivolt::Failure& e) {
        std::fprintf(stderr, "q410: %s\n", qPrintable(e.message().simplified()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "q410: %s\n", e.what());
        return 1;
    }
}
