#pragma once

#include "quorbane/ReplyShapes.h"
#include "quorbane/Timing.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class QSerialPort;
class QTcpSocket;

namespace quorbane {

// The bounds of every exchange on a link. The silences are the last resort that ends a reply:
// a reply whose shape or learned line end shows its end is taken at once (see
// StreamConnection).
struct LinkLimits {
    // Seconds: the wait for the first byte of an awaited reply, the time a reply may take from
    // its first byte to its end, and the wait until a command has left.
    double reply_timeout = 10.0;
    // Seconds of silence that end a serial reply. A reply on a real line arrives as a byte
    // stream: at 9600 baud one byte every 1.04 ms, and USB-serial bridges hand bytes over in
    // pieces on a latency timer (16 ms on common bridges). 30 ms lies above both with room for
    // the scheduling delays of a busy computer, and is short beside the instrument's own pauses.
    double reply_gap = 0.03;
    // Seconds of silence that end a TCP reply.
    double socket_silence = 0.07;
    // Seconds from the end of one command's sending to the start of the next on the same link
    // (a serial port: also across links), unless a reply came in between, so that the
    // instrument, which tells commands apart by the gaps between them, never receives two as
    // one burst. Measured with the simulator's burst handling on a loaded machine (bench/client
    // command spacing): back-to-back commands merged nearly always, commands 1 to 5 ms apart
    // now and then, and once three commands 20 ms apart arrived in one read while many tests
    // ran at once. 50 ms is the pause the instrument already asks for after every setting
    // command, so the spacing costs nothing where that pause or a reply keeps commands apart.
    double command_spacing = 0.05;
    // A reply longer than this is taken for a chattering link, not an answer.
    qsizetype max_reply_bytes = 64 * 1024;
};

// What a read is for.
struct ReplyRequest {
    // Wait for the first bytes of an awaited reply; otherwise only collect what comes.
    bool wait = true;
    // How the reply's end shows (ReplyShape::Lines: only the silence ends it).
    ReplyShape shape = ReplyShape::Lines;
    // A command that awaits no reply is followed by a fixed pause of the caller: the read then
    // does not wait for a silence of its own, and bytes that come in the pause are discarded
    // before the next command.
    bool pauseFollows = false;
};

// The transport to one instrument.
class Connection {
public:
    virtual ~Connection() = default;

    // Collects a reply. wait: wait for the first bytes of a reply (at most
    // LinkLimits::reply_timeout, then ConnectionFailure "No reply from instrument."); otherwise
    // only collect what comes without waiting for it. Nothing when the transport cannot read.
    virtual std::optional<QString> read(bool wait = true) = 0;
    // Collects the reply to a command whose reply shape is known. The base form reads as
    // read(request.wait) does.
    virtual std::optional<QString> readReply(const ReplyRequest& request) {
        return read(request.wait);
    }
    // Writes a text as UTF-8, or bytes unchanged, and returns once they have left.
    void write(const QString& cmd) { write(cmd.toUtf8()); }
    virtual void write(const QByteArray& cmd) = 0;
    virtual void close() = 0;
    // "<Socket host:port />", "<Serial/USB port />".
    virtual QString toString() const = 0;
    virtual void setLimits(const LinkLimits& limits) = 0;
};

// What the two real transports share: the bounded exchange.
//
// A write discards whatever is waiting (it belongs to no reply: a warning in the log, except a
// lone line end after a reply that ended without one), keeps the minimum command spacing since
// the last command on the link, then sends and waits until the bytes have left.
//
// A read waits for the first byte, then collects until the reply is whole:
// - the first awaited reply on a link (an instrument address: replies keep their form from
//   one link to the next) is read to the silence, and its end teaches the link's line end:
//   "\n", "\r\n", or none;
// - with a learned line end, a reply is whole as soon as it ends in it, except one that may
//   span lines; without one, the reply's shape decides (ReplyShape);
// - failing both, the silence since the last byte ends it.
// A reply taken whole without a line end may still be followed by one that comes late: a line
// end at the start of the next reply, with more bytes after it, is that late line end and is
// dropped, so that it never becomes part of the next reply's value. A late line end also
// teaches the link that its replies end in one; a reply that ends at the silence without one
// teaches the opposite.
//
// A reply that keeps coming ends with a ConnectionFailure at the size cap or the time limit;
// so does one that never starts. After either of those the link is closed, so that a late
// byte can never be taken for the reply to a later command.
//
// Threads: the Qt I/O object is used blocking, without an event loop, and Qt requires that a
// thread uses only objects that live in it. A transport is therefore made "parked" (its object
// belongs to no thread); the first thread that uses it takes the object, and from then on only
// that thread may use or destroy the transport (Device keeps all of this on its link thread).
class StreamConnection : public Connection {
public:
    std::optional<QString> read(bool wait = true) final;
    std::optional<QString> readReply(const ReplyRequest& request) final;
    using Connection::write;
    void write(const QByteArray& cmd) final;
    void close() final;
    void setLimits(const LinkLimits& limits) final { m_limits = limits; }
    const LinkLimits& limits() const { return m_limits; }
    // The line end learned for this link's instrument address.
    LineEnd lineEnd() const;

