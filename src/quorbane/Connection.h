#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class QSerialPort;
class QTcpSocket;
class QThread;

namespace quorbane {

// The transport to one instrument. The base operations do nothing but log an error; the two
// real transports are SocketConnection (TCP) and SerialConnection (serial/USB port).
//
// Threads: the Qt I/O object of a transport (socket or serial port) is used blocking, without an
// event loop, and Qt requires that a thread uses only objects that live in it. The object
// therefore lives in the thread that runs the exchange. It is "parked" (no thread) when the
// transport is made; a thread that runs an exchange attaches it to itself. The device's home
// thread (the one that made it) keeps it attached between its exchanges, so that the usual
// case, a device made and used on one thread, moves nothing. Any other thread parks it again
// at the end of its exchange, and so does the home thread while callback exchanges (which run
// on threads of their own) are pending. The device's exclusive lock serialises exchanges, so
// the object is never used by two threads at once.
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

    // Gives the I/O object to the calling thread. It must be parked or there already; held by
    // another thread (the home thread, when a device it used is then used on another thread
    // outside callback mode) it fails with Failure.
    void attachToCurrentThread();
    // Parks the I/O object (no thread) so that any thread can attach it next; only the thread
    // that holds it parks it, and an object held by another thread is left alone.
    void detachFromThread();

protected:
    virtual QObject* ioObject() const { return nullptr; }

private:
    double m_replyTimeout = 10.0;
    // Guards the object's thread affinity: a thread's look at it and another's move of it.
    std::mutex m_affinity;
};

// Attaches a connection to the current thread for one exchange; parks it at the end unless
// this is the device's home thread and no callback exchange is pending.
class ExchangeThread {
public:
    ExchangeThread(Connection& c, const QThread* home, const std::atomic<int>& pendingCallbacks)
        : m_c(c), m_home(home), m_pending(pendingCallbacks) {
        m_c.attachToCurrentThread();
    }
    ~ExchangeThread() {
        if (m_pending.load() > 0 || !isHomeThread())
            m_c.detachFromThread();
    }
    ExchangeThread(const ExchangeThread&) = delete;
    ExchangeThread& operator=(const ExchangeThread&) = delete;

private:
    bool isHomeThread() const;

    Connection& m_c;
    const QThread* m_home;
    const std::atomic<int>& m_pending;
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
