#pragma once

#include "board/FindDevices.h"
#include "gui/UpdateCheck.h"
#include "presenters/Dialogs.h"

#include <QMainWindow>
#include <QPoint>
#include <QThreadPool>
#include <QUrl>
#include <chrono>
#include <memory>

namespace lucivolt {

class DeviceSearch;
class MainView;
class MeasurementView;
class IVLMeasurement;
class IVLPresenter;
class LifeMeasurement;
class LifePresenter;
class ResultsPresenter;

// The application's single top-level window: owns the thread pool on which measurements run,
// the tab container with both tabs, and each tab's engine and presenter. Disables both tabs
// while either measures, hands the instrument list and riser ID to both, keeps its state in the
// per-user settings and guards closing against a running measurement and unsaved data.
//
// The user-interface thread never waits here: the instrument search and the riser lookup run
// on a worker (DeviceSearch), the update check on asynchronous sockets, and a close during a
// measurement lets the event loop run until the engines have switched the output off.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Options {
        // Answers the close guard's questions (and the presenters' dialogs).
        Dialogs* dialogs = nullptr;
        // Whether windowShown() runs the update check and the first instrument search.
        bool checkForUpdates = true;
        bool searchDevices = true;
        // How long the update check waits for the version file.
        std::chrono::milliseconds updateTimeLimit = kUpdateTimeLimit;
    };

    // The smallest window that shows every control (screens down to 1024 x 700).
    static constexpr int kMinimumWidth = 960;
    static constexpr int kMinimumHeight = 600;

    MainWindow();
    explicit MainWindow(const Options& options);
    ~MainWindow() override;

    MainView* getMainView() const { return main_view; }
    IVLPresenter* ivlPresenter() const { return ivl_presenter.get(); }
    LifePresenter* lifePresenter() const { return life_presenter.get(); }
    ResultsPresenter* resultsPresenter() const { return results_presenter.get(); }
    QThreadPool* threadPool() { return &thread_pool; }
    const QString& title() const { return m_title; }

    void initUI();
    void connectSignals();
    QPoint centreWindow() const;
    void writeWindowConfig();
    void readWindowConfig();
    void measurementStarted();
    void measurementFinished();
    // Work that begins once the window is shown and the event loop runs (start-up queues a call
    // to it): the update check and the first instrument search, as the options say. Nothing in
    // it waits.
    void windowShown();
    // Starts an instrument search; both tabs show that it searches until the result is handed
    // to both presenters. A search still under way is superseded and its result dropped.
    void getDeviceAddresses();
    bool searchingDevices() const;
    // Starts a riser lookup; its ID is handed to both tabs. A lookup that fails is a red
    // message in the tab that asked (in both when `asking` is null).
    void getRiserID(const QString& device_address, MeasurementView* asking = nullptr);
    // Offers to continue an interrupted lifetime run (LifePresenter::offerResume); when it is
    // continued, the window shows the Lifetime tab.
    void offerResume();
    // Starts the update check; its notice follows in both tabs.
    void checkForUpdates();
    // Whether a measurement is running: a presenter has started a run whose end it has not yet
    // handled (the engine may have returned while its result is still on its way).
    bool measurementRunning() const;
    // Whether either tab holds data that no file holds.
    bool unsavedData() const;

    // Whether a close was accepted while a measurement ran: the window closes as soon as the
    // engines have ended (the output switched off), showing "Switching the output off..."
    // meanwhile.
    bool closingAfterRun() const { return m_closing; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void devicesFound(const FindDevices::DeviceDict& devices);
    void riserFound(const QString& address, int riser_id);
    void riserFailed(const QString& address, const QString& message);
    void updateChecked(const UpdateOutcome& outcome);

    Dialogs& m_dialogs;
    QThreadPool thread_pool;
    MainView* main_view = nullptr;
    std::unique_ptr<IVLMeasurement> ivl_model;
    std::unique_ptr<IVLPresenter> ivl_presenter;
    std::unique_ptr<LifeMeasurement> life_model;
    std::unique_ptr<LifePresenter> life_presenter;
    std::unique_ptr<ResultsPresenter> results_presenter;
    QString m_title;
    std::chrono::milliseconds m_update_time_limit = kUpdateTimeLimit;
    bool m_check_for_updates = true;
    bool m_search_devices = true;
    // The riser lookup under way and the tabs that asked for it (null: both).
    QString m_riser_address;
    QList<MeasurementView*> m_riser_askers;
    bool m_closing = false;
    // Declared last: destroyed first, so that no result reaches the presenters as they go.
    std::unique_ptr<UpdateCheck> m_update_check;
    std::unique_ptr<DeviceSearch> m_search;
};

} // namespace lucivolt
