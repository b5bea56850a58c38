#include "core/Errors.h"
#include "quorbane/Connection.h"
#include "quorbane/SerialLine.h"

#include <QSerialPort>
#include <map>
#include <mutex>

namespace quorbane {

using lucivolt::ConnectionFailure;
using lucivolt::Failure;
using lucivolt::SerialFailure;

namespace {

// Per port name: what a link remembers. A port outlives its links, so the next link on it
// keeps the spacing and expects a late line end too.
struct PortMemories {
    std::mutex mutex;
    std::map<QString, StreamConnection::LinkMemory> byPort;
};
PortMemories& portMemories() {
    static PortMemories p;
    return p;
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

StreamConnection::LinkMemory& SerialConnection::memory() {
    PortMemories& p = portMemories();
    std::lock_guard lock(p.mutex);
    // A port is open on one link at a time, so its entry is used by one thread at a time.
    return p.byPort[m_portName];
}

} // namespace quorbane
