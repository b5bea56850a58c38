#include "models/SettingsCheck.h"

#include "core/Errors.h"
#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"

namespace lucivolt {

namespace {
std::optional<QString> checkIndex(const SettingDict& s, const QString& key, int last) {
    const int v = s.toInt(QStringLiteral("SYSTEM"), key);
    if (v < 0 || v > last)
        return QStringLiteral("Invalid value for setting SYSTEM/%1.").arg(key);
    return std::nullopt;
}
} // namespace

std::optional<QString> checkSystemSettings(const SettingDict& s) {
    if (s.toText(QStringLiteral("SYSTEM"), QStringLiteral("address")).trimmed().isEmpty())
        return QStringLiteral("No instrument selected.");
    if (auto m = checkIndex(s, QStringLiteral("led_i_range"), 5))
        return m;
    if (auto m = checkIndex(s, QStringLiteral("lux_range"), 2))
        return m;
    if (auto m = checkIndex(s, QStringLiteral("osr"), 8))
        return m;
    return std::nullopt;
}

std::optional<QString> checkPixelList(const QList<int>& pixel_list) {
    for (int p : pixel_list)
        if (p < 1 || p > 12)
            return QStringLiteral("Invalid pixel number %1.").arg(p);
    return std::nullopt;
}

std::optional<QString> checkRunSettings(const SettingDict& s, SettingsTab tab) {
    try {
        if (s.toIntList(QStringLiteral("DEVICE"), QStringLiteral("pixel_list")).isEmpty())
            return QStringLiteral("No pixels selected.");
        // A probe engine reads the settings exactly as a run would.
        if (tab == SettingsTab::Ivl)
            return IVLMeasurement().updateSettings(s);
        return LifeMeasurement().updateSettings(s);
    } catch (const ValueFailure& failure) {
        return failure.message();
    }
}

} // namespace lucivolt
