#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

namespace lucivolt {

// What the update check found.
struct UpdateOutcome {
    enum class Kind {
        Nothing, // the published version is not newer, or it is a beta
        Update,  // a newer version is published: `version` holds its normalised text
        Error    // the version file could not be fetched or read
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
};

// One HTTPS GET of `url` that waits at most `limit`; TLS certificates are verified against
// `tls` (the system's trusted authorities by default). Runs a local event loop that excludes
// user input, so it may be called before the application's event loop runs.
FetchResult fetchOnce(const QUrl& url, std::chrono::milliseconds limit,
                      const QSslConfiguration& tls = QSslConfiguration::defaultConfiguration());

inline constexpr std::chrono::milliseconds kUpdateTimeLimit{5000};

// The whole update check: fetch, decode, compare with the program's version.
UpdateOutcome
checkForUpdates(const QUrl& url,
                const QSslConfiguration& tls = QSslConfiguration::defaultConfiguration(),
                std::chrono::milliseconds limit = kUpdateTimeLimit);

// The notices shown in the tabs' message areas.
QString updateNoticeText(const QString& version, const QUrl& downloadPage);
QString updateErrorText();

} // namespace lucivolt
