#pragma once

// The widgets that edit one key of a settings panel, made from the key's entry in the settings
// table. An editor reports every change of its widgets (`edited`) and shows the value a
// PanelState holds without reporting it back.

#include "core/SettingsTable.h"

#include <QComboBox>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

class QWidget;

namespace lucivolt {

// The choice of a profile of the other tab: "None" first (an empty setting), then the profiles
// listed last. It asks for the list afresh each time it opens.
class ProfileComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ProfileComboBox(QWidget* parent = nullptr);
    // Lists these profile names after "None", keeping the current choice (listed too when it is
    // not among them, so that a setting is never lost by a refill); emits nothing.
    void setProfiles(const QStringList& names);
    // The chosen profile; empty for "None".
    QString profile() const;
    // Makes `name` current (empty: "None"), listing it when it is not; emits nothing.
    void chooseProfile(const QString& name);
    void showPopup() override;

signals:
    // The list is about to open: a receiver may refill it (setProfiles) first.
    void popup_signal();
};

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
