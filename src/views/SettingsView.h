#pragma once

// The six settings panels from which both tabs build their left-hand column. Each is a
// titleless group box laid out as a grid, labels on the left and controls on the right. Every
// panel but Controls gives its values as one section of the tab's settings record
// (getSettings) and fills itself from one section of a stored profile (setSettings). Ranges,
// decimals, steps, initial values and fallbacks come from the settings table (core).

#include "core/SettingDict.h"
#include "core/SettingsTable.h"

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>

class BlueButton;
class DeleteButton;
class DirectoryLineEdit;
class GreenButton;
class OSRComboBox;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QRadioButton;
class RangeComboBox;
class RedButton;
class RefreshButton;
class SaveLineEdit;
class VoltSpinBox;

namespace lucivolt {

// Start, abort and the settings profiles.
class Controls : public QGroupBox {
    Q_OBJECT
public:
    explicit Controls(QWidget* parent = nullptr);

    GreenButton* start_btn = nullptr;   // "Measure"
    RedButton* stop_btn = nullptr;      // "Abort"
    BlueButton* save_set_btn = nullptr; // "Save Settings"
    QComboBox* settings_box = nullptr;  // the profile names
    DeleteButton* delete_btn = nullptr; // deletes the profile shown

public slots:
    // Enables or disables "Measure", "Save Settings", the profile box and the delete button.
    // "Abort" is never disabled.
    void enableUI(bool enabled = true);
    // Enables or disables "Measure" alone.
    void enableStart(bool enabled = true);
    // Refills the profile box: "Last Used" first when listed, then the other names in list
    // order; `profile_name` (exact, case-sensitive) is made current when present, otherwise the
    // first item stays current. Emits nothing.
    void setProfiles(const QStringList& profile_list, const QString& profile_name);

signals:
    // The user picked a profile (also the one already shown); never for program changes.
    void profile_signal(const QString& profile_name);
    // The delete button was clicked; carries the profile box's current item.
    void delete_signal(const QString& profile_name);
};

// Base of the panels that hold settings.
class SettingsPanel : public QGroupBox {
    Q_OBJECT
public:
    // The section of the settings record this panel fills ("SYSTEM", "IVL", ...).
    QString sectionName() const { return m_section; }
    // The panel's values as one section, keys in record order.
    virtual SettingDict::Section getSettings() const = 0;
    // Fills the panel from one stored section, key by key in record order. A missing key takes
    // its fallback; a value that does not convert fails with ValueFailure, the keys before it
    // keeping their new values. Keys that are never restored are left alone.
    virtual void setSettings(const StoredSection& section) = 0;

protected:
    SettingsPanel(SettingsTab tab, const QString& section, QWidget* parent);
    QGridLayout* grid() const { return m_grid; }
    // The table entry of one of this panel's keys.
    SettingSpec spec(const QString& key) const;
    // The value for one key from a stored section (fallback, conversion, rounding).
    QVariant stored(const StoredSection& section, const QString& key) const;
    // Applies the table's range, decimals, step and initial value to a spin box.
    void configure(QDoubleSpinBox* box, const QString& key) const;
    // Adds a label in column 0 of `row`.
    QLabel* addLabel(int row, const QString& text);

private:
    SettingsTab m_tab;
    QString m_section;
    QGridLayout* m_grid = nullptr;
};

// Instrument address and measurement ranges (section SYSTEM).
class System : public SettingsPanel {
    Q_OBJECT
public:
    explicit System(QWidget* parent = nullptr);

    QComboBox* address_box = nullptr;     // addresses of the instruments found
    RefreshButton* refresh_btn = nullptr; // asks for a new instrument search
    RangeComboBox* led_range_box = nullptr;
    QComboBox* lux_range_box = nullptr; // "100000 lx", "5000 lx", "500 lx"
    OSRComboBox* osr_box = nullptr;

    SettingDict::Section getSettings() const override;
    // Sets led_i_range, lux_range and osr; the address is never restored.
    void setSettings(const StoredSection& section) override;

public slots:
    // Refills the address box with these addresses, in order (the instruments found; their
    // board labels are not shown). Returns whether the box holds any address. As a stock combo
    // box does, the current text changes to "" when old items go and then to the first address.
    bool setAddresses(const QStringList& addresses = {});
};

// The sweep of the I-V tab (section IVL).
class IVSettings : public SettingsPanel {
    Q_OBJECT
public:
    explicit IVSettings(QWidget* parent = nullptr);

