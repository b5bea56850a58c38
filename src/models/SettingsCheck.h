#pragma once

#include "core/RunPlan.h"
#include "core/SettingDict.h"
#include "core/SettingsTable.h"

#include <QList>
#include <QString>
#include <optional>

namespace lucivolt {

// Checks of the settings both engines read, made before any instrument traffic. Each returns
// the message for the user when the value cannot be used, else nothing.
std::optional<QString> checkSystemSettings(const SystemPlan& system);
std::optional<QString> checkPixelList(const QList<int>& pixel_list);

// Everything the tab's engine would refuse before it begins, checked before a run is started so
// that a refused start changes nothing: a record that cannot be read, a selection without any
// pixel ("No pixels selected.", which would run nothing), and the engine's own check of the plan.
std::optional<QString> checkRunPlan(const IvlPlan& plan);
std::optional<QString> checkRunPlan(const LifetimePlan& plan);
// The same for a tab's record, read into the tab's plan.
std::optional<QString> checkRunSettings(const SettingDict& record, SettingsTab tab);

} // namespace lucivolt
