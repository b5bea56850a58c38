/*
 * Turns words into a command line, exchanges it with an instrument and hands back a formatted
 * reply. Items gathered by select wait in the device until call joins them with spaces and empties
 * the list; command then runs the write and the read as one job on the link thread. Plain calls
 * wait for that job, callback calls are queued and return at once. Limits are shared between the
 * calling threads and the link thread under a mutex, while the connections are changed on the link
 * thread alone. Serial numbers, searches and prefix objects are built on top of this path.
 */
#include "quorbane/Device.h"

#include "core/Errors.h"
#include "core/NumberText.h"
#include "quorbane/Connection.h"
#include "quorbane/Formatters.h"
#include "quorbane/LinkThread.h"
#include "quorbane/Log.h"
#include "quorbane/SerialPorts.h"
#include "quorbane/Timing.h"

#include <QDate>
#include <QRegularExpression>
#include <atomic>
#include <mutex>

namespace quorbane {

using lucivolt::ConnectionFailure;
using lucivolt::ValueFailure;

// ---------------------------------------------------------------------------------------------
// Items and the serial-number word

QString Item::text() const {
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            // The branch is picked at compile time, so each alternative has to compile in its own
            // branch only. Without the bool branch, true would reach the last one and go out as
            // "1".
            if constexpr (std::is_same_v<T, QString>)
                return v;
            else if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("True") : QStringLiteral("False");
            else if constexpr (std::is_same_v<T, double>)
                return lucivolt::numberText(v);
            else
                return QString::number(v);
        },
        m_value);
}

namespace {
// The lowest width bits set: mask(6) is 0x3F. The width must stay below 64, where the shift would
// be undefined.
constexpr quint64 mask(int width) {
    return (quint64{1} << width) - 1;
}
// Each shift is the sum of the widths below it: 16, 16+6=22, 22+8=30, 30+8=38. Changing one width
// therefore moves every field above it.
constexpr int kBoardShift = 0, kWeekShift = 16, kYearShift = 22, kModelShift = 30,
              kProductShift = 38;
constexpr int kBoardWidth = 16, kWeekWidth = 6, kYearWidth = 8, kModelWidth = 8, kProductWidth = 10;
} // namespace

// Shifts each field down to bit 0 and masks off its neighbours. Example: 0x60A0005 gives board 5,
// week 0x60A & 0x3F = 10 and year 0x60A >> 6 = 24. Bits 48 and up are dropped.
SerialNumber SerialNumber::fromWord(quint64 word) {
    SerialNumber s;
    s.board_number = static_cast<quint32>((word >> kBoardShift) & mask(kBoardWidth));
    s.week = static_cast<quint32>((word >> kWeekShift) & mask(kWeekWidth));
    s.year = static_cast<quint32>((word >> kYearShift) & mask(kYearWidth));
    s.model = static_cast<quint32>((word >> kModelShift) & mask(kModelWidth));
    s.product = static_cast<quint32>((word >> kProductShift) & mask(kProductWidth));
    return s;
}

SerialNumber SerialNumber::fromReply(const QString& text) {
    // Sixteen digits fill exactly 64 bits, so the conversion below cannot overflow. White space in
    // front of the digits is refused.
    static const QRegularExpression hex(QStringLiteral(R"(^([0-9A-Fa-f]{1,16})\s*$)"));
    const auto match = hex.match(text);
    if (!match.hasMatch())
        throw ValueFailure(
            QStringLiteral("Serial number is not a hexadecimal number: '%1'").arg(text.trimmed()));
    return fromWord(match.captured(1).toULongLong(nullptr, 16));
}

// The masks are 64 bits wide, which widens each field before its shift; a 32-bit value could not
// be shifted by 38. A field that is too large loses its high bits instead of spilling into the
// next: week 70 is stored as 70 & 63 = 6.
quint64 SerialNumber::toWord() const {
    return ((board_number & mask(kBoardWidth)) << kBoardShift) |
           ((week & mask(kWeekWidth)) << kWeekShift) | ((year & mask(kYearWidth)) << kYearShift) |
           ((model & mask(kModelWidth)) << kModelShift) |
           ((product & mask(kProductWidth)) << kProductShift);
}