    QRadioButton* light_on = nullptr; // "Measure Luminance" On
    QRadioButton* light_off = nullptr;
    VoltSpinBox* start_v_box = nullptr;
    VoltSpinBox* end_v_box = nullptr;
    VoltSpinBox* inc_v_box = nullptr; // 3 decimals
    QDoubleSpinBox* settle_time_box = nullptr;
    QRadioButton* hysteresis_on = nullptr;
    QRadioButton* hysteresis_off = nullptr;

    SettingDict::Section getSettings() const override;
    void setSettings(const StoredSection& section) override;

public slots:
    // Settle-time minimum for an illuminance range index: 0 s, 0.05 s, 0.4 s; other indexes
    // leave it. Raising the minimum raises a smaller settle time; lowering it keeps the value.
    void luxRangeChanged(int lux_range);
};

// The hold of the lifetime tab (section LIFETIME).
class LifetimeSettings : public SettingsPanel {
    Q_OBJECT
public:
    explicit LifetimeSettings(QWidget* parent = nullptr);

    QDoubleSpinBox* duration_box = nullptr; // hours
    QDoubleSpinBox* interval_box = nullptr; // minutes
    VoltSpinBox* hold_v_box = nullptr;
    QComboBox* left_axis_box = nullptr;  // "Primary Axis Units"
    QComboBox* right_axis_box = nullptr; // "Secondary Axis Units"

    SettingDict::Section getSettings() const override;
    // Sets duration, interval and hold voltage; the two axis choices are not restored.
    void setSettings(const StoredSection& section) override;

public slots:
    // More than one pixel: minimum 1 min (a smaller interval is raised to 1). One or none:
    // minimum 0 and the interval set to 0.
    void changeIntervalMin(const QList<int>& pixels);
};

// Which pixels, their area and polarity (section DEVICE).
class DeviceSettings : public SettingsPanel {
    Q_OBJECT
public:
    explicit DeviceSettings(QWidget* parent = nullptr);

    // Boxes "1" to "8" (position p - 1 holds pixel p).
    QList<QCheckBox*> pixel_boxes;
    QDoubleSpinBox* area_box = nullptr;
    QRadioButton* inverted_yes = nullptr;
    QRadioButton* inverted_no = nullptr;

    SettingDict::Section getSettings() const override;
    // Ticks exactly the listed pixels (enabled or not), then area and polarity.
    void setSettings(const StoredSection& section) override;
    // The ticked pixel numbers, ascending, disabled boxes included.
    QList<int> getPixelSelection() const;

public slots:
    // Enables the pixels the device holder offers (65, 67: 1-6; 69: 1-4; 70, 71: all; any
    // other value: 1-8), keeping their ticks; unticks and disables every other box, from the
    // lowest number up.
    void setRiserPixels(int riser_id);

signals:
    // Once per pixel box that changes state (user or program), with the selection after it.
    void pixel_signal(const QList<int>& pixels);
};

// Where and whether data are saved (section SAVE).
class SaveDataSettings : public SettingsPanel {
    Q_OBJECT
public:
    // `kind` is "IV" (I-V tab: "Save After Measurement" and a "Save Data" button) or "Life"
    // (lifetime tab: "Save During Measurement", no button).
    explicit SaveDataSettings(const QString& kind, QWidget* parent = nullptr);

    QLabel* auto_save_label = nullptr;
    QRadioButton* save_on = nullptr;
    QRadioButton* save_off = nullptr;
    DirectoryLineEdit* directory_edit = nullptr;
    SaveLineEdit* device_edit = nullptr;
    BlueButton* save_btn = nullptr; // "Save Data"; null for kind "Life"

    SettingDict::Section getSettings() const override;
    void setSettings(const StoredSection& section) override;

public slots:
    void setDirectory(const QString& new_directory);

signals:
    // The folder icon was clicked; carries the directory edit's text.
    void directory_signal(const QString& directory);
    // "Save Data" was clicked.
    void save_data_signal();
};

} // namespace lucivolt
