/*
 * Carries the instrument's byte stream over TCP, with blocking waits in place of signals. The
 * constructor connects or throws, then parks the link; receive and send work against time limits,
 * and failures to connect or send are thrown as ConnectionFailure with the endpoint or host and
 * port in the text.
 */
#include "core/Errors.h"
#include "quorbane/Connection.h"

#include <QTcpSocket>

namespace quorbane {

using lucivolt::ConnectionFailure;
using lucivolt::Failure;

SocketConnection::SocketConnection(const QString& host, int port, double connectTimeout)
    : m_host(host), m_port(port), m_socket(std::make_unique<QTcpSocket>()) {
    m_socket->connectToHost(host, static_cast<quint16>(port), QIODevice::ReadWrite,
                            QAbstractSocket::IPv4Protocol);
    // The timeout is in seconds and Qt takes milliseconds: 2.5 becomes 2500.
    if (!m_socket->waitForConnected(static_cast<int>(connectTimeout * 1000))) {
        // The reason is copied before abort() resets the socket, so that the message tells of the
        // failed connect.
        const QString reason = m_socket->errorString();
        m_socket->abort();
        throw ConnectionFailure(
            QStringLiteral("Could not connect to %1:%2: %3").arg(host).arg(port).arg(reason));
    }
    // Commands are single short lines: send each at once.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    park();
}

SocketConnection::~SocketConnection() {
    try {
        takeToCurrentThread();
        // Unlike a close, abort() drops unsent bytes and does not linger over them.
        m_socket->abort();
    } catch (const Failure&) {
        // Still held by another thread: nothing can be done from here.
    }
}

QObject* SocketConnection::ioObject() const {
    return m_socket.get();
}

QString SocketConnection::toString() const {
    return QStringLiteral("<Socket %1:%2 />").arg(m_host).arg(m_port);
}

QString SocketConnection::endpoint() const {
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

bool SocketConnection::isOpen() const {
    return m_socket->isOpen();
}

// True in any state but connected, so also after this side has shut the socket.
bool SocketConnection::peerClosed() const {
    return m_socket->state() != QAbstractSocket::ConnectedState;
}

void SocketConnection::failClosed() const {
    throw ConnectionFailure(QStringLiteral("Connection to %1 is closed.").arg(endpoint()));
}

// Waits at most `ms`, and not at all when bytes are already buffered or the link is down. Bytes
// that came before a disconnect are still returned; an empty result means either silence or a lost
// link, which peerClosed() tells apart.
QByteArray SocketConnection::receive(int ms) {
    if (m_socket->bytesAvailable() <= 0 && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->waitForReadyRead(ms);
    return m_socket->readAll();
}

void SocketConnection::send(const QByteArray& bytes, Clock::time_point deadline) {
    auto cannotSend = [&] {
        return ConnectionFailure(
            QStringLiteral("Could not send to %1: %2").arg(endpoint(), m_socket->errorString()));
    };
    if (m_socket->write(bytes) != bytes.size())
        throw cannotSend();
    while (m_socket->bytesToWrite() > 0) {
        if (Clock::now() >= deadline)
            throw ConnectionFailure(
                QStringLiteral("Could not send to %1 in time: the link is stuck.").arg(endpoint()));
        // A timed-out wait is no failure here: the loop goes round and the deadline check decides.
        // Other errors end the send at once.
        if (!m_socket->waitForBytesWritten(std::max(1, millisecondsUntil(deadline))) &&
            m_socket->error() != QAbstractSocket::SocketTimeoutError)
            throw cannotSend();
    }
}

void SocketConnection::shut() {
    m_socket->close();
}

} // namespace quorbane
