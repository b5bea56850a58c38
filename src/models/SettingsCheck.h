#pragma once

#include "core/SettingDict.h"

#include <QList>
#include <QString>
#include <optional>

namespace lucivolt {

// Checks of the settings both engines read, made before any instrument traffic. Each returns
// the message for the user when the value cannot be used, else nothing.
std::optional<QString> checkSystemSettings(const SettingDict& s);
std::optional<QString> checkPixelList(const QList<int>& pixel_list);

} // namespace lucivolt
