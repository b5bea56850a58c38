#include "quorbane/Connection.h"

#include "core/Errors.h"
#include "quorbane/Log.h"
#include "quorbane/Timing.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QThread>

namespace quorbane {

using lucivolt::ConnectionFailure;
using lucivolt::Failure;
using lucivolt::SerialFailure;

namespace {

const QString kNoReply = QStringLiteral("No reply from instrument.");

void notImplemented(const char* what) {
    logRecord(LogLevel::Error, "root",
              QStringLiteral("Method not implemented (%1)").arg(QLatin1String(what)));
}

// Decodes a whole reply; nullopt when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Connection

Connection::~Connection() = default;

std::optional<QString> Connection::read(bool) {
    notImplemented("Connection.read");
    return std::nullopt;
}

void Connection::write(const QString& cmd) {
    write(cmd.toUtf8());
}

void Connection::write(const QByteArray&) {
    notImplemented("Connection.write");
}

void Connection::close() {
    notImplemented("Connection.close");
}

QString Connection::toString() const {
    return QStringLiteral("<Connection />");
}

void Connection::attachToCurrentThread() {
    QObject* object = ioObject();
    if (!object)
        return;
    QThread* current = QThread::currentThread();
    std::lock_guard lock(m_affinity);
    if (object->thread() == current)
        return;
    if (object->thread() != nullptr)
        throw Failure(QStringLiteral("%1 is held by another thread.").arg(toString()));
    object->moveToThread(current);
    // Parking disabled the socket notifiers and queued their re-enabling for a thread that
    // never runs it; drop those queued calls so that they do not pile up. The blocking waits
    // poll the descriptor themselves and re-enable the notifiers they need.
    for (QSocketNotifier* notifier : object->findChildren<QSocketNotifier*>())
        QCoreApplication::removePostedEvents(notifier, QEvent::MetaCall);
}

bool ExchangeThread::isHomeThread() const {
    return QThread::currentThread() == m_home;
}

void Connection::detachFromThread() {
    QObject* object = ioObject();
    if (!object)
        return;
    std::lock_guard lock(m_affinity);
    if (object->thread() == QThread::currentThread())
        object->moveToThread(nullptr);
}

// ---------------------------------------------------------------------------------------------
// SocketConnection

SocketConnection::SocketConnection(const QString& host, int port, double connectTimeout)
    : m_host(host), m_port(port), m_socket(std::make_unique<QTcpSocket>()) {
    m_socket->connectToHost(host, static_cast<quint16>(port), QIODevice::ReadWrite,
                            QAbstractSocket::IPv4Protocol);
    if (!m_socket->waitForConnected(static_cast<int>(connectTimeout * 1000))) {
        const QString reason = m_socket->errorString();
        m_socket->abort();
        throw ConnectionFailure(
            QStringLiteral("Could not connect to %1:%2: %3").arg(host).arg(port).arg(reason));
    }
    // Commands are single short lines: send each at once.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    detachFromThread();
}

SocketConnection::~SocketConnection() {
    try {
        attachToCurrentThread();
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

void SocketConnection::write(const QByteArray& cmd) {
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        throw ConnectionFailure(
            QStringLiteral("Connection to %1:%2 is closed.").arg(m_host).arg(m_port));
    if (m_socket->write(cmd) != cmd.size())
        throw ConnectionFailure(QStringLiteral("Could not send to %1:%2: %3")
                                    .arg(m_host)
                                    .arg(m_port)
                                    .arg(m_socket->errorString()));
    const auto deadline = Clock::now() + seconds(replyTimeout());
    while (m_socket->bytesToWrite() > 0) {
        if (Clock::now() >= deadline)
            throw ConnectionFailure(kNoReply);
        if (!m_socket->waitForBytesWritten(std::max(1, millisecondsUntil(deadline))) &&
            m_socket->error() != QAbstractSocket::SocketTimeoutError)
            throw ConnectionFailure(QStringLiteral("Could not send to %1:%2: %3")
                                        .arg(m_host)
                                        .arg(m_port)
                                        .arg(m_socket->errorString()));
    }
}

std::optional<QString> SocketConnection::read(bool wait) {
    QByteArray collected;
    auto take = [&] {
        if (m_socket->bytesAvailable() <= 0)
            return false;
        collected += m_socket->readAll();
        return true;
    };
    auto connected = [&] { return m_socket->state() == QAbstractSocket::ConnectedState; };

    take();
    if (wait) {
        const auto deadline = Clock::now() + seconds(replyTimeout());
        while (collected.isEmpty()) {
            if (!connected())
                throw ConnectionFailure(QStringLiteral("Connection closed by instrument %1:%2.")
                                            .arg(m_host)
                                            .arg(m_port));
            if (Clock::now() >= deadline)
                throw ConnectionFailure(kNoReply);
            m_socket->waitForReadyRead(millisecondsUntil(deadline));
            take();
        }
    }

    // The reply ends after a silence of kSilence since the last data, or when the link closes.
    const auto silence = seconds(kSilence);
    auto silenceEnd = Clock::now() + silence;
    while (connected()) {
        const auto now = Clock::now();
        if (now >= silenceEnd)
            break;
        // Whole milliseconds are waited in the poll; the last fraction is polled without
        // blocking so that the silence is not overshot by up to a millisecond.
        m_socket->waitForReadyRead(millisecondsUntil(silenceEnd));
        if (take())
            silenceEnd = Clock::now() + silence;
    }
    take();

    std::optional<QString> text = decodeUtf8(collected);
    if (!text)
        throw ConnectionFailure(
            QStringLiteral("Reply from %1:%2 is not valid UTF-8 text.").arg(m_host).arg(m_port));
    return text;
}

void SocketConnection::close() {
    m_socket->close();
}

// ---------------------------------------------------------------------------------------------
// SerialConnection

SerialConnection::SerialConnection(const QString& port, double serialTimeout)
    : m_portName(port), m_serialTimeout(serialTimeout), m_port(std::make_unique<QSerialPort>()) {
    m_port->setPortName(port);
    m_port->setBaudRate(QSerialPort::Baud9600);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite))
        throw SerialFailure(
            QStringLiteral("Could not open serial port %1: %2").arg(port, m_port->errorString()));
    // A fresh link starts with an empty input: bytes left from an earlier user of the port
    // would otherwise be taken as the start of the first reply.
    m_port->clear(QSerialPort::Input);
    m_port->clearError();
    detachFromThread();
}

SerialConnection::~SerialConnection() {
    try {
        attachToCurrentThread();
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

void SerialConnection::failLink(const QString& what) const {
    throw SerialFailure(
        QStringLiteral("Serial port %1: %2 (%3)").arg(m_portName, what, m_port->errorString()));
}

void SerialConnection::write(const QByteArray& cmd) {
    if (!m_port->isOpen())
        throw SerialFailure(QStringLiteral("Serial port %1 is closed.").arg(m_portName));
    if (m_port->write(cmd) != cmd.size())
        failLink(QStringLiteral("cannot write"));
    // Wait until the output buffer is empty, within the reply time limit.
    const auto deadline = Clock::now() + seconds(replyTimeout());
    while (m_port->bytesToWrite() > 0) {
        if (Clock::now() >= deadline)
            throw ConnectionFailure(kNoReply);
        m_port->waitForBytesWritten(std::max(1, millisecondsUntil(deadline)));
        const auto error = m_port->error();
        if (error == QSerialPort::TimeoutError)
            m_port->clearError();
        else if (error != QSerialPort::NoError)
            failLink(QStringLiteral("cannot write"));
    }
}

std::optional<QString> SerialConnection::read(bool wait) {
    if (!m_port->isOpen())
        throw SerialFailure(QStringLiteral("Serial port %1 is closed.").arg(m_portName));
    // Polls the port without blocking (or up to ms) and reports whether the link still works.
    auto poll = [&](int ms) {
        m_port->waitForReadyRead(ms);
        const auto error = m_port->error();
        if (error == QSerialPort::TimeoutError) {
            m_port->clearError();
            return true;
        }
        return error == QSerialPort::NoError;
    };

    if (wait) {
        const auto deadline = Clock::now() + seconds(replyTimeout());
        while (m_port->bytesAvailable() == 0) {
            if (Clock::now() >= deadline)
                throw ConnectionFailure(kNoReply);
            if (!poll(millisecondsUntil(deadline)))
                failLink(QStringLiteral("link lost"));
        }
    }

    // Take what is waiting until the input is found empty. A failure or bytes that are not
    // UTF-8 end the reply with what was collected so far.
    QString text;
    for (;;) {
        if (m_port->bytesAvailable() == 0) {
            if (!poll(0) || m_port->bytesAvailable() == 0)
                break;
        }
        const QByteArray chunk = m_port->readAll();
        std::optional<QString> part = decodeUtf8(chunk);
        if (!part)
            break;
        text += *part;
    }
    return text;
}

void SerialConnection::close() {
    if (m_port->isOpen())
        m_port->close();
}

} // namespace quorbane
