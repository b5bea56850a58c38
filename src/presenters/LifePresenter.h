#pragma once

#include "board/FindDevices.h"
#include "core/Measure.h"
#include "core/SettingDict.h"
#include "files/MessageSink.h"
#include "files/SaveSequences.h"
#include "presenters/Dialogs.h"
#include "presenters/ProfileOperations.h"

#include <QObject>
#include <QString>
#include <QVariant>

class QThreadPool;

namespace lucivolt {

class LifeMeasurement;
class LifetimeView;

// Joins the lifetime tab to the lifetime engine. With "Save During Measurement" on, the run's
// data files and settings file are created before the run starts and every point is appended
// to its pixel's file the moment it arrives; nothing is kept in memory for a later save. Also
// carries the tab's settings-profile operations.
class LifePresenter : public QObject, private ProfileHost, private MessageSink {
    Q_OBJECT
public:
    LifePresenter(LifetimeView* view, LifeMeasurement* model, QThreadPool* thread_pool,
                  Dialogs& dialogs = widgetDialogs(), QObject* parent = nullptr);

    static constexpr char software[] = "Lucivolt";
    static constexpr char tab[] = "Lifetime";
    const QString& config_path() const { return m_profiles.configPath(); }

    // Whether the points of the current run are appended to files.
    bool autoSave() const { return m_auto_save; }
    // The data files of the current run, one per selected pixel, in pixel-list order.
    const QStringList& file_path_list() const { return m_save.filePaths(); }

    void setEnabled(bool enabled);
    void startMeasurement();
    void stopMeasurement();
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
    // One cycle from the engine: plotted, then appended when saving.
    void getData(const QVariant& data);
    void updateDirectory(const QString& directory);
    std::optional<QString> checkSaveFields(const SettingDict& settings) const;
    bool createDataFiles(const SettingDict& settings);
    void saveData(const CycleRecord& cycle);
    void saveMeasurementSettings(const SettingDict& settings);
    bool getStatus() const;
    void waitForDone();

signals:
    void start_signal();
    void finish_signal();
    void refresh_signal();
    void riser_signal(const QString& address);

private:
    SettingDict profileSettings() override;
    void applyProfile(const StoredProfile& profile) override;
    void showProfiles(const QStringList& names, const QString& name) override;
    void printError(const QString& text) override;
    QWidget* dialogParent() override;

    LifetimeView* m_view;
    LifeMeasurement* m_model;
    QThreadPool* m_pool;
    Dialogs& m_dialogs;
    ProfileOperations m_profiles;
    LifetimeSave m_save;
    bool m_auto_save = true;
};

} // namespace lucivolt
