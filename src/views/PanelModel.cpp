/*
 * Wraps each change to the shared settings state so that listeners hear of it afterwards. All the
 * mutating methods go through change(), which runs the edit, emits changed and then sends at most
 * one notice. Only edit() supplies its own explanation, found by comparing a snapshot of the
 * record with the state after the edit.
 */
#include "views/PanelModel.h"

namespace lucivolt {

PanelModel::PanelModel(SettingsTab tab, QObject* parent) : QObject(parent), m_state(tab) {}

// The notification sits in the destructor of a local object, so it runs whether f returns or
// throws. Destructors are noexcept by default: an exception from a connected slot or from explain
// would end the program.
template <typename Change> void PanelModel::change(Change&& f, const Explain& explain) {
    struct Notify {
        PanelModel* model;
        const Explain& explain;
        ~Notify() {
            emit model->changed();
            // A rule that moved a value says why: the edit's own explanation first, else the
            // state's note of a rule it applied.
            QString text = model->m_state.takeNotice();
            if (explain)
                if (const QString why = explain(); !why.isEmpty())
                    text = why;
            if (!text.isEmpty())
                emit model->notice(text);
        }
    } notify{this, explain};
    // Must come after notify is constructed, otherwise a throwing f would leave the panels showing
    // old values.
    f(m_state);
}

void PanelModel::edit(const QString& section, const QString& key, const QVariant& value) {
    // Has to be taken before the change, as it is the only record of the old values.
    const SettingDict before = m_state.settingDict();
    change([&](PanelState& s) { s.setValue(section, key, value); },
           [&] { return ruleExplanation(before, key, value); });
}

QString PanelModel::ruleExplanation(const SettingDict& before, const QString& key,
                                    const QVariant& requested) const {
    const SettingDict& now = m_state.settingDict();
    // Reports whether a field now differs from what the user would expect, and stores its current
    // value. If an edit of lux_range lifts settle_time from 0.2 to 0.4, old is 0.2 and the result
    // is true. If the user asks for interval 0 and the rule makes it 1, old is the requested 0,
    // again true. A field missing from either record counts as not moved.
    const auto moved = [&](const char* section, const char* field, double* value) {
        const QString s = QString::fromLatin1(section), k = QString::fromLatin1(field);
        if (!now.contains(s, k))
            return false;
        *value = now.toDouble(s, k);
        // The edited field itself counts when the rule gave it another value than asked for.
        const double old = k == key ? requested.toDouble()
                                    : (before.contains(s, k) ? before.toDouble(s, k) : *value);
        return *value != old;
    };
    double v = 0;
    if (m_state.tab() == SettingsTab::Lifetime && moved("LIFETIME", "interval", &v)) {
        if (v == 0)
            return QStringLiteral("Interval set to 0 min: one pixel is measured continuously");
        return QStringLiteral("Interval raised to %1 min: several pixels are measured in each "
                              "cycle")
            .arg(QString::number(v));
    }
    if (m_state.tab() == SettingsTab::Ivl && moved("IVL", "settle_time", &v)) {
        const int range = now.toInt(QStringLiteral("SYSTEM"), QStringLiteral("lux_range"));
        const QStringList ranges =
            settingSpec(SettingsTab::Ivl, QStringLiteral("SYSTEM"), QStringLiteral("lux_range"))
                .items;
        // lux_range is an index into the item texts; value() yields an empty text for an index
        // outside the list.
        return QStringLiteral("Settle time raised to %1 s: the %2 range needs it for the light "
                              "sensor")
            .arg(QString::number(v), ranges.value(range));
    }
    // An empty result lets change() fall back to the state's own note.
    return {};
}

// No explanation is passed here or in the methods below, so a notice can come only from the state.
void PanelModel::applyProfile(const StoredProfile& profile) {
    change([&](PanelState& s) { s.applyProfile(profile); });
}

void PanelModel::applySection(const QString& section, const StoredSection& stored) {
    change([&](PanelState& s) { s.applySection(section, stored); });
}

void PanelModel::applySettleTimeRule(int lux_range) {
    change([&](PanelState& s) { s.applySettleTimeRule(lux_range); });
}

void PanelModel::applyIntervalRule(qsizetype pixel_count) {
    change([&](PanelState& s) { s.applyIntervalRule(pixel_count); });
}

void PanelModel::setRiserPixels(int riser_id) {
    change([&](PanelState& s) { s.setRiserPixels(riser_id); });
}

} // namespace lucivolt
