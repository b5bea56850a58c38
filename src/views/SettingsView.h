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

class AddressComboBox;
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
class QProgressBar;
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

    GreenButton* start_btn = nullptr;     // "Measure"
    RedButton* stop_btn = nullptr;        // "Abort"
    BlueButton* save_set_btn = nullptr;   // "Save Settings"
    QComboBox* settings_box = nullptr;    // the profile names
    DeleteButton* delete_btn = nullptr;   // deletes the profile shown
    QProgressBar* run_progress = nullptr; // the share of the run done, below the buttons
    QLabel* progress_label = nullptr;     // what the run has done and how long it has left

public slots:
    // Shows the run's progress: `fraction` (0 to 1) on the bar and `text` below it.
    void showProgress(double fraction, const QString& text);
    // Empties the bar and its text (no run has reported yet).
    void clearProgress();
    // Enables or disables "Measure", "Save Settings", the profile box and the delete button.
    // "Abort" is left as it is (enableAbort).
    void enableUI(bool enabled = true);
    // "Abort" looks active only while the tab's run can be aborted.
    void enableAbort(bool enabled);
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

class PanelModel;
class ProfileComboBox;
class SettingEditor;

// Base of the panels that hold settings. A panel shows one section of its tab's PanelModel: it
// builds one row per key of that section from the settings table (label and widget by the key's
// kind), sends every edit of a widget to the model and redraws its widgets whenever the model
// changes. Panels of one tab share the tab's model; a panel made without one has its own.
class SettingsPanel : public QGroupBox {
    Q_OBJECT
public:
    // The section of the settings record this panel fills ("SYSTEM", "IVL", ...).
    QString sectionName() const { return m_section; }
    // The panel's values as one section, keys in record order.
    SettingDict::Section getSettings() const;
    // Fills the panel from one stored section, key by key in record order. A missing key takes
    // its fallback; a value that does not convert fails with ValueFailure, the keys before it
    // keeping their new values. Keys that are never restored are left alone.
    void setSettings(const StoredSection& section);
    PanelModel* model() const { return m_model; }

protected:
    // How a flag's two radio buttons sit in the grid.
    enum class FlagRow {
        TwoCells,    // centred in columns 1 and 2
        CentredPair, // side by side, 5 px apart, centred in column 1
        LeadingRow,  // the label, then the pair, in one row spanning both columns, 25 px apart
    };

    SettingsPanel(PanelModel* model, SettingsTab tab, const QString& section, QWidget* parent);
    QGridLayout* grid() const { return m_grid; }
    // Builds the rows of the section's keys in record order, key i in grid row rows[i]: the
    // table's label in column 0 and the key's widget in column 1 (spanning `span` columns).
    void buildRows(const QList<int>& rows, FlagRow flags = FlagRow::TwoCells, int span = 1);
    // The widgets of one key, in the order the key's editor made them (a flag: "On"/"Yes"
    // first; the pixel list: boxes "1" to "8").
    QList<QWidget*> widgets(const QString& key) const;
    template <typename W> W* widget(const QString& key, int i = 0) const {
        return qobject_cast<W*>(widgets(key).value(i));
    }
    QLabel* label(const QString& key) const;
    // Called after the widgets were redrawn from the model.
    virtual void modelChanged() {}

private:
    void showModel();

    PanelModel* m_model = nullptr;
    QString m_section;
    QGridLayout* m_grid = nullptr;
    QList<SettingEditor*> m_editors;
    QList<QLabel*> m_labels;
};

// Instrument address and measurement ranges (section SYSTEM).
class System : public SettingsPanel {
    Q_OBJECT
public:
    explicit System(PanelModel* model = nullptr, QWidget* parent = nullptr);

    AddressComboBox* address_box = nullptr; // addresses of the instruments found
    RefreshButton* refresh_btn = nullptr;   // asks for a new instrument search
    RangeComboBox* led_range_box = nullptr;
    QComboBox* lux_range_box = nullptr; // "100000 lx", "5000 lx", "500 lx"
    OSRComboBox* osr_box = nullptr;

public slots:
    // Refills the address box with these addresses, in order (the instruments found; their
    // board labels are not shown), keeping the address that was current when it is still
    // listed, else the first. Returns whether the box holds any address. Emits address_changed
    // once with the address now current (also when it is the same as before). Ends the
    // searching state; an empty list shows "No instrument" in the box.
    // `boards` gives each address's board label ("Q1234"), shown as "Q410 #1234 (address)".
    bool setAddresses(const QStringList& addresses = {}, const QStringList& boards = {});
    // Makes `address` the current instrument when the box lists it, as a choice made on the
    // other tab: the setting follows, and address_changed is not emitted. False when it is not
    // listed.
    bool chooseAddress(const QString& address);
    // A search is under way: the box is emptied and disabled and shows "Searching..." (its tip
    // "Searching for instruments..."), the refresh button is disabled, and the address setting is
    // empty until setAddresses. The address current before stays chosen if the search lists it
    // again.
    void showSearching();

signals:
    // The current address: chosen by the user, or current after a refill.
    void address_changed(const QString& address);

private:
    bool m_searching = false;
    QString m_kept_address; // current when the search began
};

