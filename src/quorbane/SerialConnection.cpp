#include "core/Errors.h"
#include "quorbane/Connection.h"
#include "quorbane/SerialLine.h"

#include <QHash>
#include <QSerialPort>

namespace quorbane {

using lucivolt::ConnectionFailure;
using lucivolt::Failure;
using lucivolt::SerialFailure;

namespace {

// Per port name: until when trailing bytes of a reply that ended by its own form may still
// arrive. A port outlives its links, so the next link on it honours the time too.
struct TrailingTimes {
    std::mutex mutex;
    QHash<QString, Clock::time_point> until;
};
TrailingTimes& trailingTimes() {
    static TrailingTimes t;
    return t;
}

} // namespace

SerialConnection::SerialConnection(const QString& port, double serialTimeout)
    : m_portName(port), m_serialTimeout(serialTimeout), m_port(std::make_unique<QSerialPort>()) {
    m_port->setPortName(port);
    configureSerialPort(*m_port);
    if (!m_port->open(QIODevice::ReadWrite))
        throw SerialFailure(serialOpenFailureText(port, m_port->error(), m_port->errorString()));
    // A fresh link starts with an empty input: bytes left from an earlier user of the port
    // would otherwise be taken as the start of the first reply.
    m_port->clear(QSerialPort::Input);
    m_port->clearError();
    park();
}

SerialConnection::~SerialConnection() {
    try {
        takeToCurrentThread();
        if (m_port->isOpen())
            m_port->close();
    } catch (const Failure&) {
        // Still held by another thread: nothing can be done from here.
    }
}

QObject* SerialConnection::ioObject() const {
    return m_port.get();
}

QString SerialConnection::toString() const {
    return QStringLiteral("<Serial/USB %1 />").arg(m_portName);
}

bool SerialConnection::isOpen() const {
    return m_port->isOpen();
}

void SerialConnection::failClosed() const {
    throw SerialFailure(QStringLiteral("Serial port %1 is closed.").arg(m_portName));
}

void SerialConnection::failLink(const QString& what) const {
    throw SerialFailure(
        QStringLiteral("Serial port %1: %2 (%3)").arg(m_portName, what, m_port->errorString()));
}

double SerialConnection::silence() const {
    return limits().reply_gap;
}

QByteArray SerialConnection::receive(int ms) {
    if (m_port->bytesAvailable() == 0) {
        m_port->waitForReadyRead(ms);
        const auto error = m_port->error();
        if (error == QSerialPort::TimeoutError)
            m_port->clearError();
        else if (error != QSerialPort::NoError)
            failLink(QStringLiteral("link lost"));
    }
    return m_port->readAll();
}

void SerialConnection::send(const QByteArray& bytes, Clock::time_point deadline) {
    if (m_port->write(bytes) != bytes.size())
        failLink(QStringLiteral("cannot write"));
    switch (waitUntilSent(*m_port, deadline)) {
    case SendWait::Sent:
        return;
    case SendWait::Failed:
        failLink(QStringLiteral("cannot write"));
    case SendWait::TimedOut:
        break;
    }
    throw ConnectionFailure(
        QStringLiteral("Could not send to %1 in time: the line is stuck.").arg(m_portName));
}

void SerialConnection::shut() {
    if (m_port->isOpen())
        m_port->close();
}

bool SerialConnection::replyComplete(const QByteArray& bytes) const {
    // A bracketed reply ("[0.5,0.001]", "[65]") ends with the bracket that closes its first.
    if (!bytes.startsWith('['))
        return false;
    int depth = 0;
    for (const char c : bytes) {
        if (c == '[')
            ++depth;
        else if (c == ']' && --depth == 0)
            return true;
    }
    return false;
}

Clock::time_point SerialConnection::trailingUntil() const {
    TrailingTimes& t = trailingTimes();
    std::lock_guard lock(t.mutex);
    return t.until.value(m_portName);
}

void SerialConnection::setTrailingUntil(Clock::time_point until) {
    TrailingTimes& t = trailingTimes();
    std::lock_guard lock(t.mutex);
    if (until == Clock::time_point{})
        t.until.remove(m_portName);
    else
        t.until.insert(m_portName, until);
}

} // namespace quorbane
