#include "gui/MainWindow.h"

#include "board/FindDevices.h"
#include "core/Errors.h"
#include "gui/CrashLog.h"
#include "gui/Defaults.h"
#include "gui/UpdateCheck.h"
#include "gui/Version.h"
#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"
#include "presenters/IVLPresenter.h"
#include "presenters/LifePresenter.h"
#include "views/IVLView.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QSettings>

namespace lucivolt {

MainWindow::MainWindow() : MainWindow(Options{}) {}

MainWindow::MainWindow(const Options& options)
    : m_dialogs(options.dialogs ? *options.dialogs : widgetDialogs()),
      m_update_time_limit(options.updateTimeLimit) {
    m_title = QStringLiteral("Varnel Lucivolt ") + versionText();
    // 1. the thread pool is a member, made with the window: Qt's default thread count.
    // 2. the tab container with both tabs (it sets the plot defaults first).
    main_view = new MainView(this);
    // 3, 4. engines and presenters; each presenter lists its profiles and loads "Last Used".
    ivl_model = std::make_unique<IVLMeasurement>();
    ivl_presenter = std::make_unique<IVLPresenter>(main_view->ivl_view, ivl_model.get(),
                                                   &thread_pool, m_dialogs);
    life_model = std::make_unique<LifeMeasurement>();
    life_presenter = std::make_unique<LifePresenter>(main_view->lifetime_view, life_model.get(),
                                                     &thread_pool, m_dialogs);
    connectSignals();
    if (options.checkForUpdates)
        checkForUpdates();
    initUI();
    if (options.searchDevices)
        getDeviceAddresses();
}

MainWindow::~MainWindow() {
    // No run may outlive the engines and presenters it reports to.
    ivl_model->setStop();
    life_model->setStop();
    thread_pool.waitForDone();
}

void MainWindow::initUI() {
    setWindowTitle(m_title);
    setWindowIcon(QIcon(QStringLiteral(":/varnel-icon")));
    setCentralWidget(main_view);
    setMinimumSize(1440, 960);
    readWindowConfig();
}

void MainWindow::connectSignals() {
    IVLPresenter* ivl = ivl_presenter.get();
    LifePresenter* life = life_presenter.get();
    connect(ivl, &IVLPresenter::start_signal, this, &MainWindow::measurementStarted);
    connect(ivl, &IVLPresenter::finish_signal, this, &MainWindow::measurementFinished);
    connect(ivl, &IVLPresenter::unsaved_signal, main_view, &MainView::setIVLUnsaved);
    connect(ivl, &IVLPresenter::saved_signal, main_view, &MainView::setIVLSaved);
    connect(ivl, &IVLPresenter::refresh_signal, this, &MainWindow::getDeviceAddresses);
    connect(ivl, &IVLPresenter::riser_signal, this,
            [this](const QString& address) { getRiserID(address, main_view->ivl_view); });
    connect(life, &LifePresenter::start_signal, this, &MainWindow::measurementStarted);
    connect(life, &LifePresenter::finish_signal, this, &MainWindow::measurementFinished);
    connect(life, &LifePresenter::unsaved_signal, main_view, &MainView::setLifetimeUnsaved);
    connect(life, &LifePresenter::saved_signal, main_view, &MainView::setLifetimeSaved);
    connect(life, &LifePresenter::refresh_signal, this, &MainWindow::getDeviceAddresses);
    connect(life, &LifePresenter::riser_signal, this,
            [this](const QString& address) { getRiserID(address, main_view->lifetime_view); });
}

QPoint MainWindow::centreWindow() const {
    const QSize hint = sizeHint();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 960);
    // Integer halves, the fractions cut off; the screen's own offset is not added.
    const int x = static_cast<int>(available.width() / 2.0 - hint.width() / 2.0);
    const int y = static_cast<int>(available.height() / 2.0 - hint.height() / 2.0);
    return {x, y};
}

void MainWindow::writeWindowConfig() {
    QSettings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    settings.setValue(QStringLiteral("maximised"), isMaximized());
    settings.setValue(QStringLiteral("pos"), pos());
    settings.setValue(QStringLiteral("geometry"), geometry());
    settings.setValue(QStringLiteral("active_tab"), main_view->currentIndex());
    settings.endGroup();
    settings.sync();
}

