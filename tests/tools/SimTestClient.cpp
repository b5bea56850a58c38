/*
 * Sends one command at a time through blocking Qt calls and gathers whatever comes back into a
 * Received. The constructors try to open the link but report nothing themselves, so callers check
 * isConnected or isOpen first. An exchange writes, waits for a first byte when a reply is
 * expected, then reads until the line falls quiet. The waitFor calls drive the I/O themselves, so
 * no event loop has to run.
 */
#include "SimTestClient.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QTcpSocket>

namespace simtest {

TcpClient::TcpClient(const QString& address, quint16 port)
    : m_socket(std::make_unique<QTcpSocket>()) {
    m_socket->connectToHost(address, port);
    m_socket->waitForConnected(3000);
}

TcpClient::~TcpClient() = default;

bool TcpClient::isConnected() const {
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

Received TcpClient::exchange(const QByteArray& command, bool awaitReply, int waitMs) {
    Received r;
    if (!isConnected()) {
        r.closed = true;
        return r;
    }
    m_socket->write(command);
    m_socket->waitForBytesWritten(1000);
    if (awaitReply && m_socket->bytesAvailable() == 0)
        m_socket->waitForReadyRead(waitMs);
    // Data is drained before the state is looked at, so bytes that came just before the peer
    // closed are still returned along with closed.
    for (;;) {
        if (m_socket->bytesAvailable() > 0) {
            const QByteArray piece = m_socket->readAll();
            r.pieces.append(piece);
            r.bytes += piece;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            r.closed = true;
            break;
        }
        if (!m_socket->waitForReadyRead(70)) {
            // A false result means silence or a disconnect; the state tells them apart.
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                r.closed = true;
            break;
        }
    }
    return r;
}

SerialClient::SerialClient(const QString& path) : m_port(std::make_unique<QSerialPort>()) {
    m_port->setPortName(path);
    m_port->setBaudRate(9600);
    if (m_port->open(QIODevice::ReadWrite))
        m_port->clear(QSerialPort::AllDirections);
}

SerialClient::~SerialClient() = default;

bool SerialClient::isOpen() const {
    return m_port->isOpen();
}

QString SerialClient::errorString() const {
    return m_port->errorString();
}

Received SerialClient::exchange(const QByteArray& command, bool awaitReply, int waitMs) {
    Received r;
    m_port->write(command);
    m_port->waitForBytesWritten(1000);
    if (awaitReply) {
        // Each wait gets only the time left, so repeated waits cannot add up to more than waitMs.
        QDeadlineTimer deadline(waitMs);
        while (m_port->bytesAvailable() == 0 && !deadline.hasExpired()) {
            if (!m_port->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                break;
        }
    } else {
        m_port->waitForReadyRead(70);
    }
    // Give a split reply a chance to show itself as a second piece.
    while (m_port->bytesAvailable() > 0) {
        const QByteArray piece = m_port->readAll();
        r.pieces.append(piece);
        r.bytes += piece;
        m_port->waitForReadyRead(20);
    }
    if (m_port->error() == QSerialPort::ReadError || m_port->error() == QSerialPort::ResourceError)
        r.closed = true;
    // A wait that times out leaves an error on the port, and silence is the normal end here;
    // clearing it keeps it out of the next exchange.
    m_port->clearError();
    return r;
}

QByteArray tcpAsk(const QString& address, const QByteArray& command, bool awaitReply) {
    TcpClient client(address);
    return client.exchange(command, awaitReply).bytes;
}

} // namespace simtest
