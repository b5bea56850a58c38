#include "views/PanelModel.h"

namespace lucivolt {

PanelModel::PanelModel(SettingsTab tab, QObject* parent) : QObject(parent), m_state(tab) {}

template <typename Change> void PanelModel::change(Change&& f) {
    struct Notify {
        PanelModel* model;
        ~Notify() {
            emit model->changed();
            if (const QString text = model->m_state.takeNotice(); !text.isEmpty())
                emit model->notice(text);
        }
    } notify{this};
    f(m_state);
}

void PanelModel::edit(const QString& section, const QString& key, const QVariant& value) {
    change([&](PanelState& s) { s.setValue(section, key, value); });
}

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
