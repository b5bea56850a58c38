#pragma once

// The widgets that edit one key of a settings panel, made from the key's entry in the settings
// table. An editor reports every change of its widgets (`edited`) and shows the value a
// PanelState holds without reporting it back.

#include "core/SettingsTable.h"

#include <QList>
#include <QObject>
#include <QVariant>

class QWidget;

namespace lucivolt {

class SettingEditor : public QObject {
    Q_OBJECT
public:
    // Makes the editor of `spec` with its widgets as children of `parent`: a combo box for an
    // index or item text (the kit's range and sampling-rate boxes where the kit has them), a
    // spin box for a real (a voltage box for volts), two radio buttons in a group of their own
    // for a flag, a line edit for a text (the kit's folder and file-name edits for the save
    // folder and the device label; a combo box for the address), twelve check boxes for the
    // pixel list.
    static SettingEditor* make(const SettingSpec& spec, QWidget* parent);

    const SettingSpec& spec() const { return m_spec; }
    // The value the widgets hold, of the key's kind.
    virtual QVariant value() const = 0;
    // Shows the state's value (and, for reals, its working minimum; for the pixel boxes, the
    // boxes the device holder offers); emits nothing.
    virtual void show(const PanelState& state) = 0;
    const QList<QWidget*>& widgets() const { return m_widgets; }

signals:
    void edited();

protected:
    SettingEditor(const SettingSpec& spec, QObject* parent);
    QVariant stateValue(const PanelState& state) const;

    SettingSpec m_spec;
    QList<QWidget*> m_widgets;
};

} // namespace lucivolt
