#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace q410sim {

// A fixed reply for commands that match a pattern: the exact command text, or a prefix when
// the pattern ends in '*'.
struct ReplyOverride {
    QString pattern;
    QByteArray reply;
    bool matches(const QString& command) const;
};

// A set of positive whole numbers given as "3,5,7-9,12-" (12- means 12 and every later one).
class NumberSet {
public:
    static std::optional<NumberSet> parse(const QString& text);
    bool contains(qint64 n) const;
    bool isEmpty() const { return m_ranges.isEmpty(); }

private:
    struct Range {
        qint64 first;
        qint64 last; // -1: open end
    };
    QList<Range> m_ranges;
};

// Everything the command line sets.
struct SimOptions {
    // Transports.
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = 8888;
    bool tcp = true;
    quint16 udpPort = 8889;
    bool udp = true;
    int udpReplies = 1; // datagrams sent back for each discovery request
    bool serial = true;
    QString link;
    QString logFile;
    // How replies travel on the line (see Outbox.h): at a baud rate, in pieces.
    int baud = 0;
    int chunkMs = 0;
    int chunkBytes = 0;
    // The line end put after every reply ("", "\n" or "\r\n").
    QByteArray lineEnd;
    // Fault: each reply's line end comes 5 to 40 ms after its body.
    bool lateLineEnd = false;
    // The command log gives each command the number of the burst it arrived in.
    bool logBursts = false;
    bool logReplies = false;

    // Device model.
    quint64 seed = 0;
    double aging = 0.0;         // fraction of light lost per hour of on-time
    double timeScale = 1.0;     // speed-up of the aging clock
    double agingExponent = 0.0; // lifetime goes as L0^(-agingExponent)
    bool inverted = false;
    std::array<double, 12> pixelScale{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}; // current factors
    // White counts tell the pixel they were read for: 1000 * pixel + (reading number mod 1000),
    // the pixel's white readings numbered from 0.
    bool tagPixels = false;
    std::array<double, 12> agingSpeed{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}; // aging factors

    // Serial-number word.
    quint32 boardNumber = 1234;
    quint32 year = 21;
    quint32 week = 23;
    quint32 model = 2;
    quint32 product = 5;

    // Test board.
    int riser = 70;
    std::optional<QByteArray> rbidReply;
    bool holder = true;
    bool lidOpen = false;
    QByteArray productId = QByteArrayLiteral("Q-410");

    // Fault injection; counts are commands received over TCP and serial together.
    qint64 closeAfter = -1;
    qint64 dropAfter = -1;
    qint64 outageAfter = -1; // after command N the instrument is away for outageMs
    int outageMs = 5000;
    qint64 silentAfter = -1;
    qint64 garbageAfter = -1;
    // When set, the fault counts above start at the first command equal to it.
    QByteArray faultsFrom;
    int delayMs = 0;
    NumberSet emptyOneshots;
    QList<ReplyOverride> overrides;
};

// Parses the arguments (argv[0] included). On --help prints the help and exits 0; on a bad
// argument prints the reason to stderr and exits 2.
SimOptions parseOptions(const QStringList& arguments);

// "\n", "\r", "\t", "\0", "\\" and "\xHH" in a command-line text become the bytes they name.
QByteArray unescape(const QString& text);

} // namespace q410sim
