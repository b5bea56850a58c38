#pragma once

#include "core/SettingDict.h"
#include "core/SettingsTable.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class MessageText;
class QScrollArea;

namespace lucivolt {

class Controls;
class DeviceSettings;
class PanelModel;
class PlotPanel;
class SaveDataSettings;
class SettingsPanel;
class System;

// What the I-V tab and the lifetime tab share: the layout (settings column on the left, plot on
// the right), the signals that turn user actions into requests, and the operations by which a
// presenter reads the settings and shows messages. A subclass builds its members, then calls
// assemble().
class MeasurementView : public QWidget {
    Q_OBJECT
public:
    // The tab's settings record: sections SYSTEM, IVL or LIFETIME, DEVICE, SAVE in that order.
    SettingDict getSettings() const;
    // Fills the panels from a stored profile, section by section in record order (SYSTEM first,
    // so the settle-time minimum is in place before the settle time is set; the pixel selection
    // in one change, so the interval rule sees the stored selection). A missing section or a
    // value that does not convert fails with ValueFailure; panels filled before the failure keep
    // their new values.
    void setSettings(const StoredProfile& set_config);

public slots:
    // Enables or disables the controls ("Abort" stays usable), the four settings panels as a
    // whole and the plot's own controls. The message area is never disabled.
    void enableUI(bool enabled = true);
    // "Abort" is active while this tab's run may be aborted.
    void enableAbort(bool enabled);
    // The run's pixel area (cm²), from which the plot derives the current density.
    void setPixelArea(double area_cm2);
    // Refills the profile box (Controls::setProfiles).
    void setProfiles(const QStringList& profile_list, const QString& profile_name);
    // Refills the address box with the instruments' addresses in order; "Measure" is enabled
    // exactly when the box holds one and the tab is not disabled by a running measurement.
    void setAddresses(const QStringList& addresses = {}, const QStringList& boards = {});
    // Makes `address` the current instrument when listed (a choice made on the other tab);
    // emits nothing.
    void chooseAddress(const QString& address);
    // An instrument search is under way: the address box says so and "Measure" is disabled
    // until setAddresses.
    void showSearching();
    // Offers the pixels of the fitted device holder (DeviceSettings::setRiserPixels).
    void setRiserPixels(int riser_id);
    void setDirectory(const QString& directory);
    // One line in the message area with the time in front: black, or red for printError. The
    // text may hold markup (a link opens in the web browser).
    void printMessage(const QString& message);
    void printError(const QString& error);
    // The run's progress below the buttons: share done (0 to 1) and a short text.
    void showProgress(double fraction, const QString& text);
    void clearProgress();

signals:
    void start_signal();                             // "Measure" clicked
    void stop_signal();                              // "Abort" clicked
    void refresh_signal();                           // the refresh button beside the address
    void profile_signal(const QString& name);        // a profile picked by the user
    void profile_save_signal();                      // "Save Settings" clicked
    void delete_signal(const QString& name);         // the delete button, with the shown profile
    void directory_signal(const QString& directory); // the folder icon, with the edit's text
    void address_signal(const QString& address);     // the address box changed to a non-empty text
    void data_save_signal();                         // "Save Data" clicked
    void escape_signal();                            // Esc pressed in the tab

protected:
    MeasurementView(SettingsTab tab, QWidget* parent);

    // The settings the tab's panels show and edit; give it to every panel of the tab.
    PanelModel* panelModel() const { return m_model; }

    // Lays out the members and wires the signals they share. `settings` is the tab's measurement
    // panel (IVSettings or LifetimeSettings); `plot` fills the right-hand column. The plot's
    // export proposes "{device} I-V Plot" or "{device} Lifetime Plot" in the save folder and
    // reports in the message area.
    void assemble(Controls* controls, System* system, DeviceSettings* device,
                  SettingsPanel* settings, SaveDataSettings* save, MessageText* message,
                  PlotPanel* plot);
    // Enables or disables the plot's own controls.
    virtual void enablePlot(bool enabled) = 0;

private:
    // Where a plot export is proposed: save folder and device label, without suffix.
    QString plotExportName() const;

    SettingsTab m_tab;
    PanelModel* m_model = nullptr;
    Controls* m_controls = nullptr;
    System* m_system = nullptr;
    DeviceSettings* m_device = nullptr;
    SettingsPanel* m_settings = nullptr;
    SaveDataSettings* m_save = nullptr;
    MessageText* m_message = nullptr;
    QScrollArea* m_scroll = nullptr;
    PlotPanel* m_plot = nullptr; // the panels, scrolled when the window is low
};

} // namespace lucivolt
