#pragma once

#include "board/FindDevices.h"
#include "core/SettingDict.h"
#include "core/SettingsTable.h"
#include "files/MessageSink.h"
#include "models/Callbacks.h"
#include "models/RunProgress.h"
#include "models/Worker.h"
#include "presenters/Dialogs.h"
#include "presenters/ProfileOperations.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QThreadPool;

namespace lucivolt {

class MeasurementView;
class WorkerSignals;

// What the I-V presenter and the lifetime presenter share: the profile operations, instrument
// addresses and riser ID passed between the tab and the main window, messages, the folder
// chooser, and the start of a run. A start is checked in full before anything is cleared: a
// refused start shows why in the error colour and leaves the plot, the data and the unsaved
// marker as they were, and a start over unsaved data asks first. A run counts as active from the
// moment its worker is started until its `finished` has been handled, so the main window never
// takes a run whose result is still on its way for an idle tab.
class MeasurementPresenter : public QObject, protected ProfileHost, protected MessageSink {
    Q_OBJECT
public:
    static constexpr char software[] = "Lucivolt";
    const QString& config_path() const { return m_profiles.configPath(); }

    // Makes the worker for one run of the tab's engine with the given settings (see
    // measurementWorker); the pool owns it once started.
    using WorkerFactory = std::function<Worker*(const SettingDict& settings)>;

    void setEnabled(bool enabled);
    void startMeasurement();
    void stopMeasurement();
    // Esc: when this tab's run is active, asks "Abort the running measurement?" and stops it
    // on Yes.
    void askToAbort();
    // The run has ended: its `finished` arrived.
    void measurementFinished();
    void getDeviceAddresses() override;
    // The instrument search has begun: the address box shows it until setDeviceAddresses.
    void showSearching();
    // The search's result; when it is empty, the message area says how to search again.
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

    // Plain text for the message area (escaped: the area takes markup).
    void printMessage(const QString& text) override;
    void updateDirectory(const QString& directory);
    // The save-field check; a message when it fails.
    std::optional<QString> checkSaveFields(const SettingDict& settings) const;
    // "Save Data": saves the data the tab holds.
    virtual void saveData() = 0;

    // Whether a run is active: from the start of its worker until its `finished` is handled.
    bool getStatus() const { return m_running; }
    // Whether the tab holds measured data that no file holds yet (the "*" in its title).
    bool hasUnsavedData() const { return m_unsaved; }
    // Whether the user asked the current run to stop.
    bool stopRequested() const { return m_stop; }

signals:
    void start_signal();
    void finish_signal();
    void refresh_signal();
    void riser_signal(const QString& address);
    // The tab holds data that no file holds (set), or no longer (cleared).
    void unsaved_signal();
    void saved_signal();

protected:
    MeasurementPresenter(MeasurementView* view, SettingsTab tab, QThreadPool* thread_pool,
                         Dialogs& dialogs, const QString& refused_deletion,
                         WorkerFactory make_worker, std::function<void()> stop, QObject* parent);

    // Lists the profiles, connects the view and loads "Last Used". Called by the subclass at the
    // end of its construction.
    void start();

    // Starts a run with `settings`: those of the panels (startMeasurement, which also keeps them
    // as "Last Used"), or others, such as those of a run being continued (`from_panels` false:
    // emits start_signal itself and leaves "Last Used" alone).
    void startRun(const SettingDict& settings, bool from_panels);

    // Hooks of a start, in this order. completeRunSettings adds what the run needs beyond the
    // panels' record (the lifetime tab: the sweep of its I-V snapshots) or refuses the start with
    // the message returned, before the start is checked.
    virtual std::optional<QString> completeRunSettings(SettingDict&) { return std::nullopt; }
    // prepareRun runs once the start is accepted and may still
    // refuse it (its message shown); discardData then drops the earlier data, and beginRun
    // prepares the plot and connects the run's own signals.
    virtual bool prepareRun(const SettingDict& settings) = 0;
    virtual void discardData() = 0;
    virtual void beginRun(const SettingDict& settings, WorkerSignals* signals_) = 0;
    // The run's `finished` arrived (after `result`); the tabs are enabled again afterwards.
    virtual void endRun() = 0;
    // How the run that just ended ended (read after endRun): completed unless the user stopped
    // it or it failed. The lifetime tab asks its engine.
    virtual RunEnd runEnd() const;
    // Why it failed: the worker's error text unless the subclass knows better.
    virtual QString failureReason() const { return m_failure; }
    // What a stopped run kept, for "Measurement stopped; {kept}" (nothing by default).
    virtual QString keptText() const { return {}; }
    // Whether "Last Used" is written before the start is checked (the lifetime tab keeps the
    // settings of a refused start too).
    virtual bool lastUsedBeforeCheck() const { return false; }

    // While the data of the run that just ended are still on their way to disk, its end waits:
    // the run stays active, so nothing starts or closes over the save, and its `finished` is
    // handled (its closing message shown) once releaseEnd is called. There is nothing left to
    // abort meanwhile.
    void holdEnd();
    void releaseEnd();

    void setUnsaved(bool unsaved);
    void printError(const QString& text) override;
    void dataSaved() override;
    QWidget* dialogParent() override;
    // The settings of the current (or last) run, read at its start.
    const SettingDict& runSettings() const { return m_run_settings; }
    static bool autoSaveOn(const SettingDict& settings);

    MeasurementView* m_view;
    QThreadPool* m_pool;
    Dialogs& m_dialogs;

private:
    // ProfileHost
    SettingDict profileSettings() override;
    void applyProfile(const StoredProfile& profile) override;
    void showProfiles(const QStringList& names, const QString& name) override;

    // What refuses a start: the save target (when saving), then the engine's check.
    std::optional<QString> checkStart(const SettingDict& settings) const;

    SettingsTab m_tab;
    ProfileOperations m_profiles;
    WorkerFactory m_make_worker;
    std::function<void()> m_stop_engine;
    SettingDict m_run_settings;
    // The run's error text, when the worker reported one.
    QString m_failure;
    bool m_stop = false;
    bool m_running = false;
    bool m_unsaved = false;
    bool m_end_held = false;
    bool m_finished_waiting = false;
};

} // namespace lucivolt
