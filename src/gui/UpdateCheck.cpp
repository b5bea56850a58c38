#include "gui/UpdateCheck.h"

#include "gui/Version.h"
#include "gui/VersionNumber.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <cstdio>

namespace lucivolt {

namespace {

std::optional<QString> decodeUtf16(QByteArray body) {
    QStringDecoder::Encoding encoding = QStringDecoder::Utf16LE;
    if (body.startsWith("\xFF\xFE")) {
        body.remove(0, 2);
    } else if (body.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        body.remove(0, 2);
    }
    if (body.size() % 2 != 0)
        return std::nullopt;
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

UpdateOutcome evaluateVersionFile(const QByteArray& body, const QString& ownVersion) {
    const auto decoded = decodeUtf16(body);
    if (!decoded)
        return {UpdateOutcome::Kind::Error, {}};
    QString text = decoded->trimmed();
    text.replace(QLatin1Char('-'), QLatin1Char('.'));
    while (text.startsWith(QLatin1Char('v')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('v')))
        text.chop(1);
    const auto published = VersionNumber::parse(text);
    const auto own = VersionNumber::parse(ownVersion);
    if (!published || !own)
        return {UpdateOutcome::Kind::Error, {}};
    const QString normalised = published->normalised();
    if (*published > *own && !normalised.contains(QLatin1Char('b')))
        return {UpdateOutcome::Kind::Update, normalised};
    return {UpdateOutcome::Kind::Nothing, {}};
}

FetchResult fetchOnce(const QUrl& url, std::chrono::milliseconds limit,
                      const QSslConfiguration& tls) {
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return {std::nullopt, QStringLiteral("not an HTTPS address: ") + url.toString()};

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    QSslConfiguration config = tls;
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(config);
    // Never follow a redirect from HTTPS to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(limit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();

    FetchResult result;
    if (timedOut) {
        result.error = QStringLiteral("no answer within the time limit");
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
    } else {
        result.body = reply->readAll();
    }
    delete reply;
    return result;
}

UpdateOutcome checkForUpdates(const QUrl& url, const QSslConfiguration& tls,
                              std::chrono::milliseconds limit) {
    const FetchResult fetched = fetchOnce(url, limit, tls);
    if (!fetched.body) {
        std::fprintf(stderr, "Update check failed: %s\n", qPrintable(fetched.error));
        return {UpdateOutcome::Kind::Error, {}};
    }
    return evaluateVersionFile(*fetched.body, versionText());
}

QString updateNoticeText(const QString& version, const QUrl& downloadPage) {
    return QStringLiteral("<a href=\"%1\">Version %2 available, click to visit the downloads "
                          "page</a>")
        .arg(downloadPage.toString(QUrl::FullyEncoded).toHtmlEscaped(), version.toHtmlEscaped());
}

QString updateErrorText() {
    return QStringLiteral("Error: Unable to check if software update is available");
}

} // namespace lucivolt
