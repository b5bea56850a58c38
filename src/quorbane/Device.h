#pragma once

// Interface contract of the instrument client. Implementation: Device.cpp and the transport
// sources of this folder.

#include "quorbane/Connection.h"
#include "quorbane/Discovery.h"
#include "quorbane/Reply.h"

#include <QList>
#include <QString>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quorbane {

// One word or argument of a command: text, integer, floating-point number or boolean.
class Item {
public:
    using Value = std::variant<QString, qint64, double, bool>;

    Item(const QString& text) : m_value(text) {}
    Item(const char* text) : m_value(QString::fromUtf8(text)) {}
    Item(bool b) : m_value(b) {}
    Item(double d) : m_value(d) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) Item(T i) : m_value(static_cast<qint64>(i)) {}

    const Value& value() const { return m_value; }
    // The item's text in a command: text unchanged, integers in decimal, "True"/"False",
    // doubles as the shortest number text.
    QString text() const;

private:
    Value m_value;
};

// The 48-bit serial-number word, split into its fields.
struct SerialNumber {
    quint32 board_number = 0; // bits 0-15
    quint32 week = 0;         // bits 16-21
    quint32 year = 0;         // bits 22-29, year minus 2000
    quint32 model = 0;        // bits 30-37
    quint32 product = 0;      // bits 38-47
    bool operator==(const SerialNumber&) const = default;

    static SerialNumber fromWord(quint64 word);
    // Reads the raw reply to "serial": 1 to 16 hexadecimal digits, optionally followed by white
    // space. Fails with ValueFailure on any other text.
    static SerialNumber fromReply(const QString& text);
    quint64 toWord() const; // each field masked to its width
};

// Fields for a serial-number write; a missing one takes its default.
struct SerialFields {
    std::optional<quint32> board_number, week, year, model, product;
};

// Options of a call.
struct CallOptions {
    bool response = true;                       // await and format a reply
    QString format = QStringLiteral("auto");    // formatter name; empty: raw text
    std::function<void(const Reply&)> callback; // set: callback mode
    std::optional<double> sleep_time = 0.001;   // pause before the write; nullopt: none
    // The caller pauses this long after a command that awaits no reply: that pause is the
    // command's silence, so the read does not wait for one of its own (bytes that come in the
    // pause are discarded before the next command). nullopt: no pause follows.
    std::optional<double> pause_after;
};

class DeviceDuplicate;

// How a device opens and runs its link.
struct DeviceOptions {
    // The serial read time limit of the instrument family's interface (seconds).
    double serial_timeout = 0.1;
    // The bounds of every exchange: reply time limit (also the TCP connection attempt's),
    // serial silence gap, reply size cap.
    LinkLimits limits;
};

// A link to one instrument. Open from construction until close() or destruction (the scope).
// Threads: a device may be used and destroyed on any thread, by one thread at a time. Its links
// live on a thread of its own (LinkThread) where every exchange runs, synchronous and callback
// ones alike, one after the other in the order they were asked for. Awaited replies whose
// first byte does not come within replyTimeout() fail with ConnectionFailure, and the link is
// closed then.
class Device {
public:
    // port non-zero: TCP to addr:port; else addr non-empty: serial port addr; else no link.
    // Fails with ConnectionFailure (TCP) or SerialFailure (serial port missing or busy).
    explicit Device(const QString& addr = {}, int port = 0, double serial_timeout = 0.1);
    Device(const QString& addr, int port, const DeviceOptions& options);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Selection: appends items to current_selection; chainable.
    Device& select(const Item& item);
    template <class... Rest> Device& select(const Item& first, const Rest&... rest) {
        select(first);
        (select(Item(rest)), ...);
        return *this;
    }

    // Appends args, forms the command text, sends it; returns the formatted reply (nothing in
    // callback mode).
    Reply call(const QList<Item>& args = {}, const CallOptions& options = {});

