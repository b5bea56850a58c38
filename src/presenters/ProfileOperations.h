#pragma once

#include "core/SettingDict.h"
#include "core/SettingsTable.h"
#include "presenters/Dialogs.h"

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace lucivolt {

// What the profile operations need of the presenter that carries them (and so of its view).
class ProfileHost {
public:
    virtual ~ProfileHost() = default;
    // The tab's current settings record (the view's getSettings).
    virtual SettingDict profileSettings() = 0;
    // Applies a read profile section by section (the view's setSettings); fails with
    // ValueFailure when a section is absent or a value does not convert.
    virtual void applyProfile(const StoredProfile& profile) = 0;
    // Refills the profile box and selects `name` when it is listed.
    virtual void showProfiles(const QStringList& names, const QString& name) = 0;
    virtual void printMessage(const QString& text) = 0;
    virtual void printError(const QString& text) = 0;
    // Asks the main window for a new instrument search.
    virtual void getDeviceAddresses() = 0;
    // The window the dialogs belong to.
    virtual QWidget* dialogParent() = 0;
};

// The name dialog: the chosen name (none when cancelled, empty, invalid or when an overwrite was
// declined) and a message to show (empty when there is nothing to say).
struct ProfileNameChoice {
    std::optional<QString> name;
    QString message;
};
ProfileNameChoice getProfileName(Dialogs& dialogs, QWidget* parent, const QString& software);

// The delete dialog: asks, then removes the profile. False when declined; fails with
// NotFoundFailure when the profile does not exist and FileFailure when removal fails.
bool deleteConfigFile(Dialogs& dialogs, QWidget* parent, const QString& software,
                      const QString& file_name);

// The five profile operations that both presenters carry. Only the message of a refused
// deletion differs between the tabs.
class ProfileOperations {
public:
    ProfileOperations(ProfileHost& host, Dialogs& dialogs, SettingsTab tab,
                      QString refusedDeletionMessage);

    const QString& configPath() const { return m_config_path; }

    // "Save Settings": the name dialog, then saveSettings with the chosen name.
    void getProfileName();
    // Writes the current settings under `profile_name` and lists it selected.
    void saveSettings(const QString& profile_name);
    // Reads and applies a profile, then asks for an instrument search.
    void loadSettings(const QString& profile_name);
    // The delete dialog, then refills the box.
    void deleteProfile(const QString& profile_name);
    // Lists the folder (creating "Last Used" when it holds no profile) and refills the box.
    void findSettingsProfiles(const QString& profile_name = QString::fromLatin1("Last Used"));

private:
    // Writes the current settings as `profile_name`; shows "Error saving settings profile."
    // when that fails.
    bool writeProfile(const QString& profile_name);

    ProfileHost& m_host;
    Dialogs& m_dialogs;
    QString m_config_path;
    QString m_refused_deletion;
};

} // namespace lucivolt