// ---------------------------------------------------------------------------------------------
// Device

struct Device::Impl {
    // Made, used and destroyed on the link thread only.
    std::vector<std::unique_ptr<Connection>> connections;
    // Has no lock: it relies on the device being used by one thread at a time. Callback jobs never
    // touch it, they carry their finished text.
    QList<Item> current_selection;
    // Atomic because the link thread sets it while another thread may ask in_progress().
    std::atomic<bool> in_progress{false};
    // Guards limits, which a caller may change while the link thread copies them for an exchange.
    std::mutex limits_mutex;
    LinkLimits limits;
    // Made with the first link; every exchange runs on it.
    std::unique_ptr<LinkThread> io;

    // Makes the thread on first need. A device without a link has none until add_connection or a
    // callback call asks for it.
    LinkThread& linkThread() {
        if (!io)
            io = std::make_unique<LinkThread>();
        return *io;
    }
    // Returns a copy, so the mutex is not held while an exchange runs.
    LinkLimits currentLimits() {
        std::lock_guard lock(limits_mutex);
        return limits;
    }
};

namespace {
// Sets the in-progress mark for one exchange; cleared also on failure.
class InProgress {
public:
    explicit InProgress(std::atomic<bool>& flag) : m_flag(flag) { m_flag.store(true); }
    ~InProgress() { m_flag.store(false); }
    // A copy's destructor would clear the mark while the exchange is still running.
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;

private:
    std::atomic<bool>& m_flag;
};

// Example: "eeprom", "set", 16383 and 5 become "eeprom set 16383 5". No items give an empty text.
QString joinItems(const QList<Item>& items) {
    QStringList texts;
    texts.reserve(items.size());
    for (const Item& item : items)
        texts.append(item.text());
    return texts.join(u' ');
}

// A formatter is called even when there is no reply, so it must cope with an empty RawReply.
// Without a formatter the raw text passes through, and a missing reply becomes an empty Reply.
Reply applyFormatter(Formatter formatter, const RawReply& raw) {
    if (formatter)
        return formatter(raw);
    return raw ? Reply(*raw) : Reply();
}
} // namespace

Device::Device(const QString& addr, int port, double serial_timeout)
    : Device(addr, port, DeviceOptions{serial_timeout, LinkLimits{}}) {}

Device::Device(const QString& addr, int port, const DeviceOptions& options)
    : d(std::make_unique<Impl>()) {
    d->limits = options.limits;
    // Leaves a device with neither link nor thread; add_connection can supply a link later.
    if (port == 0 && addr.isEmpty())
        return;
    // The link is made on the link thread, where it lives until the device goes.
    d->linkThread().run([&] {
        if (port != 0)
            d->connections.push_back(
                std::make_unique<SocketConnection>(addr, port, options.limits.reply_timeout));
        else
            d->connections.push_back(
                std::make_unique<SerialConnection>(addr, options.serial_timeout));
    });
}

Device::~Device() {
    if (!d->io)
        return;
    // Queued callback exchanges run first; then the links are closed and destroyed on their
    // own thread, whatever thread this is.
    d->io->run([this] {
        for (auto& connection : d->connections) {
            // An exception must not escape here: the remaining links still have to be closed, and
            // a destructor that throws ends the program.
            try {
                connection->close();
            } catch (const std::exception& e) {
                logError(QStringLiteral("Closing %1 failed: %2")
                             .arg(connection->toString(), QString::fromUtf8(e.what())));
            }
        }
        d->connections.clear();
    });
    d->io.reset();
}

Device& Device::select(const Item& item) {
    d->current_selection.append(item);
    return *this;
}

