#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace lucivolt {

// What the update check found.
struct UpdateOutcome {
    enum class Kind {
        Nothing, // the published version is not newer, or it is a beta
        Update,  // a newer version is published: `version` holds its normalised text
        Error,   // the version file could not be fetched or read
        Offline  // its address could not be reached (no network, refused, no answer in time)
    };
    Kind kind = Kind::Nothing;
    QString version;
    bool operator==(const UpdateOutcome&) const = default;
};

// Reads the body of the version file (UTF-16; a byte-order mark decides the byte order, else
// little-endian) and compares the version it holds with `ownVersion`.
UpdateOutcome evaluateVersionFile(const QByteArray& body, const QString& ownVersion);

// The result of one HTTPS GET: the body, or nothing on any network, TLS or HTTP failure.
struct FetchResult {
    std::optional<QByteArray> body;
    QString error; // why it failed, for the standard error stream
    // The address could not be reached at all: no name look-up, no route, the connection
    // refused or reset, or no answer within the time limit.
    bool unreachable = false;
};

inline constexpr std::chrono::milliseconds kUpdateTimeLimit{5000};

// The update check, asynchronous: one HTTPS GET of the version file, run by the network access
// manager while the event loop goes on, then the comparison with the program's own version.
// TLS certificates are verified against `tls` (the system's trusted authorities by default).
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    explicit UpdateCheck(QObject* parent = nullptr);
    ~UpdateCheck() override;

    // Starts the check; `fetched` and then `finished` follow once, from the event loop, at the
    // latest when `limit` has passed. A check still under way is abandoned first.
    void start(const QUrl& url, std::chrono::milliseconds limit = kUpdateTimeLimit,
               const QSslConfiguration& tls = QSslConfiguration::defaultConfiguration());
    // Abandons the check under way: its connection is closed and nothing more is emitted.
    void abort();

signals:
    // The raw outcome of the GET.
    void fetched(const lucivolt::FetchResult& result);
    void finished(const lucivolt::UpdateOutcome& outcome);

private:
    void done(FetchResult result);

    QNetworkAccessManager* m_manager = nullptr;
    QNetworkReply* m_reply = nullptr;
    QTimer* m_deadline = nullptr;
    bool m_timed_out = false;
    quint64 m_generation = 0; // abort() drops what an earlier start() still has queued
};

// The notices shown in the tabs' message areas.
QString updateNoticeText(const QString& version, const QUrl& downloadPage);
QString updateErrorText();
// One plain line when the check could not reach its address: being offline is normal.
QString updateOfflineText();

} // namespace lucivolt
