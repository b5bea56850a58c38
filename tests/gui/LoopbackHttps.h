/*
 * Gives the update-check tests local servers to talk to: one completes TLS and answers with a
 * fixed status and body, the other takes the connection and leaves the client waiting. Both start
 * listening in their constructors on a port the system picks, so a test checks listening() before
 * it uses url(). Their handlers run only while the test's event loop turns. The free functions
 * supply the matching client trust and the encoded body.
 */
#pragma once

// A one-file HTTPS server on loopback whose certificate only the tests trust.

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace testsupport {

// Gives an empty array when the file can't be opened, so a missing test file shows up only later,
// as a null certificate or key.
inline QByteArray readData(const char* name) {
    QFile f(QStringLiteral(LUCIVOLT_GUI_TESTDATA "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A one-file HTTPS server on loopback whose certificate only the test trusts.
class LoopbackHttps {
public:
    LoopbackHttps(QByteArray status, QByteArray body)
        : m_status(std::move(status)), m_body(std::move(body)) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(readData("loopback-cert.pem")));
        config.setPrivateKey(QSslKey(readData("loopback-key.pem"), QSsl::Rsa));
        // The client is not asked for a certificate of its own; its check of this server's
        // certificate is unaffected.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(config);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] {
            while (auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection())) {
                QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in several pieces, so they are gathered until the blank
                    // line that ends the headers.
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    // The length is in bytes, not characters: "v3.0.1\r\n" from utf16Body() is 2 +
                    // 8 * 2 = 18.
                    socket->write("HTTP/1.1 " + m_status + "\r\nContent-Type: text/plain\r\n" +
                                  "Content-Length: " + QByteArray::number(m_body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + m_body);
                    // Closes only once the reply still in the write buffer has been sent.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_listening = m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    }
    bool listening() const { return m_listening; }
    QUrl url() const {
        return QUrl(QStringLiteral("https://127.0.0.1:%1/software/lucivolt/version.txt")
                        .arg(m_server.serverPort()));
    }
    const QByteArray& request() const { return m_request; }

private:
    QSslServer m_server;
    QByteArray m_status;
    QByteArray m_body;
    QByteArray m_request;
    bool m_listening = false;
};

// A version file server on loopback that accepts connections and never answers; it notes when
// the client drops the connection.
class SilentServer {
public:
    SilentServer() {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // Nothing is written back and no TLS is spoken, so an https client stays in its
            // handshake.
            QTcpSocket* s = m_server.nextPendingConnection();
            accepted = true;
            QObject::connect(s, &QTcpSocket::disconnected, [this] { closed = true; });
        });
        m_listening = m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    }
    bool listening() const { return m_listening; }
    QUrl url() const {
        return QUrl(QStringLiteral("https://127.0.0.1:%1/version.txt").arg(m_server.serverPort()));
    }
    bool accepted = false;
    bool closed = false;

private:
    QTcpServer m_server;
    bool m_listening = false;
};

inline QSslConfiguration trustingTestCertificate() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replaces the list of authorities instead of adding to it, so no other issuer is accepted.
    config.setCaCertificates({QSslCertificate(readData("loopback-cert.pem"))});
    return config;
}

inline QByteArray utf16Body(const QString& text) {
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder.encode(text);
}

} // namespace testsupport
