#pragma once

#include "core/SettingDict.h"
#include "core/SettingsTable.h"

#include <QList>
#include <QString>
#include <optional>

namespace lucivolt {

// Checks of the settings both engines read, made before any instrument traffic. Each returns
// the message for the user when the value cannot be used, else nothing.
std::optional<QString> checkSystemSettings(const SettingDict& s);
std::optional<QString> checkPixelList(const QList<int>& pixel_list);

// Everything the tab's engine would refuse before it begins, checked before a run is started so
// that a refused start changes nothing: the engine's own settings check, and a selection without
// any pixel ("No pixels selected.", which would run nothing).
std::optional<QString> checkRunSettings(const SettingDict& s, SettingsTab tab);

} // namespace lucivolt
