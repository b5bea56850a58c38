#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class QObject;
class QSerialPort;
class QTcpSocket;

namespace quorbane {

// The transport to one instrument. The base operations do nothing but log an error; the two
// real transports are SocketConnection (TCP) and SerialConnection (serial/USB port).
//
// Threads: the Qt I/O object of a transport is used blocking (no event loop) by whichever
// thread runs an exchange. Between exchanges it has no thread affinity ("parked"); the thread
// that runs an exchange attaches it to itself first and parks it again at the end
// (ExchangeThread below). Exchanges of one device are serialised by the device's lock, so the
// object is never used by two threads at once.
class Connection {
public:
    Connection() = default;
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Collects a reply. wait: wait for the first bytes of a reply (at most replyTimeout(),
    // then ConnectionFailure "No reply from instrument."); otherwise only collect what comes
    // without waiting for it. Nothing when the transport cannot read.
    virtual std::optional<QString> read(bool wait = true);
    // Writes a text as UTF-8, or bytes unchanged.
    void write(const QString& cmd);
    virtual void write(const QByteArray& cmd);
    virtual void close();
    // "<Socket host:port />", "<Serial/USB port />".
    virtual QString toString() const;

    void setReplyTimeout(double seconds) { m_replyTimeout = seconds; }
    double replyTimeout() const { return m_replyTimeout; }

    // Gives the I/O object to the calling thread; it must be parked or already be there.
    void attachToCurrentThread();
    // Parks the I/O object (no thread affinity) so that any thread can attach it next.
    void detachFromThread();

protected:
    virtual QObject* ioObject() const { return nullptr; }

private:
    double m_replyTimeout = 10.0;
};

// Attaches a connection to the current thread for the length of one exchange.
class ExchangeThread {
public:
    explicit ExchangeThread(Connection& c) : m_c(c) { m_c.attachToCurrentThread(); }
    ~ExchangeThread() { m_c.detachFromThread(); }
    ExchangeThread(const ExchangeThread&) = delete;
    ExchangeThread& operator=(const ExchangeThread&) = delete;

private:
    Connection& m_c;
};

// TCP transport. A reply has no terminator: it ends after 0.07 s without data, or when the
// instrument closes the link.
class SocketConnection : public Connection {
public:
    static constexpr double kSilence = 0.07;

    // Connects at once; fails with ConnectionFailure when the instrument refuses or cannot be
    // reached within connectTimeout seconds.
    SocketConnection(const QString& host, int port, double connectTimeout = 10.0);
    ~SocketConnection() override;

    std::optional<QString> read(bool wait = true) override;
    using Connection::write;
    void write(const QByteArray& cmd) override;
    void close() override;
    QString toString() const override;

    QString host() const { return m_host; }
    int port() const { return m_port; }

protected:
    QObject* ioObject() const override;

private:
    QString m_host;
    int m_port;
    std::unique_ptr<QTcpSocket> m_socket;
};

// Serial transport: 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control. A reply
// ends as soon as no byte is waiting.
class SerialConnection : public Connection {
public:
    // Opens the port at once; fails with SerialFailure when it is missing or busy.
    explicit SerialConnection(const QString& port, double serialTimeout = 0.1);
    ~SerialConnection() override;

    std::optional<QString> read(bool wait = true) override;
    using Connection::write;
    void write(const QByteArray& cmd) override;
    void close() override;
    QString toString() const override;

    QString port() const { return m_portName; }
    double serialTimeout() const { return m_serialTimeout; }

protected:
    QObject* ioObject() const override;

private:
    [[noreturn]] void failLink(const QString& what) const;

    QString m_portName;
    double m_serialTimeout;
    std::unique_ptr<QSerialPort> m_port;
};

} // namespace quorbane