// The selection is emptied before anything is sent, so a command that fails leaves no words behind
// for the next one.
Reply Device::call(const QList<Item>& args, const CallOptions& options) {
    d->current_selection.append(args);
    const QString text = joinItems(d->current_selection);
    d->current_selection.clear();

    // A callback implies a reply, even when response is false.
    const bool awaited = options.response || options.callback;
    Formatter formatter = nullptr;
    if (awaited) {
        const auto it = formatters().constFind(options.format);
        // An unknown name costs a warning and the reply is then passed on raw; an empty name asks
        // for raw text and stays silent.
        if (it != formatters().constEnd())
            formatter = it.value();
        else if (!options.format.isEmpty())
            logWarning(QStringLiteral("Formatter not found"));
    }

    if (options.callback) {
        // Queued behind every exchange asked for before it; runs on the link thread.
        auto callback = options.callback;
        // Text, formatter and callback are captured by value because call returns before the job
        // runs. The job calls command, which calls run from the link thread itself; run must carry
        // out such a nested job directly, or the thread would wait for itself. The pause before
        // the write is fixed at 1 ms here: sleep_time and pause_after of the options do not apply.
        d->linkThread().post([this, text, formatter, callback] {
            std::optional<Reply> reply;
            // No caller is left to receive a failure, so it is logged and the callback is not
            // called.
            try {
                reply = applyFormatter(formatter, command(text, true, 0.001));
            } catch (const std::exception& e) {
                logError(QStringLiteral("Command '%1' failed: %2")
                             .arg(text, QString::fromUtf8(e.what())));
            }
            if (!reply)
                return;
            // Caught apart from the command, so that the log tells a failing callback from a
            // failing exchange.
            try {
                callback(*reply);
            } catch (const std::exception& e) {
                logError(QStringLiteral("Callback of command '%1' failed: %2")
                             .arg(text, QString::fromUtf8(e.what())));
            }
        });
        return Reply();
    }

    return applyFormatter(formatter,
                          command(text, awaited, options.sleep_time, options.pause_after));
}

// Sends the text over the first connection and collects what comes back. A missing link is logged
// and yields nullopt instead of an exception.
std::optional<QString> Device::command(const QString& text, bool returns,
                                       std::optional<double> sleep_time,
                                       std::optional<double> pause_after) {
    // Pauses on the calling thread before the job is handed over, so a plain call does not hold up
    // exchanges already queued.
    if (sleep_time)
        pause(*sleep_time);
    if (!d->io) {
        logError(QStringLiteral("Can't send command '%1' because there are no open connections")
                     .arg(text));
        return std::nullopt;
    }
    std::optional<QString> reply;
    d->io->run([&] {
        // The thread can exist without a link, for instance after a callback call on a device that
        // has none.
        if (d->connections.empty()) {
            logError(QStringLiteral("Can't send command '%1' because there are no open connections")
                         .arg(text));
            return;
        }
        // Set once the job runs, so in_progress() does not cover the time spent queued or in the
        // pause above.
        InProgress mark(d->in_progress);
        Connection& connection = *d->connections.front();
        // Handed over afresh for each exchange, so a changed limit takes effect with the next
        // command.
        connection.setLimits(d->currentLimits());
        logDebug(QStringLiteral("Sending '%1' to %2").arg(text, connection.toString()));
        connection.write(text);
        ReplyRequest request;
        // The read also follows a command that awaits no reply; it then only collects what comes.
        request.wait = returns;
        request.shape = replyShape(text);
        // Only the presence of pause_after counts here; the pause itself is left to the caller.
        // With an awaited reply it has no effect.
        request.pauseFollows = !returns && pause_after.has_value();
        reply = connection.readReply(request);
        if (reply)
            logDebug(QStringLiteral("Reply '%1'").arg(*reply));
    });
    return reply;
}

// Closed connections stay in the list, so connection() still returns the first one afterwards.
void Device::close() {
    if (!d->io)
        return;
    d->io->run([this] {
        for (auto& connection : d->connections)
            connection->close();
    });
}

