#pragma once

#include "core/SettingsTable.h"

#include <QObject>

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

signals:
    void changed();
    // A rule changed a value the user set; the line says which and why (after `changed`).
    void notice(const QString& text);

private:
    template <typename Change> void change(Change&& f);

    PanelState m_state;
};

} // namespace lucivolt
