#include "gui/UpdateCheck.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStringEncoder>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

QByteArray readData(const char* name) {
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
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(config);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] {
            while (auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection())) {
                QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 " + m_status + "\r\nContent-Type: text/plain\r\n" +
                                  "Content-Length: " + QByteArray::number(m_body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + m_body);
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

QSslConfiguration trustingTestCertificate() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates({QSslCertificate(readData("loopback-cert.pem"))});
    return config;
}

QByteArray utf16Body(const QString& text) {
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder.encode(text);
}

class UpdateFetch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "no TLS backend";
    }
};

TEST_F(UpdateFetch, ReadsTheVersionFileFromATrustedServer) {
    LoopbackHttps server("200 OK", utf16Body(QStringLiteral("v3.0.1\r\n")));
    ASSERT_TRUE(server.listening());
    const UpdateOutcome outcome = checkForUpdates(server.url(), trustingTestCertificate());
    EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Update);
    EXPECT_EQ(outcome.version, "3.0.1");
    EXPECT_TRUE(server.request().startsWith("GET /software/lucivolt/version.txt HTTP/1.1"));
}

TEST_F(UpdateFetch, RefusesACertificateThatIsNotTrusted) {
    LoopbackHttps server("200 OK", utf16Body(QStringLiteral("v3.0.1")));
    ASSERT_TRUE(server.listening());
    const FetchResult fetched = fetchOnce(server.url(), std::chrono::milliseconds(5000));
    EXPECT_FALSE(fetched.body.has_value());
    EXPECT_EQ(checkForUpdates(server.url()).kind, UpdateOutcome::Kind::Error);
}

TEST_F(UpdateFetch, HttpFailureGivesTheErrorNotice) {
    LoopbackHttps server("404 Not Found", QByteArray("missing"));
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(checkForUpdates(server.url(), trustingTestCertificate()).kind,
              UpdateOutcome::Kind::Error);
}

TEST_F(UpdateFetch, GivesUpAfterTheTimeLimit) {
    // A server that accepts the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/version.txt").arg(silent.serverPort()));
    const FetchResult fetched =
        fetchOnce(url, std::chrono::milliseconds(300), trustingTestCertificate());
    EXPECT_FALSE(fetched.body.has_value());
    EXPECT_EQ(fetched.error, "no answer within the time limit");
}

TEST_F(UpdateFetch, PlainHttpIsNotUsed) {
    EXPECT_EQ(checkForUpdates(QUrl(QStringLiteral("http://127.0.0.1:9/version.txt"))).kind,
              UpdateOutcome::Kind::Error);
}

TEST(UpdateNotices, Texts) {
    EXPECT_EQ(updateNoticeText(QStringLiteral("3.0.1"),
                               QUrl(QStringLiteral("https://www.example.com/downloads"))),
              "<a href=\"https://www.example.com/downloads\">Version 3.0.1 available, click to "
              "visit the downloads page</a>");
    EXPECT_EQ(updateErrorText(), "Error: Unable to check if software update is available");
}

} // namespace
