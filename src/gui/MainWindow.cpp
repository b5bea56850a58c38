#include "gui/MainWindow.h"

#include "board/FindDevices.h"
#include "gui/Defaults.h"
#include "gui/DeviceSearch.h"
#include "gui/UpdateCheck.h"
#include "gui/Version.h"
#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"
#include "presenters/IVLPresenter.h"
#include "presenters/LifePresenter.h"
#include "presenters/ResultsPresenter.h"
#include "views/IVLView.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QProgressDialog>
#include <QScreen>
#include <QSettings>
#include <memory>
#include <utility>

namespace lucivolt {

MainWindow::MainWindow() : MainWindow(Options{}) {}

MainWindow::MainWindow(const Options& options)
    : m_dialogs(options.dialogs ? *options.dialogs : widgetDialogs()),
      m_update_time_limit(options.updateTimeLimit), m_check_for_updates(options.checkForUpdates),
      m_search_devices(options.searchDevices), m_update_check(std::make_unique<UpdateCheck>()),
      m_search(std::make_unique<DeviceSearch>()) {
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
    // The saved runs: never disabled by a measurement, so a run can be watched as it grows.
    results_presenter = std::make_unique<ResultsPresenter>(main_view->results_view);
    connectSignals();
    connect(m_search.get(), &DeviceSearch::found, this, &MainWindow::devicesFound);
    connect(m_search.get(), &DeviceSearch::riserFound, this, &MainWindow::riserFound);
    connect(m_search.get(), &DeviceSearch::riserFailed, this, &MainWindow::riserFailed);
    connect(m_update_check.get(), &UpdateCheck::finished, this, &MainWindow::updateChecked);
    // The update check and the first search follow in windowShown(), once the event loop runs.
    initUI();
}

MainWindow::~MainWindow() {
    // Nothing that still runs may report to the objects that go now.
    m_search.reset();
    m_update_check.reset();
    // No run may outlive the engines and presenters it reports to.
    ivl_model->setStop();
    life_model->setStop();
    thread_pool.waitForDone();
}

void MainWindow::initUI() {
    setWindowTitle(m_title);
    setWindowIcon(QIcon(QStringLiteral(":/varnel-icon")));
    setCentralWidget(main_view);
    // Usable on a laptop screen: the settings column scrolls and the plot shrinks.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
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
    // One instrument for both tabs: a choice on one tab is the choice on the other.
    connect(ivl, &IVLPresenter::riser_signal, this, [this](const QString& address) {
        main_view->lifetime_view->chooseAddress(address);
        getRiserID(address, main_view->ivl_view);
    });
    connect(life, &LifePresenter::start_signal, this, &MainWindow::measurementStarted);
    connect(life, &LifePresenter::finish_signal, this, &MainWindow::measurementFinished);
    connect(life, &LifePresenter::unsaved_signal, main_view, &MainView::setLifetimeUnsaved);
    connect(life, &LifePresenter::saved_signal, main_view, &MainView::setLifetimeSaved);
    connect(life, &LifePresenter::refresh_signal, this, &MainWindow::getDeviceAddresses);
    connect(life, &LifePresenter::riser_signal, this, [this](const QString& address) {
        main_view->ivl_view->chooseAddress(address);
        getRiserID(address, main_view->lifetime_view);
    });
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
    // Queued: the presenter handles the rest of the run's end (saving its data) first.
    if (m_closing)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::windowShown() {
    if (m_check_for_updates)
        checkForUpdates();
    if (m_search_devices)
        getDeviceAddresses();
}

void MainWindow::getDeviceAddresses() {
    ivl_presenter->showSearching();
    life_presenter->showSearching();
    m_search->search();
}

bool MainWindow::searchingDevices() const {
    return m_search->searching();
}

void MainWindow::devicesFound(const FindDevices::DeviceDict& devices) {
    ivl_presenter->setDeviceAddresses(devices);
    life_presenter->setDeviceAddresses(devices);
}

void MainWindow::getRiserID(const QString& device_address, MeasurementView* asking) {
    if (device_address != m_riser_address) {
        m_riser_address = device_address;
        m_riser_askers.clear();
    }
    if (!m_riser_askers.contains(asking))
        m_riser_askers.append(asking);
    m_search->lookUpRiser(device_address);
}

void MainWindow::riserFound(const QString& address, int riser_id) {
    if (address != m_riser_address)
        return;
    m_riser_address.clear();
    m_riser_askers.clear();
    ivl_presenter->setRiserID(riser_id);
    life_presenter->setRiserID(riser_id);
}

void MainWindow::riserFailed(const QString& address, const QString& message) {
    if (address != m_riser_address)
        return;
    // The instrument went away between the search and the lookup, or its link fails: a
    // message in the tabs that asked (both when one asked on behalf of both); the pixel choice
    // stays as it was.
    const QString text =
        QStringLiteral("Could not read the device holder of %1: %2").arg(address, message);
    const QList<MeasurementView*> askers = std::exchange(m_riser_askers, {});
    m_riser_address.clear();
    for (MeasurementView* view : {static_cast<MeasurementView*>(main_view->ivl_view),
                                  static_cast<MeasurementView*>(main_view->lifetime_view)})
        if (askers.contains(nullptr) || askers.contains(view))
            view->printError(text.toHtmlEscaped());
}

void MainWindow::offerResume() {
    // The offer comes once the run records are read; a run it starts shows the Lifetime tab.
    auto shown = std::make_shared<QMetaObject::Connection>();
    auto over = std::make_shared<QMetaObject::Connection>();
    *shown = connect(life_presenter.get(), &LifePresenter::start_signal, main_view,
                     [this] { main_view->setCurrentWidget(main_view->lifetime_view); });
    *over = connect(life_presenter.get(), &LifePresenter::resumeOffered, this, [shown, over] {
        disconnect(*shown);
        disconnect(*over);
    });
    life_presenter->offerResume();
}

void MainWindow::checkForUpdates() {
    m_update_check->start(Defaults::remoteUpdateUrl(), m_update_time_limit,
                          QSslConfiguration::defaultConfiguration());
}

void MainWindow::updateChecked(const UpdateOutcome& outcome) {
    switch (outcome.kind) {
    case UpdateOutcome::Kind::Update:
        main_view->updateAvailable(outcome.version, QString::fromLatin1(Defaults::DOWNLOAD_PAGE));
        break;
    case UpdateOutcome::Kind::Error:
        main_view->updateError();
        break;
    case UpdateOutcome::Kind::Offline:
        main_view->updateOffline();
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
    if (m_closing) {
        // Closing was accepted during a run: the window goes once the runs have ended.
        if (measurementRunning()) {
            event->ignore();
            return;
        }
        m_search->cancel();
        event->accept();
        return;
    }
    const bool unsaved = unsavedData();

    bool ask = false;
    bool yes = false;
    const bool running = measurementRunning();
    if (running) {
        ask = true;
        yes = m_dialogs.askYesNo(this, QStringLiteral("Close?"),
                                 QStringLiteral("Measurement is still running, close anyway?"));
    } else if (unsaved) {
        ask = true;
        yes = m_dialogs.askYesNo(this, QStringLiteral("Unsaved Data"),
                                 QStringLiteral("There is unsaved data, close anyway?"));
    }
    if (ask && !yes) {
        event->ignore();
        return;
    }
    writeWindowConfig();
    if (!running) {
        m_search->cancel();
        event->accept();
        return;
    }
    // The engines switch the instrument's output off as they stop, which takes a few exchanges
    // (longer when the instrument has stopped answering). The event loop runs meanwhile: the
    // window stays responsive, shows what it waits for, and takes in every point the runs still
    // send, so that each lifetime point measured is appended to its file before it goes.
    m_closing = true;
    ivl_presenter->stopMeasurement();
    life_presenter->stopMeasurement();
    // While an instrument that stopped answering is tried again (for up to the switch-off
    // window), the user may give up: the window then closes as soon as the engines return,
    // leaving the output as it is.
    auto* progress = new QProgressDialog(QStringLiteral("Switching the output off..."),
                                         QStringLiteral("Close without switching off"), 0, 0, this);
    connect(progress, &QProgressDialog::canceled, this, [this] {
        ivl_model->rules().giveUpSwitchOff();
        life_model->rules().giveUpSwitchOff();
    });
    progress->setObjectName(QStringLiteral("closing_progress"));
    progress->setWindowTitle(m_title);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->show();
    event->ignore();
}

} // namespace lucivolt
