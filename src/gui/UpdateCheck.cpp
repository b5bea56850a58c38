/*
 * Fetches a version file over HTTPS without blocking and turns its text into an outcome. start()
 * abandons an earlier check, sends the request and arms a timer; the reply's finished handler,
 * also reached when the timer aborts the reply, passes a FetchResult to done(). From there
 * evaluateVersionFile() decodes and compares the text, and the signals go out. m_reply and
 * m_manager are set only while a request is under way, and m_generation invalidates a queued
 * refusal of a non-HTTPS address.
 */
#include "gui/UpdateCheck.h"

#include "gui/Version.h"
#include "gui/VersionNumber.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <cstdio>
#include <utility>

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
    // A UTF-16 unit takes two bytes, so an odd count means a damaged or cut-off body.
    if (body.size() % 2 != 0)
        return std::nullopt;
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Errors that mean the address was never reached (as on a computer without a network), as
// opposed to a server that answered wrongly.
bool unreachable(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    // TLS failures and HTTP errors such as ContentNotFoundError end here, so done() reports Error
    // for them, not Offline.
    default:
        return false;
    }
}

} // namespace

UpdateOutcome evaluateVersionFile(const QByteArray& body, const QString& ownVersion) {
    const auto decoded = decodeUtf16(body);
    if (!decoded)
        return {UpdateOutcome::Kind::Error, {}};
    // Trimming comes first, since a space or line break would hide a v at either end: " v2-1-0\n"
    // becomes "v2-1-0", then "v2.1.0", then "2.1.0".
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

UpdateCheck::UpdateCheck(QObject* parent) : QObject(parent) {}

UpdateCheck::~UpdateCheck() {
    abort();
}

void UpdateCheck::start(const QUrl& url, std::chrono::milliseconds limit,
                        const QSslConfiguration& tls) {
    abort();
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        // Reported from the event loop like every other outcome.
        QMetaObject::invokeMethod(
            this,
            [this, url, generation = m_generation] {
                // A later start() or abort() has raised the counter (captured 1, now 2), and the
                // stale call then emits nothing.
                if (generation == m_generation)
                    done({std::nullopt, QStringLiteral("not an HTTPS address: ") + url.toString()});
            },
            Qt::QueuedConnection);
        return;
    }
    // A manager of its own for each check, gone with it: the connection it opened is closed
    // then, also one that never answered.
    m_manager = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    QSslConfiguration config = tls;
    // Set after copying the caller's configuration, so a laxer verify mode in it has no effect.
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(config);
    // Never follow a redirect from HTTPS to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);

    m_timed_out = false;
    m_reply = m_manager->get(request);
    // The members are cleared before done() emits, so a slot may call start() again. deleteLater()
    // keeps the reply readable for the rest of this handler.
    connect(m_reply, &QNetworkReply::finished, this, [this] {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        m_deadline->stop();
        std::exchange(m_manager, nullptr)->deleteLater(); // the reply with it
        // Tested before the reply's error: the abort leaves OperationCanceledError, which
        // unreachable() would not count as offline.
        if (m_timed_out)
            return done({std::nullopt, QStringLiteral("no answer within the time limit"), true});
        if (reply->error() != QNetworkReply::NoError)
            return done({std::nullopt, reply->errorString(), unreachable(reply->error())});
        done({reply->readAll(), {}});
    });
    if (!m_deadline) {
        m_deadline = new QTimer(this);
        m_deadline->setSingleShot(true);
        connect(m_deadline, &QTimer::timeout, this, [this] {
            // Set before the abort, which runs the finished handler before it returns.
            m_timed_out = true;
            if (m_reply)
                m_reply->abort(); // finishes the reply with OperationCanceledError
        });
    }
    m_deadline->start(limit);
}

void UpdateCheck::abort() {
    ++m_generation;
    if (m_deadline)
        m_deadline->stop();
    if (QNetworkReply* reply = std::exchange(m_reply, nullptr)) {
        // Disconnected first, because aborting emits finished and would otherwise report an
        // abandoned check.
        reply->disconnect(this);
        reply->abort();
    }
    if (QNetworkAccessManager* manager = std::exchange(m_manager, nullptr))
        manager->deleteLater();
}

void UpdateCheck::done(FetchResult result) {
    emit fetched(result);
    // An empty body still counts as fetched and goes on to evaluateVersionFile().
    if (!result.body) {
        std::fprintf(stderr, "Update check failed: %s\n", qPrintable(result.error));
        emit finished(
            {result.unreachable ? UpdateOutcome::Kind::Offline : UpdateOutcome::Kind::Error, {}});
        return;
    }
    emit finished(evaluateVersionFile(*result.body, versionText()));
}

QString updateNoticeText(const QString& version, const QUrl& downloadPage) {
    // Both values go into one arg() call, so percent sequences in the encoded URL are not taken
    // for place markers.
    return QStringLiteral("<a href=\"%1\">Version %2 available, click to visit the downloads "
                          "page</a>")
        .arg(downloadPage.toString(QUrl::FullyEncoded).toHtmlEscaped(), version.toHtmlEscaped());
}

QString updateOfflineText() {
    return QStringLiteral("Update check not possible (offline)");
}

QString updateErrorText() {
    return QStringLiteral("Error: Unable to check if software update is available");
}

} // namespace lucivolt
