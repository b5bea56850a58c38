#pragma once

#include "core/SettingDict.h"
#include "core/SettingsTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace lucivolt {

// The program folder of the profile folders.
inline constexpr char kProfileSoftware[] = "Lucivolt";
// The profile that every start writes and every program start loads.
inline constexpr char kDefaultProfile[] = "Last Used";

// The root of the profile folders: LOCALAPPDATA when set, otherwise the platform's per-user data
// folder (QStandardPaths::GenericDataLocation), then "Varnel".
QString profileRoot();
// A presenter's `config_path`: "Lucivolt" and the tab folder joined by the separator.
QString configPath(SettingsTab tab);
// The folder of the profiles for `software` (a config_path): profileRoot()/software.
QString profileFolder(const QString& software);

// The text form of a value in a profile: whole numbers in decimal, other numbers in the
// shortest number text, a pixel list as "[1, 2, 3]", text unchanged.
QString profileValueText(const QVariant& value);
// The profile document of a record: per section "[NAME]", then "key = value" lines, then an
// empty line; lines end in the platform's native line ending; UTF-8.
QByteArray profileDocument(const SettingDict& config_dict);
// Parses a profile document. Text that is not valid UTF-8 is read as Latin-1. Sections by exact
// name; keys lower-cased; the key ends at the first "=" or ":"; key and value trimmed; empty
// lines and lines starting with "#" or ";" ignored. Lines before the first section and lines
// without "=" or ":" are ignored; a repeated section continues the earlier one and a repeated
// key takes the later value.
StoredProfile parseProfileDocument(const QByteArray& bytes);

// Writes "{file_name}.ini" in the folder, creating missing folders. The file is replaced as a
// whole (a synced temporary file renamed over it), so a full disk or a crash leaves the old
// profile, never an empty one. Fails with FileFailure (reason Permission when the folder or the
// file may not be written).
void writeConfigFile(const QString& software, const QString& file_name,
                     const SettingDict& config_dict);
// Reads "{file_name}.ini"; fails with NotFoundFailure when it does not exist and with FileFailure
// when it exists but cannot be read (no permission, a folder of that name).
StoredProfile readConfigFile(const QString& software, const QString& file_name);
// Reads a profile file at any path, as readConfigFile does.
StoredProfile readProfileFile(const QString& path);
// The profile names in the folder, in the order the file system lists them (files whose name ends
// in exactly ".ini", less that suffix); no value when the folder does not exist.
std::optional<QStringList> getConfigList(const QString& software);
// Removes "{file_name}.ini": NotFoundFailure when it does not exist, FileFailure (reason
// Permission or Other) when the removal fails.
void removeConfigFile(const QString& software, const QString& file_name);

} // namespace lucivolt