void MainWindow::readWindowConfig() {
    QSettings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    const int tab = settings.value(QStringLiteral("active_tab"), 0).toInt();
    main_view->setCurrentIndex(tab);
    if (!settings.contains(QStringLiteral("maximised")) ||
        settings.value(QStringLiteral("maximised")).toBool()) {
        showMaximized();
    } else {
        move(settings.value(QStringLiteral("pos"), centreWindow()).toPoint());
        if (settings.contains(QStringLiteral("geometry")))
            setGeometry(settings.value(QStringLiteral("geometry")).toRect());
        showNormal();
    }
    main_view->setCurrentIndex(settings.value(QStringLiteral("active_tab"), 0).toInt());
    settings.endGroup();
}

void MainWindow::measurementStarted() {
    ivl_presenter->setEnabled(false);
    life_presenter->setEnabled(false);
}

void MainWindow::measurementFinished() {
    ivl_presenter->setEnabled(true);
    life_presenter->setEnabled(true);
}

void MainWindow::getDeviceAddresses() {
    const FindDevices::DeviceDict devices = FindDevices::findDevices();
    ivl_presenter->setDeviceAddresses(devices);
    life_presenter->setDeviceAddresses(devices);
}

void MainWindow::getRiserID(const QString& device_address, MeasurementView* asking) {
    int riser = 0;
    try {
        riser = FindDevices::getSmartRiserID(device_address);
    } catch (const Failure& e) {
        // The instrument went away between the search and the lookup, or its link fails: a
        // message in the tab that asked (both when none did); the pixel choice stays as it was.
        const QString text = QStringLiteral("Could not read the device holder of %1: %2")
                                 .arg(device_address, e.message())
                                 .toHtmlEscaped();
        for (MeasurementView* view : {static_cast<MeasurementView*>(main_view->ivl_view),
                                      static_cast<MeasurementView*>(main_view->lifetime_view)})
            if (!asking || view == asking)
                view->printError(text);
        return;
    } catch (...) {
        // Anything else is a fault of the program: logged and shown by the unhandled-failure
        // handler; the window stays open, also during start-up.
        reportUnhandledFailure(
            std::current_exception(),
            {QStringLiteral("MainWindow::getRiserID(\"%1\")").arg(device_address),
             QStringLiteral("FindDevices::getSmartRiserID")});
        return;
    }
    ivl_presenter->setRiserID(riser);
    life_presenter->setRiserID(riser);
}

void MainWindow::checkForUpdates() {
    const UpdateOutcome outcome =
        lucivolt::checkForUpdates(Defaults::remoteUpdateUrl(),
                                  QSslConfiguration::defaultConfiguration(), m_update_time_limit);
    switch (outcome.kind) {
    case UpdateOutcome::Kind::Update:
        main_view->updateAvailable(outcome.version, QString::fromLatin1(Defaults::DOWNLOAD_PAGE));
        break;
    case UpdateOutcome::Kind::Error:
        main_view->updateError();
        break;
    case UpdateOutcome::Kind::Nothing:
        break;
    }
}

bool MainWindow::measurementRunning() const {
    return ivl_presenter->getStatus() || life_presenter->getStatus();
}

bool MainWindow::unsavedData() const {
    return ivl_presenter->hasUnsavedData() || life_presenter->hasUnsavedData();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    const bool unsaved = unsavedData();

    bool ask = false;
    bool yes = false;
    if (measurementRunning()) {
        ask = true;
        yes = m_dialogs.askYesNo(this, QStringLiteral("Close?"),
                                 QStringLiteral("Measurement is still running, close anyway?"));
    } else if (unsaved) {
        ask = true;
        yes = m_dialogs.askYesNo(this, QStringLiteral("Unsaved Data"),
                                 QStringLiteral("There is unsaved data, close anyway?"));
    }
    if (!ask) {
        writeWindowConfig();
        event->accept();
        return;
    }
    if (!yes) {
        event->ignore();
        return;
    }
    writeWindowConfig();
    ivl_presenter->stopMeasurement();
    life_presenter->stopMeasurement();
    thread_pool.waitForDone();
    // Deliver what the runs sent before they ended, so that every lifetime point they measured
    // is appended to its file before the window goes.
    QCoreApplication::sendPostedEvents();
    event->accept();
}

} // namespace lucivolt
