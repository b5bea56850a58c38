#include "quorbane/Device.h"

#include "core/Errors.h"
#include "core/NumberText.h"
#include "quorbane/Connection.h"
#include "quorbane/Formatters.h"
#include "quorbane/Log.h"
#include "quorbane/SerialPorts.h"
#include "quorbane/Timing.h"

#include <QDate>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QUdpSocket>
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
constexpr quint64 mask(int width) {
    return (quint64{1} << width) - 1;
}
constexpr int kBoardShift = 0, kWeekShift = 16, kYearShift = 22, kModelShift = 30,
              kProductShift = 38;
constexpr int kBoardWidth = 16, kWeekWidth = 6, kYearWidth = 8, kModelWidth = 8, kProductWidth = 10;
} // namespace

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
    static const QRegularExpression hex(QStringLiteral(R"(^([0-9A-Fa-f]{1,16})\s*$)"));
    const auto match = hex.match(text);
    if (!match.hasMatch())
        throw ValueFailure(
            QStringLiteral("Serial number is not a hexadecimal number: '%1'").arg(text.trimmed()));
    return fromWord(match.captured(1).toULongLong(nullptr, 16));
}

quint64 SerialNumber::toWord() const {
    return ((board_number & mask(kBoardWidth)) << kBoardShift) |
           ((week & mask(kWeekWidth)) << kWeekShift) | ((year & mask(kYearWidth)) << kYearShift) |
           ((model & mask(kModelWidth)) << kModelShift) |
           ((product & mask(kProductWidth)) << kProductShift);
}

// ---------------------------------------------------------------------------------------------
// Device

struct Device::Impl {
    std::vector<std::unique_ptr<Connection>> connections;
    QList<Item> current_selection;
    // The device's exclusive lock: held by every command from its write to the end of its
    // read, on whatever thread it runs. in_progress mirrors it for observers.
    std::mutex exchange;
    std::atomic<bool> in_progress{false};
    std::atomic<double> reply_timeout{10.0};
    // Callback exchanges started and not yet ended. While there are any, every exchange parks
    // the link at its end so that the next one can run on any thread (see Connection).
    std::atomic<int> pending_callbacks{0};
    // The thread that made the device: it keeps the link attached between its exchanges.
    const QThread* home = QThread::currentThread();
    // Threads of callback-mode calls; joined before the device goes away.
    std::mutex threads_mutex;
    std::vector<std::unique_ptr<QThread>> callback_threads;

    void reapFinishedThreads() {
        std::lock_guard lock(threads_mutex);
        std::erase_if(callback_threads, [](const std::unique_ptr<QThread>& t) {
            if (!t->isFinished())
                return false;
            t->wait();
            return true;
        });
    }
    void joinThreads() {
        std::vector<std::unique_ptr<QThread>> threads;
        {
            std::lock_guard lock(threads_mutex);
            threads.swap(callback_threads);
        }
        for (auto& t : threads)
            t->wait();
    }
};

namespace {
// Holds the device's lock and in-progress mark for one exchange; released also on failure.
class InProgress {
public:
    InProgress(std::mutex& m, std::atomic<bool>& flag) : m_lock(m), m_flag(flag) {
        m_flag.store(true);
    }
    ~InProgress() { m_flag.store(false); }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;

private:
    std::lock_guard<std::mutex> m_lock;
    std::atomic<bool>& m_flag;
};

QString joinItems(const QList<Item>& items) {
    QStringList texts;
    texts.reserve(items.size());
    for (const Item& item : items)
        texts.append(item.text());
    return texts.join(u' ');
}

Reply applyFormatter(Formatter formatter, const RawReply& raw) {
    if (formatter)
        return formatter(raw);
    return raw ? Reply(*raw) : Reply();
}
} // namespace

