#pragma once

// Minimal clients that talk to q410-sim the way the instrument client does (one write per
// command; a TCP reply ends at 70 ms of silence), recording how the reply arrived.

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

class QSerialPort;
class QTcpSocket;

namespace simtest {

struct Received {
    QByteArray bytes;
    QList<QByteArray> pieces; // one entry per read that returned data
    bool closed = false;      // the peer closed the link
};

class TcpClient {
public:
    explicit TcpClient(const QString& address, quint16 port = 8888);
    ~TcpClient();
    bool isConnected() const;
    // Writes the command in one piece and collects what arrives until 70 ms of silence
    // (after the first byte when awaitReply, waiting up to waitMs for it).
    Received exchange(const QByteArray& command, bool awaitReply = true, int waitMs = 3000);

private:
    std::unique_ptr<QTcpSocket> m_socket;
};

class SerialClient {
public:
    explicit SerialClient(const QString& path);
    ~SerialClient();
    bool isOpen() const;
    QString errorString() const;
    Received exchange(const QByteArray& command, bool awaitReply = true, int waitMs = 3000);

private:
    std::unique_ptr<QSerialPort> m_port;
};

// One command over a fresh TCP connection; the reply bytes.
QByteArray tcpAsk(const QString& address, const QByteArray& command, bool awaitReply = true);

} // namespace simtest