Connection* Device::connection() const {
    return d->connections.empty() ? nullptr : d->connections.front().get();
}

// The raw pointer carries ownership to the link thread, where emplace_back wraps it again.
// Commands use the front connection, so a link added behind another one carries none.
void Device::add_connection(std::unique_ptr<Connection> connection) {
    Connection* raw = connection.release();
    d->linkThread().run([this, raw] { d->connections.emplace_back(raw); });
}

// Asks for raw text because fromReply parses the digits itself. Words still pending from select
// would go out in front of "serial".
SerialNumber Device::serial() {
    CallOptions raw;
    raw.format = QString();
    const Reply reply = call({Item("serial")}, raw);
    if (!reply.isText())
        throw ValueFailure(QStringLiteral("No serial number: no connection is open."));
    return SerialNumber::fromReply(reply.text());
}

namespace {
// Week of the year with Monday as its first day: 0 before the year's first Monday.
quint32 mondayWeek(const QDate& date) {
    // Example: 1 January 2023 is a Sunday, (0+7-6)/7 = 0; the Monday after it gives (1+7-0)/7 = 1.
    const int yday = date.dayOfYear() - 1;
    const int weekday = date.dayOfWeek() - 1; // Monday 0
    return static_cast<quint32>((yday + 7 - weekday) / 7);
}
} // namespace

// Missing week and year come from today's date, the other missing fields are 0. The writes await
// no reply, so the number read back at the end is what shows the stored result; it is not compared
// with the request here.
SerialNumber Device::serial(const SerialFields& fields) {
    const QDate today = QDate::currentDate();
    SerialNumber s;
    s.board_number = fields.board_number.value_or(0);
    s.week = fields.week.value_or(mondayWeek(today));
    s.year = fields.year.value_or(static_cast<quint32>(today.year() - 2000));
    s.model = fields.model.value_or(0);
    s.product = fields.product.value_or(0);
    quint64 word = s.toWord();
    CallOptions noReply;
    noReply.response = false;
    // Six bytes hold the 48 bits, lowest byte at the highest address. For 0x60A0005, 16383 gets 5,
    // 16382 gets 0, 16381 gets 10, 16380 gets 6, and the last two get 0.
    for (int i = 0; i < 6; ++i) {
        select("eeprom", "set").call({16383 - i, static_cast<qint64>(word & 0xFF)}, noReply);
        word >>= 8;
        pause(0.1);
    }
    return serial();
}

// Moves the pending words into the duplicate and leaves this selection empty. The duplicate keeps
// a pointer to this device and must not outlive it.
DeviceDuplicate Device::dup() {
    return DeviceDuplicate(*this);
}

const QList<Item>& Device::current_selection() const {
    return d->current_selection;
}

QList<Item> Device::take_selection() {
    QList<Item> items;
    items.swap(d->current_selection);
    return items;
}

bool Device::in_progress() const {
    return d->in_progress.load();
}

void Device::setReplyTimeout(double seconds) {
    std::lock_guard lock(d->limits_mutex);
    d->limits.reply_timeout = seconds;
}

double Device::replyTimeout() const {
    return limits().reply_timeout;
}

void Device::setReplyGap(double seconds) {
    std::lock_guard lock(d->limits_mutex);
    d->limits.reply_gap = seconds;
}

double Device::replyGap() const {
    return limits().reply_gap;
}

void Device::setLimits(const LinkLimits& limits) {
    std::lock_guard lock(d->limits_mutex);
    d->limits = limits;
}

LinkLimits Device::limits() const {
    return d->currentLimits();
}

QString Device::toString() const {
    const Connection* c = connection();
    return QStringLiteral("<Device connection=%1/>")
        .arg(c ? c->toString() : QStringLiteral("None"));
}

// ---------------------------------------------------------------------------------------------
// Class-level operations

