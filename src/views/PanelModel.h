#pragma once

#include "core/SettingsTable.h"

#include <QObject>
#include <functional>

namespace lucivolt {

// The settings of one tab as its panels show them: a PanelState that every panel of the tab
// shares. Panels send each edit here and redraw their widgets on `changed`, so the rules that
// tie fields of different panels together (illuminance range and settle time, pixel selection
// and interval) live in the state only.
class PanelModel : public QObject {
    Q_OBJECT
public:
    explicit PanelModel(SettingsTab tab, QObject* parent = nullptr);

    const PanelState& state() const { return m_state; }
    SettingsTab tab() const { return m_state.tab(); }

    // Each changes the state as PanelState does and then emits `changed`, also when it fails
    // part-way (what was applied stays).
    void edit(const QString& section, const QString& key, const QVariant& value);
    void applyProfile(const StoredProfile& profile);
    void applySection(const QString& section, const StoredSection& stored);
    void applySettleTimeRule(int lux_range);
    void applyIntervalRule(qsizetype pixel_count);
    void setRiserPixels(int riser_id);

    // Why a rule moved a field that the user did not edit (or moved the edited value itself),
    // for an edit of `key` that turned the record `before` into the current one; empty when no
    // rule moved anything. "Interval raised to 1 min: several pixels are measured in each
    // cycle", "Interval set to 0 min: one pixel is measured continuously", "Settle time raised
    // to 0.4 s: the 500 lx range needs it for the light sensor".
    QString ruleExplanation(const SettingDict& before, const QString& key,
                            const QVariant& requested) const;

signals:
    void changed();
    // A rule changed a value the user set; the line says which and why (after `changed`).
    void notice(const QString& text);

private:
    using Explain = std::function<QString()>;
    template <typename Change> void change(Change&& f, const Explain& explain = {});

    PanelState m_state;
};

} // namespace lucivolt
