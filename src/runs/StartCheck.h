#pragma once

#include "core/RunPlan.h"

#include <QString>
#include <optional>

namespace lucivolt {

// The checks of a start, made before the instrument is driven or a file is created, for the
// window and the headless runner alike: where the data go (when `auto_save`), what the engine
// would refuse, and the free space the files need (when `auto_save`). The message that refuses
// the start, or nothing.
std::optional<QString> startRefusal(const IvlPlan& plan, bool auto_save);
std::optional<QString> startRefusal(const LifetimePlan& plan, bool auto_save);

} // namespace lucivolt
