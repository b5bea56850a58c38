#pragma once

#include "board/FindDevices.h"
#include "core/Measure.h"
#include "core/SettingDict.h"
#include "files/MessageSink.h"
#include "presenters/Dialogs.h"
#include "presenters/ProfileOperations.h"

#include <QObject>
#include <QString>
#include <QVariant>

class QThreadPool;

namespace lucivolt {

class IVLMeasurement;
class IVLView;

// Joins the I-V characterisation tab to the sweep engine: starts sweeps on the shared thread
// pool, routes messages and live data to the tab, keeps the finished result, saves it (after the
// run or on request) and tells the main window when a run starts and ends and whether the tab
// holds unsaved data. Also carries the tab's settings-profile operations.
class IVLPresenter : public QObject, private ProfileHost, private MessageSink {
    Q_OBJECT
public:
    IVLPresenter(IVLView* view, IVLMeasurement* model, QThreadPool* thread_pool,
                 Dialogs& dialogs = widgetDialogs(), QObject* parent = nullptr);

    static constexpr char software[] = "Lucivolt";
    static constexpr char tab[] = "I-V Characterisation";
    const QString& config_path() const { return m_profiles.configPath(); }

    // The last sweep's result, in measuring order; empty when there is nothing to save.
    const IvlResult& result() const { return m_result; }
    // Whether the user asked the current run to stop.
    bool stopRequested() const { return m_stop; }

    void setEnabled(bool enabled);
    void startMeasurement();
    void stopMeasurement();
    void getResult(const QVariant& value);
    void measurementFinished();
    void getDeviceAddresses() override;
    void setDeviceAddresses(const FindDevices::DeviceDict& device_dict);
    void getRiserID(const QString& address);
    void setRiserID(int riser_id);

    void getProfileName() { m_profiles.getProfileName(); }
    void saveSettings(const QString& profile_name) { m_profiles.saveSettings(profile_name); }
    void loadSettings(const QString& profile_name) { m_profiles.loadSettings(profile_name); }
    void deleteProfile(const QString& profile_name) { m_profiles.deleteProfile(profile_name); }
    void findSettingsProfiles(const QString& profile_name = QString::fromLatin1("Last Used")) {
        m_profiles.findSettingsProfiles(profile_name);
    }

    void printMessage(const QString& text) override;
    void addCurve(const QString& pixel);
    void updateDirectory(const QString& directory);
    // The save-field check of a start; a message when it fails.
    std::optional<QString> checkSaveFields(const SettingDict& settings) const;
    void saveData();
    void saveMeasurementSettings(const SettingDict& settings);
    bool getStatus() const;
    void waitForDone();
    void plottingChanged();

signals:
    void start_signal();
    void finish_signal();
    void refresh_signal();
    void riser_signal(const QString& address);
    void unsaved_signal();
    void saved_signal();

private:
    // ProfileHost
    SettingDict profileSettings() override;
    void applyProfile(const StoredProfile& profile) override;
    void showProfiles(const QStringList& names, const QString& name) override;
    void printError(const QString& text) override;
    QWidget* dialogParent() override;
    // MessageSink
    void dataSaved() override;

    IVLView* m_view;
    IVLMeasurement* m_model;
    QThreadPool* m_pool;
    Dialogs& m_dialogs;
    ProfileOperations m_profiles;
    IvlResult m_result;
    bool m_stop = false;
};

} // namespace lucivolt
