/*
 * Carries an I-V sweep inside a lifetime record, so that the sweep can later be rebuilt from that
 * record alone. keepSnapshotSweep flattens the sweep's SYSTEM and IVL keys into one snapshot
 * section, and snapshotIvlSettings spreads them back into an I-V record, so it needs that section
 * filled first. snapshotPlan reads the choice of profile and interval, and snapshotHoursText
 * formats elapsed hours to match the interval.
 */
#include "core/SnapshotPlan.h"

#include "core/NumberText.h"
#include "core/SectionNames.h"

#include <algorithm>

namespace lucivolt {

namespace {
using sections::kDevice;
using sections::kIvl;
using sections::kLifetime;
using sections::kSystem;
const QString kSnapshot = QString::fromLatin1(kSnapshotSection);
// The keys of an I-V record that make the sweep: its ranges, then its IVL section.
const char* const kSystemKeys[] = {"led_i_range", "lux_range", "osr"};
// Both key lists share one flat section, so a name may stand in only one of them. The copy in and
// the copy out loop over the same lists, so a key added here travels both ways.
const char* const kIvlKeys[] = {"meas_light", "start_v",     "end_v",
                                "inc_v",      "settle_time", "hysteresis"};
} // namespace

SnapshotPlan snapshotPlan(const SettingDict& s) {
    SnapshotPlan plan;
    plan.profile = s.value(kLifetime, QStringLiteral("iv_profile")).toString();
    plan.every_h = s.value(kLifetime, QStringLiteral("iv_every")).toDouble();
    // Tests only that the section is present, not that each sweep key is in it.
    plan.resolved = s.hasSection(kSnapshot);
    return plan;
}

void keepSnapshotSweep(SettingDict& lifetime_settings, const SettingDict& ivl_settings) {
    for (const char* key : kSystemKeys)
        lifetime_settings.set(kSnapshot, QString::fromLatin1(key),
                              ivl_settings.value(kSystem, QString::fromLatin1(key)));
    for (const char* key : kIvlKeys)
        lifetime_settings.set(kSnapshot, QString::fromLatin1(key),
                              ivl_settings.value(kIvl, QString::fromLatin1(key)));
}

SettingDict snapshotIvlSettings(const SettingDict& s, const QList<int>& pixels) {
    SettingDict ivl;
    ivl.set(kSystem, QStringLiteral("address"), s.value(kSystem, QStringLiteral("address")));
    for (const char* key : kSystemKeys)
        ivl.set(kSystem, QString::fromLatin1(key), s.value(kSnapshot, QString::fromLatin1(key)));
    for (const char* key : kIvlKeys)
        ivl.set(kIvl, QString::fromLatin1(key), s.value(kSnapshot, QString::fromLatin1(key)));
    // The pixels come from the caller, not from the lifetime record's own pixel_list, while area
    // and polarity below are the record's.
    ivl.set(kDevice, QStringLiteral("pixel_list"), QVariant::fromValue(pixels));
    for (const char* key : {"pixel_area", "inverted"})
        ivl.set(kDevice, QString::fromLatin1(key), s.value(kDevice, QString::fromLatin1(key)));
    return ivl;
}

QString snapshotHoursText(double hours, double every_h, int extra_decimals) {
    // The decimals of the interval's shortest text ("0.005" has three).
    int decimals = 1;
    if (every_h > 0) {
        const QString text = numberText(every_h);
        const qsizetype point = text.indexOf(u'.');
        // A whole number or an exponent text keeps one decimal; more than three are cut to three.
        if (point >= 0 && !text.contains(u'e'))
            decimals = std::clamp(static_cast<int>(text.size() - point - 1), 1, 3);
    }
    // Negative hours count as 0. With every_h 0.25 and no extra decimals, 1.5 hours gives "1.50".
    return QString::number(std::max(hours, 0.0), 'f', decimals + extra_decimals);
}

} // namespace lucivolt