    // What a link remembers between its exchanges: whether the last reply ended without a
    // line end (one may still come), and when the last command left (none once its reply has
    // come: the instrument has read it).
    struct LinkMemory {
        bool lineEndOwed = false;
        Clock::time_point lastSent{};
    };

protected:
    StreamConnection() = default;

    // The I/O object (socket or port); nullptr once it is gone.
    virtual QObject* ioObject() const = 0;
    virtual bool isOpen() const = 0;
    // Fails with the transport's failure: the link is closed.
    [[noreturn]] virtual void failClosed() const = 0;
    // Waits up to ms (0: not at all) for bytes and returns what has arrived, maybe nothing.
    // Fails with the transport's failure when the link breaks; a TCP peer that closes the link
    // is not a failure here (see peerClosed).
    virtual QByteArray receive(int ms) = 0;
    // Whether the instrument has closed the link; a read then ends with what it has.
    virtual bool peerClosed() const { return false; }
    // Sends the bytes and waits until they have left, at most until the deadline.
    virtual void send(const QByteArray& bytes, Clock::time_point deadline) = 0;
    virtual void shut() = 0;
    // The silence that ends a reply.
    virtual double silence() const = 0;
    // Whether a read that is not waiting for a reply still waits for the silence.
    virtual bool silenceWithoutReply() const = 0;
    // The address in messages: "host:port" or the port name.
    virtual QString endpoint() const = 0;
    // The link's memory. Serial links share it across links on the same port, whose bytes
    // outlive a link.
    virtual LinkMemory& memory() { return m_memory; }

    // Takes the I/O object to the calling thread when it is parked; fails with Failure when
    // another thread holds it.
    void takeToCurrentThread();
    // Parks the I/O object (no thread), when the calling thread holds it.
    void park();

private:
    // Discards what is waiting before a command.
    void discardStaleInput(const QByteArray& next_command);
    void learnLineEnd(LineEnd lineEnd);
    [[noreturn]] void failAndClose(const QString& message);

    LinkLimits m_limits;
    LinkMemory m_memory;
    // Guards the object's thread affinity: one thread's look at it and another's move of it.
    std::mutex m_affinity;
};

// TCP transport. A reply has no terminator: it ends by its shape or line end, after
// LinkLimits::socket_silence without data, or when the instrument closes the link.
class SocketConnection : public StreamConnection {
public:
    static constexpr double kSilence = 0.07;

    // Connects at once; fails with ConnectionFailure when the instrument refuses or cannot be
    // reached within connectTimeout seconds.
    SocketConnection(const QString& host, int port, double connectTimeout = 10.0);
    ~SocketConnection() override;

    QString toString() const override;
    QString host() const { return m_host; }
    int port() const { return m_port; }

protected:
    QObject* ioObject() const override;
    bool isOpen() const override;
    [[noreturn]] void failClosed() const override;
    QByteArray receive(int ms) override;
    bool peerClosed() const override;
    void send(const QByteArray& bytes, Clock::time_point deadline) override;
    void shut() override;
    double silence() const override { return limits().socket_silence; }
    bool silenceWithoutReply() const override { return true; }
    QString endpoint() const override;

private:
    QString m_host;
    int m_port;
    std::unique_ptr<QTcpSocket> m_socket;
};

// Serial transport: 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control. A reply
// ends by its shape or line end, or when the line has been silent for LinkLimits::reply_gap
// after its last byte.
class SerialConnection : public StreamConnection {
public:
    // Opens the port at once; fails with SerialFailure when it is missing, busy or not
    // permitted (the message then names the fix).
    explicit SerialConnection(const QString& port, double serialTimeout = 0.1);
    ~SerialConnection() override;

    QString toString() const override;
    QString port() const { return m_portName; }
    double serialTimeout() const { return m_serialTimeout; }

protected:
    QObject* ioObject() const override;
    bool isOpen() const override;
    [[noreturn]] void failClosed() const override;
    QByteArray receive(int ms) override;
    void send(const QByteArray& bytes, Clock::time_point deadline) override;
    void shut() override;
    double silence() const override;
    bool silenceWithoutReply() const override { return false; }
    QString endpoint() const override { return m_portName; }
    LinkMemory& memory() override;

private:
    [[noreturn]] void failLink(const QString& what) const;

    QString m_portName;
    double m_serialTimeout;
    std::unique_ptr<QSerialPort> m_port;
};

} // namespace quorbane