// The sweep of the I-V tab (section IVL).
class IVSettings : public SettingsPanel {
    Q_OBJECT
public:
    explicit IVSettings(PanelModel* model = nullptr, QWidget* parent = nullptr);

    QRadioButton* light_on = nullptr; // "Measure Luminance" On
    QRadioButton* light_off = nullptr;
    VoltSpinBox* start_v_box = nullptr;
    VoltSpinBox* end_v_box = nullptr;
    VoltSpinBox* inc_v_box = nullptr; // 3 decimals
    QDoubleSpinBox* settle_time_box = nullptr;
    QRadioButton* hysteresis_on = nullptr;
    QRadioButton* hysteresis_off = nullptr;

public slots:
    // Settle-time minimum for an illuminance range index: 0 s, 0.05 s, 0.4 s; other indexes
    // leave it. Raising the minimum raises a smaller settle time; lowering it keeps the value.
    // (The tab's model applies this itself when the range changes.)
    void luxRangeChanged(int lux_range);
};

// The hold of the lifetime tab (section LIFETIME).
class LifetimeSettings : public SettingsPanel {
    Q_OBJECT
public:
    explicit LifetimeSettings(PanelModel* model = nullptr, QWidget* parent = nullptr);

    QDoubleSpinBox* duration_box = nullptr; // hours
    QDoubleSpinBox* interval_box = nullptr; // minutes
    VoltSpinBox* hold_v_box = nullptr;
    QComboBox* left_axis_box = nullptr;        // "Primary Axis Units"
    QComboBox* right_axis_box = nullptr;       // "Secondary Axis Units"
    QComboBox* drive_box = nullptr;            // "Constant Voltage", "Constant Current"
    QDoubleSpinBox* hold_i_box = nullptr;      // mA
    QLabel* density_label = nullptr;           // the hold current per pixel area, in mA/cm²
    ProfileComboBox* iv_profile_box = nullptr; // "I-V Before and After": "None" or an I-V profile
    QDoubleSpinBox* iv_every_box = nullptr;    // "I-V Every (h)"

public slots:
    // More than one pixel: minimum 1 min (a smaller interval is raised to 1). One or none:
    // minimum 0 and the interval set to 0. (The tab's model applies this itself whenever the
    // pixel selection changes.)
    void changeIntervalMin(const QList<int>& pixels);

protected:
    // Shows the rows of the drive chosen (the hold voltage, or the constant-current settings)
    // and the current density beside the hold current.
    void modelChanged() override;
};

// Which pixels, their area and polarity (section DEVICE).
class DeviceSettings : public SettingsPanel {
    Q_OBJECT
public:
    explicit DeviceSettings(PanelModel* model = nullptr, QWidget* parent = nullptr);

    // Boxes "1" to "8" (position p - 1 holds pixel p).
    QList<QCheckBox*> pixel_boxes;
    QDoubleSpinBox* area_box = nullptr;
    QRadioButton* inverted_yes = nullptr;
    QRadioButton* inverted_no = nullptr;

    // The ticked pixel numbers, ascending, disabled boxes included.
    QList<int> getPixelSelection() const;

public slots:
    // Enables the pixels the device holder offers (65, 67: 1-6; 69: 1-4; 70, 71: all; any
    // other value: 1-8), keeping their ticks; unticks and disables every other box, all in one
    // change of the selection.
    void setRiserPixels(int riser_id);

signals:
    // Once per change of the pixel selection (a box clicked, a profile loaded, a device holder
    // fitted), with the selection after it.
    void pixel_signal(const QList<int>& pixels);

protected:
    void modelChanged() override;

private:
    QList<int> m_shown;
};

// Where and whether data are saved (section SAVE).
class SaveDataSettings : public SettingsPanel {
    Q_OBJECT
public:
    // `kind` is "IV" (I-V tab: "Save After Measurement") or "Life" (lifetime tab: "Save During
    // Measurement"); both have the "Save Data" button, which saves a result kept in the tab.
    explicit SaveDataSettings(const QString& kind, PanelModel* model = nullptr,
                              QWidget* parent = nullptr);

    QLabel* auto_save_label = nullptr;
    QRadioButton* save_on = nullptr;
    QRadioButton* save_off = nullptr;
    DirectoryLineEdit* directory_edit = nullptr;
    SaveLineEdit* device_edit = nullptr;
    BlueButton* save_btn = nullptr; // "Save Data"

public slots:
    void setDirectory(const QString& new_directory);

signals:
    // The folder icon was clicked; carries the directory edit's text.
    void directory_signal(const QString& directory);
    // "Save Data" was clicked.
    void save_data_signal();
};

} // namespace lucivolt
