/*
 * Runs up to three checks in a fixed order for either kind of plan and hands back the first
 * message found, so a later check runs only once the earlier ones have passed.
 */
#include "runs/StartCheck.h"

#include "files/FreeSpace.h"
#include "files/SaveSequences.h"
#include "models/RunProgress.h"
#include "models/SettingsCheck.h"

namespace lucivolt {

std::optional<QString> startRefusal(const IvlPlan& plan, bool auto_save) {
    if (auto_save)
        if (std::optional<QString> message =
                checkSaveTarget(plan.save, plan.device.pixels, SettingsTab::Ivl))
            return message;
    if (std::optional<QString> message = checkRunPlan(plan))
        return message;
    // Last, so that the space is worked out from a plan checkRunPlan() has accepted.
    if (auto_save)
        return checkRunSpace(plan, IvlProgress::totalPoints(plan));
    return std::nullopt;
}

std::optional<QString> startRefusal(const LifetimePlan& plan, bool auto_save) {
    if (auto_save)
        if (std::optional<QString> message =
                checkSaveTarget(plan.save, plan.device.pixels, SettingsTab::Lifetime))
            return message;
    if (std::optional<QString> message = checkRunPlan(plan))
        return message;
    if (auto_save)
        return checkRunSpace(plan);
    return std::nullopt;
}

} // namespace lucivolt