    // Low-level send of a ready text; nullopt when no connection is open.
    // The reply's end is found by the command's reply shape (ReplyShapes.h); pause_after as in
    // CallOptions.
    std::optional<QString> command(const QString& text, bool returns = false,
                                   std::optional<double> sleep_time = 0.001,
                                   std::optional<double> pause_after = std::nullopt);

    void close();
    Connection* connection() const; // the first connection, or nullptr
    void add_connection(std::unique_ptr<Connection> connection);

    SerialNumber serial();                           // read
    SerialNumber serial(const SerialFields& fields); // write, then read back
    DeviceDuplicate dup();

    const QList<Item>& current_selection() const;
    QList<Item> take_selection(); // returns the pending items and empties the selection
    bool in_progress() const;

    // How long an awaited reply's first byte (and a write's drain) may take before the
    // command fails with ConnectionFailure("No reply from instrument.").
    void setReplyTimeout(double seconds);
    double replyTimeout() const;
    // The silence that ends a serial reply (LinkLimits::reply_gap).
    void setReplyGap(double seconds);
    double replyGap() const;
    void setLimits(const LinkLimits& limits);
    LinkLimits limits() const;

    QString toString() const; // "<Device connection=...>"

    // Class-level operations.
    // The network search: a connected device for every answer to the discovery datagram, in
    // order of arrival. A responder that cannot be connected to is left out (with a warning in
    // the log); the others are still returned.
    static std::vector<std::unique_ptr<Device>> discover(const QString& broadcast_address = {},
                                                         double timeout = 0.1,
                                                         const DeviceOptions& options = {});
    // A device on a serial port; without a port name, the first port that serial_ports() names,
    // searched for at most search_timeout seconds (then NotFoundFailure).
    static std::unique_ptr<Device> USB(const QString& port = {}, const DeviceOptions& options = {},
                                       double search_timeout = 10.0);
    static std::unique_ptr<Device> COM(int n, const DeviceOptions& options = {});
    static std::unique_ptr<Device> Network(const QString& ip, const DeviceOptions& options = {});
    // The first instrument found: a serial port, else the first network responder; searched
    // for at most search_timeout seconds (then NotFoundFailure).
    static std::unique_ptr<Device> first(const DeviceOptions& options = {},
                                         double search_timeout = 10.0,
                                         const QString& broadcast_address = {},
                                         double discover_timeout = 0.1);
    template <class... A> static std::unique_ptr<Device> fromUSB(A&&... a) {
        return USB(std::forward<A>(a)...);
    }
    template <class... A> static std::unique_ptr<Device> openUSB(A&&... a) {
        return USB(std::forward<A>(a)...);
    }
    template <class... A> static std::unique_ptr<Device> fromCOM(A&&... a) {
        return COM(std::forward<A>(a)...);
    }
    template <class... A> static std::unique_ptr<Device> openCOM(A&&... a) {
        return COM(std::forward<A>(a)...);
    }
    template <class... A> static std::unique_ptr<Device> fromNetwork(A&&... a) {
        return Network(std::forward<A>(a)...);
    }
    template <class... A> static std::unique_ptr<Device> openNetwork(A&&... a) {
        return Network(std::forward<A>(a)...);
    }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A prefix object: fixed leading words taken from a device's pending selection.
class DeviceDuplicate {
public:
    explicit DeviceDuplicate(Device& device);
    DeviceDuplicate& select(const Item& item);
    template <class... Rest> DeviceDuplicate& select(const Item& first, const Rest&... rest) {
        select(first);
        (select(Item(rest)), ...);
        return *this;
    }
    Reply call(const QList<Item>& args = {}, const CallOptions& options = {});

private:
    Device* m_device;
    QList<Item> m_command_base;
    QList<Item> m_current_selection;
};

// The address rule shared by the whole program: a dotted IPv4 address is a network instrument
// on TCP port 8888; anything else (COM3, com7, /dev/ttyUSB0) is a serial port.
bool isNetworkAddress(const QString& address);
int portForAddress(const QString& address); // 8888 or 0

} // namespace quorbane
