#include "LoopbackHttps.h"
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
using namespace testsupport;

namespace {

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
