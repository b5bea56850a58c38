#pragma once

#include <QString>
#include <QUrl>

namespace lucivolt::Defaults {

// The maker's name, the program's name and where its per-user settings are filed.
inline constexpr char kOrganisation[] = "Varnel";
inline constexpr char kOrganisationDomain[] = "example.com";
inline constexpr char kApplication[] = "Lucivolt";
inline constexpr char kSoftwareName[] = "Varnel Lucivolt";

// The version file on the maker's download store, read by the update check.
inline constexpr char REMOTE_UPDATE_URL[] =
    "https://downloads.example.com/software/lucivolt/version.txt";
// The page from which new versions are downloaded.
inline constexpr char DOWNLOAD_PAGE[] = "https://www.example.com/downloads/lucivolt";

// The version file address in force: LUCIVOLT_UPDATE_URL when set (tests and the demo point it
// at loopback), else REMOTE_UPDATE_URL.
QUrl remoteUpdateUrl();
QUrl downloadPage();

} // namespace lucivolt::Defaults
