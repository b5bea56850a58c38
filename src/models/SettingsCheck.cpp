/*
 * Checks settings and plans before a run and returns the first problem found as a message.
 * checkRunSettings() reads a record into its tab's plan, checkRunPlan() pairs the plan with its
 * engine type, and checkPlan() asks a temporary engine of that type. checkSystemSettings() and
 * checkPixelList() test plain values without an engine.
 */
#include "models/SettingsCheck.h"

#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"

namespace lucivolt {

namespace {
std::optional<QString> checkIndex(int value, const char* key, int last) {
    // Both ends are allowed: with last = 5, 0 and 5 pass and 6 is refused.
    if (value < 0 || value > last)
        return QStringLiteral("Invalid value for setting SYSTEM/%1.").arg(QLatin1String(key));
    return std::nullopt;
}

template <class Plan, class Engine> std::optional<QString> checkPlan(const Plan& plan) {
    if (!plan.fault.isEmpty())
        return plan.fault;
    if (plan.device.pixels.isEmpty())
        return QStringLiteral("No pixels selected.");
    // A probe engine checks the plan exactly as a run would.
    return Engine().updateSettings(plan);
}
} // namespace

std::optional<QString> checkSystemSettings(const SystemPlan& system) {
    if (system.address.trimmed().isEmpty())
        return QStringLiteral("No instrument selected.");
    if (auto m = checkIndex(system.current_range, "led_i_range", 5))
        return m;
    if (auto m = checkIndex(system.lux_range, "lux_range", 2))
        return m;
    if (auto m = checkIndex(system.osr_index, "osr", 8))
        return m;
    return std::nullopt;
}

std::optional<QString> checkPixelList(const QList<int>& pixel_list) {
    // An empty list passes here; checkPlan() is what refuses a plan without pixels.
    for (int p : pixel_list)
        if (p < 1 || p > 12)
            return QStringLiteral("Invalid pixel number %1.").arg(p);
    return std::nullopt;
}

std::optional<QString> checkRunPlan(const IvlPlan& plan) {
    return checkPlan<IvlPlan, IVLMeasurement>(plan);
}

std::optional<QString> checkRunPlan(const LifetimePlan& plan) {
    return checkPlan<LifetimePlan, LifeMeasurement>(plan);
}

std::optional<QString> checkRunSettings(const SettingDict& record, SettingsTab tab) {
    if (tab == SettingsTab::Ivl)
        return checkRunPlan(ivlPlan(record));
    // Every tab other than Ivl is read as a lifetime record.
    return checkRunPlan(lifetimePlan(record));
}

} // namespace lucivolt
