#pragma once

#include "gui/UpdateCheck.h"
#include "presenters/Dialogs.h"

#include <QMainWindow>
#include <QPoint>
#include <QThreadPool>
#include <QUrl>
#include <chrono>
#include <memory>

namespace lucivolt {

class MainView;
class MeasurementView;
class IVLMeasurement;
class IVLPresenter;
class LifeMeasurement;
class LifePresenter;

// The application's single top-level window: owns the thread pool on which measurements run,
// the tab container with both tabs, and each tab's engine and presenter. Disables both tabs
// while either measures, hands the instrument list and riser ID to both, keeps its state in the
// per-user settings and guards closing against a running measurement and unsaved data.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Options {
        // Answers the close guard's questions (and the presenters' dialogs).
        Dialogs* dialogs = nullptr;
        // Whether construction runs the update check and the first instrument search.
        bool checkForUpdates = true;
        bool searchDevices = true;
        // How long the update check waits for the version file.
        std::chrono::milliseconds updateTimeLimit = kUpdateTimeLimit;
    };

    MainWindow();
    explicit MainWindow(const Options& options);
    ~MainWindow() override;

    MainView* getMainView() const { return main_view; }
    IVLPresenter* ivlPresenter() const { return ivl_presenter.get(); }
    LifePresenter* lifePresenter() const { return life_presenter.get(); }
    QThreadPool* threadPool() { return &thread_pool; }
    const QString& title() const { return m_title; }

    void initUI();
    void connectSignals();
    QPoint centreWindow() const;
    void writeWindowConfig();
    void readWindowConfig();
    void measurementStarted();
    void measurementFinished();
    void getDeviceAddresses();
    // Looks up the riser ID and hands it to both tabs. A lookup that fails is a red message in
    // the tab that asked (in both when `asking` is null).
    void getRiserID(const QString& device_address, MeasurementView* asking = nullptr);
    void checkForUpdates();
    // Whether a measurement is running: a presenter has started a run whose end it has not yet
    // handled (the engine may have returned while its result is still on its way).
    bool measurementRunning() const;
    // Whether either tab holds data that no file holds.
    bool unsavedData() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Dialogs& m_dialogs;
    QThreadPool thread_pool;
    MainView* main_view = nullptr;
    std::unique_ptr<IVLMeasurement> ivl_model;
    std::unique_ptr<IVLPresenter> ivl_presenter;
    std::unique_ptr<LifeMeasurement> life_model;
    std::unique_ptr<LifePresenter> life_presenter;
    QString m_title;
    std::chrono::milliseconds m_update_time_limit = kUpdateTimeLimit;
};

} // namespace lucivolt
