/*
 * Asks for, writes, reads, deletes and lists the settings profiles of one tab, reaching the panels
 * and the message area through ProfileHost. Failures thrown by the file functions are caught in
 * the class's methods and become short messages, with details of failed writes and loads going to
 * stderr. Saving and deleting end by showing the profile list again, and loading ends with a new
 * search for instruments. findSettingsProfiles also creates the default profile when none is
 * listed.
 */
#include "presenters/ProfileOperations.h"

#include "core/Errors.h"
#include "files/FileFailure.h"
#include "files/FilePathCheck.h"
#include "files/ProfileFiles.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace lucivolt {

namespace {

void trace(const char* what, const QString& detail) {
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(detail));
}

// The class passes m_config_path as `software`, so the overwrite question looks in the folder
// derived from the same value that the reads and writes use.
QString profilePath(const QString& software, const QString& name) {
    return QDir(profileFolder(software)).filePath(name + QStringLiteral(".ini"));
}

} // namespace

// Three outcomes: a cancelled dialog or a declined overwrite returns neither name nor message, a
// refused name returns only the message, and an accepted one returns only the name.
ProfileNameChoice getProfileName(Dialogs& dialogs, QWidget* parent, const QString& software) {
    QStringList forbidden;
    for (const QChar c : forbiddenFileNameCharacters())
        forbidden.append(QString(c));
    const QString prompt = QStringLiteral("Settings profile name (cannot contain %1):")
                               .arg(forbidden.join(QLatin1Char(' ')));
    const std::optional<QString> name =
        dialogs.getText(parent, QStringLiteral("Set Profile Name"), prompt);
    if (!name)
        return {};
    if (name->isEmpty())
        return {std::nullopt, QStringLiteral("No profile name given.")};
    // Checked before the name becomes part of a path in the test for an existing profile.
    const PathCheck check = validSaveCheck(profileFolder(software), *name);
    if (!check.valid)
        return {std::nullopt, check.message};
    if (QFileInfo(profilePath(software, *name)).isFile()) {
        const bool overwrite = dialogs.askYesNo(
            parent, QStringLiteral("Overwrite Profile?"),
            QStringLiteral("Settings profile with this name already exist, do you want to "
                           "overwrite the existing profile?"));
        if (!overwrite)
            return {};
    }
    return {name, QString()};
}

// False means the user declined; whatever removeConfigFile throws passes to the caller.
bool deleteConfigFile(Dialogs& dialogs, QWidget* parent, const QString& software,
                      const QString& file_name) {
    const bool yes = dialogs.askYesNo(
        parent, QStringLiteral("Delete Profile?"),
        QStringLiteral("Are you sure you want to delete the settings profile: ") + file_name);
    if (!yes)
        return false;
    removeConfigFile(software, file_name);
    return true;
}

ProfileOperations::ProfileOperations(ProfileHost& host, Dialogs& dialogs, SettingsTab tab,
                                     QString refusedDeletionMessage)
    : m_host(host), m_dialogs(dialogs), m_config_path(lucivolt::configPath(tab)),
      m_refused_deletion(std::move(refusedDeletionMessage)) {}

void ProfileOperations::getProfileName() {
    const ProfileNameChoice choice =
        lucivolt::getProfileName(m_dialogs, m_host.dialogParent(), m_config_path);
    // Neither branch applies after a cancel, which leaves everything as it was.
    if (!choice.message.isEmpty())
        m_host.printMessage(choice.message);
    else if (choice.name)
        saveSettings(*choice.name);
}

void ProfileOperations::saveSettings(const QString& profile_name) {
    if (writeProfile(profile_name))
        findSettingsProfiles(profile_name);
    else // the failure is shown once; no second attempt at "Last Used"
        m_host.showProfiles(getConfigList(m_config_path).value_or(QStringList()), profile_name);
}

// Stores what the panels show at this moment, whatever the profile's name, and returns false once
// the failure has been shown.
bool ProfileOperations::writeProfile(const QString& profile_name) {
    try {
        writeConfigFile(m_config_path, profile_name, m_host.profileSettings());
        return true;
    } catch (const Failure& f) {
        // Shown whatever the reason (a refused permission too), so that the user knows the
        // profile was not written.
        trace("Profile not written", f.message());
        m_host.printError(QStringLiteral("Error saving settings profile."));
        return false;
    }
}

void ProfileOperations::loadSettings(const QString& profile_name) {
    // Stays empty when the read fails, which skips applying it below. Reading and applying have
    // separate handlers, so each failure gets its own message and a failed apply does not reset
    // the list.
    std::optional<StoredProfile> profile;
    try {
        profile = readConfigFile(m_config_path, profile_name);
    } catch (const NotFoundFailure&) {
        m_host.printError(QStringLiteral("Settings profile not found."));
        findSettingsProfiles();
    } catch (const Failure& f) {
        // There, but not readable (no permission, a folder of that name).
        trace("Profile not read", f.message());
        m_host.printError(QStringLiteral("Settings profile cannot be read."));
        findSettingsProfiles();
    }
    if (profile) {
        try {
            m_host.applyProfile(*profile);
        } catch (const Failure& f) {
            trace("Error loading settings",
                  QStringLiteral("%1: %2").arg(QLatin1String(f.kind()), f.message()));
            m_host.printError(QStringLiteral("Error loading settings."));
        }
    }
    // Reached after a failed load too, so the address box is filled whether or not a profile could
    // be applied.
    m_host.getDeviceAddresses();
}

void ProfileOperations::deleteProfile(const QString& profile_name) {
    try {
        // The answer is not needed: the list is shown again below whether the user declined, the
        // deletion failed or it succeeded.
        deleteConfigFile(m_dialogs, m_host.dialogParent(), m_config_path, profile_name);
    } catch (const FileFailure& f) {
        m_host.printError(f.reason() == FileFailure::Reason::Permission
                              ? m_refused_deletion
                              : QStringLiteral("Settings profile not found."));
    } catch (const Failure&) {
        m_host.printError(QStringLiteral("Settings profile not found."));
    }
    findSettingsProfiles();
}

void ProfileOperations::findSettingsProfiles(const QString& profile_name) {
    std::optional<QStringList> names = getConfigList(m_config_path);
    if (!names || names->isEmpty()) {
        // Uses writeProfile rather than saveSettings, which would call back into this method and
        // could repeat without end if the list stayed empty. The list is read again afterwards,
        // and if it still cannot be read an empty one is shown.
        writeProfile(QString::fromLatin1(kDefaultProfile));
        names = getConfigList(m_config_path);
    }
    m_host.showProfiles(names.value_or(QStringList()), profile_name);
}

} // namespace lucivolt
