/*
 * Runs the update check against the loopback servers and compares what it reports: a version, an
 * error, a time-out or nothing at all. Most tests go through runCheck(), which starts one check
 * and turns the event loop until it has finished. The two tests with a silent server drive the
 * check themselves, because they look at what happens before it ends or when it is destroyed
 * early. The last test compares the notice texts alone.
 */
#include "LoopbackHttps.h"
#include "Wait.h"
#include "gui/UpdateCheck.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

using namespace lucivolt;
using namespace testsupport;

namespace {

// What one update check reported.
struct Checked {
    FetchResult fetched;
    UpdateOutcome outcome;
    // Counted, not just flagged, so that a test can tell one report from a repeated one.
    int finishedCount = 0;
};

// Runs one update check with the event loop going, as the window does.
Checked runCheck(const QUrl& url, std::chrono::milliseconds limit = kUpdateTimeLimit,
                 const QSslConfiguration& tls = QSslConfiguration::defaultConfiguration()) {
    UpdateCheck check;
    Checked out;
    QObject::connect(&check, &UpdateCheck::fetched,
                     [&](const FetchResult& result) { out.fetched = result; });
    QObject::connect(&check, &UpdateCheck::finished, [&](const UpdateOutcome& outcome) {
        out.outcome = outcome;
        ++out.finishedCount;
    });
    check.start(url, limit, tls);
    EXPECT_TRUE(waitUntil([&] { return out.finishedCount > 0; }));
    return out;
}

class UpdateFetch : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp() keeps the test body from running.
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "no TLS backend";
    }
};

TEST_F(UpdateFetch, ReadsTheVersionFileFromATrustedServer) {
    // The body carries a leading "v" and a line ending; the version expected below is the bare
    // "3.0.1".
    LoopbackHttps server("200 OK", utf16Body(QStringLiteral("v3.0.1\r\n")));
    ASSERT_TRUE(server.listening());
    const Checked checked = runCheck(server.url(), kUpdateTimeLimit, trustingTestCertificate());
    EXPECT_EQ(checked.outcome.kind, UpdateOutcome::Kind::Update);
    EXPECT_EQ(checked.outcome.version, "3.0.1");
    EXPECT_EQ(checked.finishedCount, 1);
    EXPECT_TRUE(server.request().startsWith("GET /software/lucivolt/version.txt HTTP/1.1"));
}

TEST_F(UpdateFetch, RefusesACertificateThatIsNotTrusted) {
    LoopbackHttps server("200 OK", utf16Body(QStringLiteral("v3.0.1")));
    ASSERT_TRUE(server.listening());
    // No TLS configuration is passed: the server is the same as in the test above, and only the
    // client's trust differs.
    const Checked checked = runCheck(server.url());
    EXPECT_FALSE(checked.fetched.body.has_value());
    EXPECT_EQ(checked.outcome.kind, UpdateOutcome::Kind::Error);
}

TEST_F(UpdateFetch, HttpFailureGivesTheErrorNotice) {
    LoopbackHttps server("404 Not Found", QByteArray("missing"));
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(runCheck(server.url(), kUpdateTimeLimit, trustingTestCertificate()).outcome.kind,
              UpdateOutcome::Kind::Error);
}

// A server that accepts the connection and never answers: the check gives up at its time limit,
// and the event loop keeps running all the while.
TEST_F(UpdateFetch, GivesUpAfterTheTimeLimitWithoutHoldingTheEventLoop) {
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    const QUrl url = silent.url();
    UpdateCheck check;
    // Empty until the check reports, which sets "nothing reported yet" apart from a report without
    // a body.
    std::optional<FetchResult> fetched;
    QObject::connect(&check, &UpdateCheck::fetched,
                     [&](const FetchResult& result) { fetched = result; });
    QTimer ticker;
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // At 10 ms against a limit of 300 ms about 30 ticks could fit; the test asks for just one, so
    // a slow machine does not fail it.
    ticker.start(10);
    check.start(url, std::chrono::milliseconds(300), trustingTestCertificate());
    EXPECT_FALSE(fetched) << "start() only starts the check";
    ASSERT_TRUE(waitUntil([&] { return fetched.has_value(); }));
    EXPECT_FALSE(fetched->body.has_value());
    EXPECT_EQ(fetched->error, "no answer within the time limit");
    EXPECT_GT(ticks, 0);
}

// Abandoning a check (the window closes) ends its connection and reports nothing.
TEST_F(UpdateFetch, AnAbortedCheckReportsNothing) {
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    // Declared outside the inner block so that it outlives the check whose handler counts into it.
    int reports = 0;
    {
        UpdateCheck check;
        QObject::connect(&check, &UpdateCheck::finished, [&] { ++reports; });
        // The limit of 60 s is long so that the connection ends through the check's destruction,
        // not through a time-out.
        check.start(silent.url(), std::chrono::milliseconds(60000), trustingTestCertificate());
        // Without this wait the check could be gone before it had connected, and the server would
        // have no connection to see closed.
        ASSERT_TRUE(waitUntil([&] { return silent.accepted; }));
    }
    // This wait also turns the event loop, which gives a late report the chance to arrive before
    // the count is compared.
    EXPECT_TRUE(waitUntil([&] { return silent.closed; }));
    EXPECT_EQ(reports, 0);
}

TEST_F(UpdateFetch, PlainHttpIsNotUsed) {
    EXPECT_EQ(runCheck(QUrl(QStringLiteral("http://127.0.0.1:9/version.txt"))).outcome.kind,
              UpdateOutcome::Kind::Error);
}

TEST(UpdateNotices, Texts) {
    // The link encloses the whole sentence, so a click anywhere on the notice opens the page.
    EXPECT_EQ(updateNoticeText(QStringLiteral("3.0.1"),
                               QUrl(QStringLiteral("https://www.example.com/downloads"))),
              "<a href=\"https://www.example.com/downloads\">Version 3.0.1 available, click to "
              "visit the downloads page</a>");
    EXPECT_EQ(updateErrorText(), "Error: Unable to check if software update is available");
}

} // namespace