Device::Device(const QString& addr, int port, double serial_timeout) : d(std::make_unique<Impl>()) {
    if (port != 0)
        d->connections.push_back(
            std::make_unique<SocketConnection>(addr, port, d->reply_timeout.load()));
    else if (!addr.isEmpty())
        d->connections.push_back(std::make_unique<SerialConnection>(addr, serial_timeout));
}

Device::~Device() {
    d->joinThreads();
    try {
        close();
    } catch (const std::exception& e) {
        logError(
            QStringLiteral("Closing %1 failed: %2").arg(toString(), QString::fromUtf8(e.what())));
    }
}

Device& Device::select(const Item& item) {
    d->current_selection.append(item);
    return *this;
}

Reply Device::call(const QList<Item>& args, const CallOptions& options) {
    d->current_selection.append(args);
    const QString text = joinItems(d->current_selection);
    d->current_selection.clear();

    const bool awaited = options.response || options.callback;
    Formatter formatter = nullptr;
    if (awaited) {
        const auto it = formatters().constFind(options.format);
        if (it != formatters().constEnd())
            formatter = it.value();
        else if (!options.format.isEmpty())
            logWarning(QStringLiteral("Formatter not found"));
    }

    if (options.callback) {
        d->reapFinishedThreads();
        // The link leaves this thread: park it, unless a callback exchange holds it now.
        ++d->pending_callbacks;
        for (auto& connection : d->connections)
            connection->detachFromThread();
        auto callback = options.callback;
        std::unique_ptr<QThread> thread(QThread::create([this, text, formatter, callback] {
            std::optional<Reply> reply;
            try {
                reply = applyFormatter(formatter, command(text, true, 0.001));
            } catch (const std::exception& e) {
                logError(QStringLiteral("Command '%1' failed: %2")
                             .arg(text, QString::fromUtf8(e.what())));
            }
            --d->pending_callbacks;
            if (!reply)
                return;
            try {
                callback(*reply);
            } catch (const std::exception& e) {
                logError(QStringLiteral("Callback of command '%1' failed: %2")
                             .arg(text, QString::fromUtf8(e.what())));
            }
        }));
        thread->start();
        std::lock_guard lock(d->threads_mutex);
        d->callback_threads.push_back(std::move(thread));
        return Reply();
    }

    return applyFormatter(formatter, command(text, awaited, options.sleep_time));
}

std::optional<QString> Device::command(const QString& text, bool returns,
                                       std::optional<double> sleep_time) {
    if (sleep_time)
        pause(*sleep_time);
    InProgress mark(d->exchange, d->in_progress);
    if (d->connections.empty()) {
        logError(QStringLiteral("Can't send command '%1' because there are no open connections")
                     .arg(text));
        return std::nullopt;
    }
    Connection& connection = *d->connections.front();
    ExchangeThread onThisThread(connection, d->home, d->pending_callbacks);
    connection.setReplyTimeout(d->reply_timeout.load());
    logDebug(QStringLiteral("Sending '%1' to %2").arg(text, connection.toString()));
    connection.write(text);
    std::optional<QString> reply = connection.read(returns);
    if (reply)
        logDebug(QStringLiteral("Reply '%1'").arg(*reply));
    return reply;
}

void Device::close() {
    std::lock_guard lock(d->exchange);
    for (auto& connection : d->connections) {
        ExchangeThread onThisThread(*connection, d->home, d->pending_callbacks);
        connection->close();
    }
}

Connection* Device::connection() const {
    return d->connections.empty() ? nullptr : d->connections.front().get();
}

void Device::add_connection(std::unique_ptr<Connection> connection) {
    connection->detachFromThread();
    std::lock_guard lock(d->exchange);
    d->connections.push_back(std::move(connection));
}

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
    const int yday = date.dayOfYear() - 1;
    const int weekday = date.dayOfWeek() - 1; // Monday 0
    return static_cast<quint32>((yday + 7 - weekday) / 7);
}
} // namespace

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
    for (int i = 0; i < 6; ++i) {
        select("eeprom", "set").call({16383 - i, static_cast<qint64>(word & 0xFF)}, noReply);
        word >>= 8;
        pause(0.1);
    }
    return serial();
}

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
    d->reply_timeout.store(seconds);
}