std::vector<std::unique_ptr<Device>>
Device::discover(const QString& broadcast_address, double timeout, const DeviceOptions& options) {
    std::vector<std::unique_ptr<Device>> devices;
    for (const QString& address : discoverAddresses(broadcast_address, timeout)) {
        try {
            // Connects to one responder after another, so each that does not answer can add up to
            // reply_timeout to the search.
            devices.push_back(std::make_unique<Device>(address, 8888, options));
        } catch (const lucivolt::Failure& e) {
            logWarning(QStringLiteral("Search: %1 answered but cannot be connected to: %2")
                           .arg(address, e.message()));
        }
    }
    return devices;
}

namespace {
[[noreturn]] void nothingFound(const char* what, double search_timeout) {
    throw lucivolt::NotFoundFailure(
        QStringLiteral("No %1 found within %2 s.").arg(QLatin1String(what)).arg(search_timeout));
}
} // namespace

// A given port name skips the search. Ports are listed before the deadline is checked, so even a
// limit of 0 gets one look.
std::unique_ptr<Device> Device::USB(const QString& port, const DeviceOptions& options,
                                    double search_timeout) {
    QString name = port;
    const auto deadline = Clock::now() + seconds(search_timeout);
    while (name.isEmpty()) {
        const QStringList ports = serial_ports();
        if (!ports.isEmpty())
            name = ports.first();
        else if (Clock::now() >= deadline)
            nothingFound("serial port", search_timeout);
        else
            pause(0.1);
    }
    return std::make_unique<Device>(name, 0, options);
}

std::unique_ptr<Device> Device::COM(int n, const DeviceOptions& options) {
    return USB(QStringLiteral("COM%1").arg(n), options);
}

std::unique_ptr<Device> Device::Network(const QString& ip, const DeviceOptions& options) {
    return std::make_unique<Device>(ip, 8888, options);
}

// Serial ports take precedence, and the first one is opened without a fallback: if that fails, its
// failure ends the search.
std::unique_ptr<Device> Device::first(const DeviceOptions& options, double search_timeout,
                                      const QString& broadcast_address, double discover_timeout) {
    const auto deadline = Clock::now() + seconds(search_timeout);
    for (;;) {
        const QStringList ports = serial_ports();
        if (!ports.isEmpty())
            return USB(ports.first(), options);
        auto devices = discover(broadcast_address, discover_timeout, options);
        // Further devices found in this round are closed when the list goes out of scope.
        if (!devices.empty())
            return std::move(devices.front());
        // Checked after a whole round, so at least one round runs however small the limit.
        if (Clock::now() >= deadline)
            nothingFound("instrument", search_timeout);
        pause(0.1);
    }
}

// ---------------------------------------------------------------------------------------------
// DeviceDuplicate

DeviceDuplicate::DeviceDuplicate(Device& device)
    : m_device(&device), m_command_base(device.take_selection()) {}

DeviceDuplicate& DeviceDuplicate::select(const Item& item) {
    m_current_selection.append(item);
    return *this;
}

Reply DeviceDuplicate::call(const QList<Item>& args, const CallOptions& options) {
    // Drops words pending on the device itself, which would otherwise end up in front of the
    // prefix.
    m_device->take_selection();
    QList<Item> all{Item(joinItems(m_command_base + m_current_selection))};
    all.append(args);
    // Only the words added since the last call go; the base stays for the next one. With base
    // "eeprom", selecting "get" and calling with 5 sends "eeprom get 5", and the next call starts
    // from "eeprom" again.
    m_current_selection.clear();
    return m_device->call(all, options);
}

// ---------------------------------------------------------------------------------------------
// Addresses

bool isNetworkAddress(const QString& address) {
    static const QRegularExpression dotted(
        QStringLiteral(R"(^([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})$)"));
    const auto match = dotted.match(address);
    if (!match.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i)
        if (match.captured(i).toInt() > 255)
            return false;
    return true;
}

// The result fits the port argument of Device, where 0 selects the serial transport. A host name
// also gives 0.
int portForAddress(const QString& address) {
    return isNetworkAddress(address) ? 8888 : 0;
}

} // namespace quorbane