double Device::replyTimeout() const {
    return d->reply_timeout.load();
}

QString Device::toString() const {
    const Connection* c = connection();
    return QStringLiteral("<Device connection=%1/>")
        .arg(c ? c->toString() : QStringLiteral("None"));
}

// ---------------------------------------------------------------------------------------------
// Class-level operations

std::vector<std::unique_ptr<Device>> Device::discover(const QString& broadcast_address,
                                                      double timeout) {
    const QHostAddress target(broadcast_address.isEmpty() ? defaultBroadcastAddress()
                                                          : broadcast_address);
    if (target.isNull() || target.protocol() != QAbstractSocket::IPv4Protocol)
        throw ConnectionFailure(
            QStringLiteral("Not an IPv4 broadcast address: '%1'").arg(broadcast_address));

    QUdpSocket socket;
    bool bound = false;
    for (int attempt = 0; attempt < 20 && !bound; ++attempt) {
        const auto port = static_cast<quint16>(QRandomGenerator::global()->bounded(6000, 50000));
        bound = socket.bind(QHostAddress::AnyIPv4, port);
    }
    if (!bound)
        throw ConnectionFailure(
            QStringLiteral("Could not open a socket for the search: %1").arg(socket.errorString()));
    if (socket.writeDatagram("quor", 4, target, 8889) != 4)
        throw ConnectionFailure(QStringLiteral("Could not send the search datagram to %1: %2")
                                    .arg(target.toString(), socket.errorString()));

    std::vector<std::unique_ptr<Device>> devices;
    auto deadline = Clock::now() + seconds(timeout);
    for (;;) {
        if (!socket.hasPendingDatagrams()) {
            if (Clock::now() >= deadline)
                break;
            socket.waitForReadyRead(millisecondsUntil(deadline));
            continue;
        }
        char buffer[4];
        QHostAddress sender;
        if (socket.readDatagram(buffer, sizeof buffer, &sender) < 0)
            continue;
        deadline = Clock::now() + seconds(timeout);
        bool isV4 = false;
        const quint32 v4 = sender.toIPv4Address(&isV4);
        if (!isV4)
            continue;
        devices.push_back(std::make_unique<Device>(QHostAddress(v4).toString(), 8888));
    }
    socket.close();
    return devices;
}

std::unique_ptr<Device> Device::USB(const QString& port, double serial_timeout) {
    QString name = port;
    while (name.isEmpty()) {
        const QStringList ports = serial_ports();
        if (!ports.isEmpty())
            name = ports.first();
        else
            pause(0.1);
    }
    return std::make_unique<Device>(name, 0, serial_timeout);
}

std::unique_ptr<Device> Device::COM(int n, double serial_timeout) {
    return USB(QStringLiteral("COM%1").arg(n), serial_timeout);
}

std::unique_ptr<Device> Device::Network(const QString& ip) {
    return std::make_unique<Device>(ip, 8888);
}

std::unique_ptr<Device> Device::first() {
    for (;;) {
        const QStringList ports = serial_ports();
        if (!ports.isEmpty())
            return USB(ports.first());
        auto devices = discover();
        if (!devices.empty())
            return std::move(devices.front());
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
    m_device->take_selection();
    QList<Item> all{Item(joinItems(m_command_base + m_current_selection))};
    all.append(args);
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

int portForAddress(const QString& address) {
    return isNetworkAddress(address) ? 8888 : 0;
}

QString defaultBroadcastAddress() {
    const QString fromEnvironment = qEnvironmentVariable("LUCIVOLT_BROADCAST");
    return fromEnvironment.isEmpty() ? QStringLiteral("255.255.255.255") : fromEnvironment;
}

} // namespace quorbane
