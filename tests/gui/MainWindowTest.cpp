#include "LoopbackHttps.h"
#include "PresenterTestSupport.h"
#include "SimProcess.h"

#include "gui/CrashLog.h"
#include "gui/MainWindow.h"
#include "models/IVLMeasurement.h"
#include "presenters/IVLPresenter.h"
#include "presenters/LifePresenter.h"
#include "views/IVLView.h"
#include "views/LifetimePlot.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "views/PlotCurve.h"
#include "views/SettingsView.h"
#include "views/VarnelWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <qcustomplot.h>

using namespace lucivolt;
using namespace testsupport;

namespace {

// The main window with its settings, profiles and crash log in a temporary folder, the
// dialogs answered by the test, and no update check or instrument search unless asked for.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        qputenv("LOCALAPPDATA", root.filePath(QStringLiteral("appdata")).toLocal8Bit());
        qputenv("TMPDIR", root.path().toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("Varnel"));
        QCoreApplication::setApplicationName(QStringLiteral("Lucivolt"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           root.filePath(QStringLiteral("config")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           root.filePath(QStringLiteral("config")));
        QDir(root.path()).mkpath(QStringLiteral("data"));
        data = root.filePath(QStringLiteral("data"));
        // Searches stay on this machine: by default the discovery datagram has no address to
        // go to (the network search then finds nothing), and no pseudo-terminal is offered.
        qputenv("LUCIVOLT_BROADCAST", "none");
        qputenv("LUCIVOLT_SERIAL_PORTS", "");
        setCrashDialogFunction([this](const QString&, const QStringList& lines, const QString&) {
            crashDialogs.append(lines.join(QString()));
        });
    }
    void TearDown() override {
        window.reset();
        setCrashDialogFunction({});
        qunsetenv("LUCIVOLT_BROADCAST");
        qunsetenv("LUCIVOLT_SERIAL_PORTS");
    }
    // The window as start-up makes it; with `updates` its first turn of the event loop starts
    // the update check, and the test waits for its notice.
    void build(bool updates = false, std::chrono::milliseconds updateTimeLimit = kUpdateTimeLimit) {
        MainWindow::Options options;
        options.dialogs = &dialogs;
        options.checkForUpdates = updates;
        options.updateTimeLimit = updateTimeLimit;
        options.searchDevices = false;
        window = std::make_unique<MainWindow>(options);
        if (updates) {
            window->windowShown();
            ASSERT_TRUE(waitUntil([&] {
                return !messageTexts(ivl()->ivl_message).isEmpty() &&
                       !messageTexts(life()->life_message).isEmpty();
            }));
        }
    }
    QList<System*> systems() const { return {ivl()->ivl_system, life()->life_system}; }
    QList<Controls*> controls() const { return {ivl()->ivl_controls, life()->life_controls}; }
    // Both tabs show a search under way.
    bool bothTabsSearching() const {
        for (System* s : systems())
            if (s->address_box->isEnabled() || s->refresh_btn->isEnabled() ||
                s->address_box->count() != 0 || s->address_box->placeholderText() != "Searching...")
                return false;
        for (Controls* c : controls())
            if (c->start_btn->isEnabled())
                return false;
        return true;
    }
    IVLView* ivl() const { return window->getMainView()->ivl_view; }
    LifetimeView* life() const { return window->getMainView()->lifetime_view; }
    bool bothTabsEnabled() const {
        return ivl()->ivl_controls->start_btn->isEnabled() &&
               life()->life_controls->start_btn->isEnabled() && ivl()->ivl_system->isEnabled() &&
               life()->life_system->isEnabled();
    }
    bool bothTabsDisabled() const {
        return !ivl()->ivl_controls->start_btn->isEnabled() &&
               !life()->life_controls->start_btn->isEnabled() && !ivl()->ivl_system->isEnabled() &&
               !life()->life_system->isEnabled();
    }
    void startSimulator() {
        sim = std::make_unique<simtest::SimProcess>(simtest::loopbackAddress(1));
        const FindDevices::DeviceDict devices{{sim->address(), QStringLiteral("Q1234")}};
        window->ivlPresenter()->setDeviceAddresses(devices);
        window->lifePresenter()->setDeviceAddresses(devices);
    }
    // A short I-V sweep of pixel 1, saved into `data` as "Dev" or not saved.
    void configureIvl(bool autoSave) {
        auto* s = ivl()->ivl_save;
        (autoSave ? s->save_on : s->save_off)->setChecked(true);
        s->directory_edit->setText(data);
        s->device_edit->setText(QStringLiteral("Dev"));
        for (int p = 1; p <= ivl()->ivl_device->pixel_boxes.size(); ++p)
            ivl()->ivl_device->pixel_boxes[p - 1]->setChecked(p == 1);
        ivl()->ivl_settings->end_v_box->setValue(0.1);
        ivl()->ivl_system->led_range_box->setCurrentIndex(1);
    }
    // A lifetime run of one pixel, cycles back to back, for `hours`.
    void configureLifetime(double hours) {
        auto* s = life()->life_save;
        s->save_off->setChecked(true);
        for (int p = 1; p <= life()->life_device->pixel_boxes.size(); ++p)
            life()->life_device->pixel_boxes[p - 1]->setChecked(p == 1);
        life()->life_settings->duration_box->setValue(hours);
        life()->life_settings->interval_box->setValue(0.0);
        life()->life_system->led_range_box->setCurrentIndex(1);
    }

    QTemporaryDir root;
    QString data;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<simtest::SimProcess> sim;
    QStringList crashDialogs;
};

TEST_F(MainWindowTest, FirstStartOpensMaximisedOnCharacterisation) {
    build();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(window->getMainView()->currentIndex(), 0);
    EXPECT_EQ(window->windowTitle(), "Varnel Lucivolt 3.0.0.0");
    EXPECT_EQ(window->minimumSize(), QSize(960, 600));
    // Both tabs lay out within that size, so nothing is cut off on a 1024 x 700 screen: the
    // settings column scrolls, the plot shrinks and the controls below it go into rows.
    window->showNormal();
    window->resize(960, 600);
    for (int tab : {0, 1}) {
        window->getMainView()->setCurrentIndex(tab);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QSize needed = window->getMainView()->widget(tab)->minimumSizeHint();
        EXPECT_LE(needed.width(), 960 - 30) << "tab " << tab;
        EXPECT_LE(needed.height(), 600 - 60) << "tab " << tab;
    }
    window->getMainView()->setCurrentIndex(0);
    EXPECT_EQ(window->getMainView()->getTabTitles(),
              (QStringList{"&Characterisation", "&Lifetime"}));
    EXPECT_TRUE(bothTabsEnabled() || !ivl()->ivl_controls->start_btn->isEnabled())
        << "no instrument is listed, so \"Measure\" may be off";
}

TEST_F(MainWindowTest, WindowStateIsWrittenOnCloseAndRestored) {
    build();
    window->showNormal();
    window->setGeometry(QRect(40, 50, 1500, 1000));
    window->getMainView()->setCurrentIndex(1);
    const QRect geometry = window->geometry();
    EXPECT_TRUE(window->close());
    window.reset();
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("MainWindow"));
        EXPECT_FALSE(settings.value(QStringLiteral("maximised")).toBool());
        EXPECT_EQ(settings.value(QStringLiteral("active_tab")).toInt(), 1);
        EXPECT_EQ(settings.value(QStringLiteral("geometry")).toRect(), geometry);
    }
    build();
    EXPECT_FALSE(window->isMaximized());
    EXPECT_EQ(window->geometry(), geometry);
    EXPECT_EQ(window->getMainView()->currentIndex(), 1);
}

TEST_F(MainWindowTest, UnsavedDataQuestionAndItsAnswers) {
    build();
    startSimulator();
    configureIvl(false);
    window->ivlPresenter()->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return !window->measurementRunning() && bothTabsEnabled(); }));
    EXPECT_EQ(window->getMainView()->getTabTitles()[0], "&Characterisation*");

    dialogs.answers = {false};
    EXPECT_FALSE(window->close());
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0].title, "Unsaved Data");
    EXPECT_EQ(dialogs.questions[0].text, "There is unsaved data, close anyway?");
    EXPECT_FALSE(QSettings().contains(QStringLiteral("MainWindow/maximised")))
        << "No writes no window state";

    // Saved, there is nothing to ask.
    window->ivlPresenter()->saveData();
    ASSERT_TRUE(waitUntil([&] { return !window->ivlPresenter()->savePending(); }));
    EXPECT_EQ(window->getMainView()->getTabTitles()[0], "&Characterisation");
    EXPECT_TRUE(window->close());
    EXPECT_EQ(dialogs.questions.size(), 1);
    EXPECT_TRUE(QSettings().contains(QStringLiteral("MainWindow/maximised")));
}

// The data of a lifetime run made without saving during the measurement are kept and asked
// about as well.
TEST_F(MainWindowTest, LifetimeDataNotYetSavedAreAskedAbout) {
    build();
    startSimulator();
    configureLifetime(0.01);
    window->lifePresenter()->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return life()->life_plot->left_curves[0]->dataCount() > 0; }));
    window->lifePresenter()->stopMeasurement();
    ASSERT_TRUE(waitUntil([&] { return !window->measurementRunning(); }));
    EXPECT_EQ(window->getMainView()->getTabTitles()[1], "&Lifetime*");
    dialogs.answers = {true};
    EXPECT_TRUE(window->close());
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0].text, "There is unsaved data, close anyway?");
}

// Between the engine's return and the delivery of its result a run is still running: closing
// then asks, and the result is still saved once it arrives.
TEST_F(MainWindowTest, ClosingWhileTheResultIsOnItsWayAsks) {
    build();
    startSimulator();
    configureIvl(true);
    window->ivlPresenter()->startMeasurement();
    window->threadPool()->waitForDone(); // the engine has returned; nothing delivered yet
    dialogs.answers = {false};
    EXPECT_FALSE(window->close());
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0].text, "Measurement is still running, close anyway?");
    ASSERT_TRUE(waitUntil([&] { return !window->measurementRunning(); }));
    EXPECT_EQ(QDir(data).entryList({QStringLiteral("*.csv")}, QDir::Files),
              QStringList{"Dev Pixel 1.csv"});
    EXPECT_TRUE(window->close());
}

TEST_F(MainWindowTest, RunningMeasurementIsTheOnlyQuestionAndYesStopsIt) {
    build();
    startSimulator();
    // Unsaved I-V data and a running lifetime run: only the running run is asked about.
    configureIvl(false);
    window->ivlPresenter()->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return !window->measurementRunning(); }));
    ASSERT_TRUE(window->unsavedData());
    configureLifetime(1.0);
    window->lifePresenter()->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return window->measurementRunning(); }));
    EXPECT_TRUE(bothTabsDisabled());

    dialogs.answers = {false};
    EXPECT_FALSE(window->close());
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0].title, "Close?");
    EXPECT_EQ(dialogs.questions[0].text, "Measurement is still running, close anyway?");
    EXPECT_TRUE(window->measurementRunning()) << "No leaves the measurement running";
    EXPECT_FALSE(QSettings().contains(QStringLiteral("MainWindow/maximised")));

    // Yes: the window stays until the engine has switched the output off, and says so; the
    // event loop runs meanwhile.
    dialogs.answers = {true};
    EXPECT_FALSE(window->close());
    EXPECT_EQ(dialogs.questions.size(), 2);
    EXPECT_TRUE(window->closingAfterRun());
    EXPECT_TRUE(QSettings().contains(QStringLiteral("MainWindow/maximised")));
    auto* progress = window->findChild<QProgressDialog*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->labelText(), "Switching the output off...");
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_FALSE(window->measurementRunning());
    EXPECT_EQ(dialogs.questions.size(), 2) << "the unsaved I-V data are not asked about again";
    // The engine switched the output off on its way out.
    const QStringList commands = sim->commands();
    ASSERT_FALSE(commands.isEmpty());
    EXPECT_TRUE(commands.contains(QStringLiteral("smu1 set enabled False")));
}

// The instrument is gone when the window is closed during a run: the switch-off tries again
// for its window, and the closing dialog offers to close without waiting for it.
TEST_F(MainWindowTest, ClosingWhileTheSwitchOffTriesAgainOffersToCloseWithoutIt) {
    build();
    startSimulator();
    configureLifetime(1.0);
    window->lifePresenter()->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return life()->life_plot->left_curves[0]->dataCount() > 0; }));
    sim.reset(); // the instrument goes away
    dialogs.answers = {true};
    EXPECT_FALSE(window->close());
    auto* progress = window->findChild<QProgressDialog*>();
    ASSERT_NE(progress, nullptr);
    auto* give_up = progress->findChild<QPushButton*>();
    ASSERT_NE(give_up, nullptr);
    EXPECT_EQ(give_up->text(), "Close without switching off");
    // The switch-off says that it tries again; the window stays meanwhile.
    ASSERT_TRUE(waitUntil([&] {
        return life()->life_message->toPlainText().contains(
            "The instrument does not confirm the switch-off");
    }));
    EXPECT_TRUE(window->isVisible());
    give_up->click();
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(life()->life_message->toPlainText().contains("the output may still be on."));
}

TEST_F(MainWindowTest, BothTabsAreDisabledWhileEitherTabMeasures) {
    build();
    startSimulator();
    configureLifetime(0.01);
    // Lifetime tab, stopped after its first cycle.
    window->lifePresenter()->startMeasurement();
    EXPECT_TRUE(bothTabsDisabled());
    // Only the measuring tab's "Abort" looks active.
    EXPECT_TRUE(life()->life_controls->stop_btn->isEnabled());
    EXPECT_FALSE(ivl()->ivl_controls->stop_btn->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return life()->life_plot->left_curves[0]->dataCount() > 0; }));
    EXPECT_TRUE(bothTabsDisabled());
    window->lifePresenter()->stopMeasurement();
    ASSERT_TRUE(waitUntil([&] { return !window->measurementRunning() && bothTabsEnabled(); }));
    EXPECT_FALSE(life()->life_controls->stop_btn->isEnabled());

    // I-V tab: a short sweep of one pixel.
    ivl()->ivl_save->save_off->setChecked(true);
    for (int p = 1; p <= ivl()->ivl_device->pixel_boxes.size(); ++p)
        ivl()->ivl_device->pixel_boxes[p - 1]->setChecked(p == 1);
    ivl()->ivl_settings->end_v_box->setValue(0.1);
    ivl()->ivl_system->led_range_box->setCurrentIndex(1);
    window->ivlPresenter()->startMeasurement();
    EXPECT_TRUE(bothTabsDisabled());
    ASSERT_TRUE(waitUntil([&] { return !window->measurementRunning() && bothTabsEnabled(); }));
    EXPECT_EQ(messageTexts(ivl()->ivl_message).last(), "Measurement finished");
}

TEST_F(MainWindowTest, ARiserLookupThatCannotReachTheInstrumentIsARedMessage) {
    build();
    // An instrument listed at an address where nothing answers (unplugged between the search
    // and the lookup): refilling the address box asks for its riser ID.
    const QString nowhere = simtest::loopbackAddress(15);
    const int lifeLines = messageLines(life()->life_message).size();
    const int ivlLinesBefore = messageLines(ivl()->ivl_message).size();
    window->ivlPresenter()->setDeviceAddresses({{nowhere, QStringLiteral("Q1")}});
    ASSERT_TRUE(
        waitUntil([&] { return messageLines(ivl()->ivl_message).size() > ivlLinesBefore; }));
    EXPECT_TRUE(crashDialogs.isEmpty());
    EXPECT_TRUE(readAll(crashLogPath()).isEmpty());
    const Line expected{"Could not read the device holder of " + nowhere +
                            ": Could not connect to " + nowhere + ":8888: Connection refused",
                        kRed};
    // Once, in the tab that asked.
    const QList<Line> ivlLines = messageLines(ivl()->ivl_message);
    EXPECT_EQ(std::count(ivlLines.begin(), ivlLines.end(), expected), 1);
    EXPECT_EQ(ivlLines.last(), expected);
    EXPECT_EQ(messageLines(life()->life_message).size(), lifeLines);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(bothTabsEnabled());
}

// A search against a slow instrument runs while the event loop goes on: both tabs show that
// they are searching, and the instrument found fills both address boxes when it is done.
TEST_F(MainWindowTest, SearchLeavesTheEventLoopRunningAndFillsBothTabs) {
    build();
    sim = std::make_unique<simtest::SimProcess>(simtest::loopbackAddress(2),
                                                QStringList{"--udp", "--delay-ms", "300"});
    qputenv("LUCIVOLT_BROADCAST", "127.255.255.255");
    QTimer ticker;
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    int ticksAtResult = -1;
    QObject::connect(ivl()->ivl_system, &System::address_changed, [&] { ticksAtResult = ticks; });

    window->getDeviceAddresses();
    EXPECT_TRUE(window->searchingDevices());
    EXPECT_TRUE(bothTabsSearching());
    ASSERT_TRUE(waitUntil([&] { return !window->searchingDevices(); }));
    EXPECT_GT(ticksAtResult, 0) << "the timer fired while the search ran";
    for (System* s : systems()) {
        const int found = s->address_box->findText(sim->address());
        EXPECT_GE(found, 0);
        // The entry shows the board number read during the search, and the address.
        EXPECT_TRUE(s->address_box->shownText(found).contains(
            QRegularExpression(QStringLiteral("^Q410 #\\d+ \\(%1\\)$")
                                   .arg(QRegularExpression::escape(sim->address())))))
            << s->address_box->shownText(found).toStdString();
        EXPECT_TRUE(s->address_box->isEnabled());
        EXPECT_TRUE(s->refresh_btn->isEnabled());
    }
    EXPECT_TRUE(bothTabsEnabled());
    EXPECT_TRUE(sim->commands().contains(QStringLiteral("product id")));
}

// One instrument, one truth: choosing an instrument on one tab chooses it on the other, so a
// run never drives another instrument than the one chosen a moment ago.
TEST_F(MainWindowTest, ChoosingAnInstrumentOnOneTabChoosesItOnBoth) {
    build();
    const FindDevices::DeviceDict devices{{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("Q77")},
                                          {QStringLiteral("127.0.0.57"), QStringLiteral("Q1234")}};
    window->ivlPresenter()->setDeviceAddresses(devices);
    window->lifePresenter()->setDeviceAddresses(devices);
    EXPECT_EQ(ivl()->ivl_system->address_box->shownText(0), "Q410 #77 (/dev/ttyUSB0)");
    EXPECT_EQ(ivl()->ivl_system->address_box->shownText(1), "Q410 #1234 (127.0.0.57)");
    for (auto [chooser, other] : {std::pair{ivl()->ivl_system, life()->life_system},
                                  std::pair{life()->life_system, ivl()->ivl_system}}) {
        const int now = chooser->address_box->currentIndex();
        chooser->address_box->setCurrentIndex(1 - now); // as the user does
        EXPECT_EQ(other->address_box->currentIndex(), 1 - now);
        const QString address = chooser->address_box->currentText();
        EXPECT_EQ(ivl()->getSettings().toText("SYSTEM", "address"), address);
        EXPECT_EQ(life()->getSettings().toText("SYSTEM", "address"), address);
    }
}

// A search that finds nothing says so in both tabs, and how to search again.
TEST_F(MainWindowTest, NoInstrumentFoundSaysHowToSearchAgain) {
    build();
    window->getDeviceAddresses();
    ASSERT_TRUE(waitUntil([&] { return !window->searchingDevices(); }));
    const QString expected =
        QStringLiteral("No instrument found. Connect the instrument and switch it on, then click "
                       "the refresh button beside \"System Address\" to search again.");
    EXPECT_EQ(messageTexts(ivl()->ivl_message).last(), expected);
    EXPECT_EQ(messageTexts(life()->life_message).last(), expected);
    for (System* s : systems()) {
        EXPECT_EQ(s->address_box->placeholderText(), "No instrument");
        EXPECT_TRUE(s->refresh_btn->isEnabled());
    }
    for (Controls* c : controls())
        EXPECT_FALSE(c->start_btn->isEnabled());
}

// The refresh button of either tab, clicked, starts a search.
TEST_F(MainWindowTest, RefreshButtonOfEitherTabSearches) {
    build();
    for (int tab = 0; tab < 2; ++tab) {
        window->getMainView()->setCurrentIndex(tab);
        System* s = systems()[tab];
        ASSERT_TRUE(waitUntil([&] { return s->refresh_btn->isVisible(); }));
        QTest::mouseClick(s->refresh_btn, Qt::LeftButton);
        EXPECT_TRUE(window->searchingDevices()) << "tab " << tab;
        EXPECT_TRUE(bothTabsSearching()) << "tab " << tab;
        ASSERT_TRUE(waitUntil([&] { return !window->searchingDevices(); }));
    }
}

// Closing while a search waits on an instrument that has stopped answering closes the window
// at once; the search is dropped.
TEST_F(MainWindowTest, ClosingDuringASearchReturns) {
    build();
    sim = std::make_unique<simtest::SimProcess>(simtest::loopbackAddress(3),
                                                QStringList{"--udp", "--silent-after", "0"});
    qputenv("LUCIVOLT_BROADCAST", "127.255.255.255");
    window->getDeviceAddresses();
    ASSERT_TRUE(sim->waitForCommands(2, 30000));
    EXPECT_TRUE(window->close());
    window.reset();
    EXPECT_TRUE(crashDialogs.isEmpty());
}

TEST_F(MainWindowTest, UpdateNoticeInBothTabsFromTheVersionFile) {
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    LoopbackHttps server("200 OK", utf16Body(QStringLiteral("3.1.0-rc1")));
    ASSERT_TRUE(server.listening());
    qputenv("LUCIVOLT_UPDATE_URL", server.url().toString().toLatin1());
    const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
    QSslConfiguration::setDefaultConfiguration(trustingTestCertificate());
    build(true);
    QSslConfiguration::setDefaultConfiguration(previous);
    qunsetenv("LUCIVOLT_UPDATE_URL");
    const QString notice =
        QStringLiteral("Version 3.1.0rc1 available, click to visit the downloads page");
    EXPECT_EQ(messageTexts(ivl()->ivl_message).first(), notice);
    EXPECT_EQ(messageTexts(life()->life_message).first(), notice);
    EXPECT_TRUE(ivl()->ivl_message->toHtml().contains(QStringLiteral("href=\"https://")));
}

// Being offline is normal: one plain line, nothing in red.
TEST_F(MainWindowTest, UnreachableVersionFileSaysOfflineInOnePlainLine) {
    QTcpServer closed; // a port that was free a moment ago
    ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("LUCIVOLT_UPDATE_URL",
            QStringLiteral("https://127.0.0.1:%1/version.txt").arg(port).toLatin1());
    build(true);
    qunsetenv("LUCIVOLT_UPDATE_URL");
    const QString offline = QStringLiteral("Update check not possible (offline)");
    EXPECT_EQ(messageTexts(ivl()->ivl_message).first(), offline);
    EXPECT_EQ(messageTexts(life()->life_message).first(), offline);
    for (const Line& l : messageLines(ivl()->ivl_message))
        EXPECT_EQ(l.colour, kBlack) << l.text.toStdString();
    // Once per start, however often the check reports it.
    window->getMainView()->updateOffline();
    EXPECT_EQ(messageTexts(ivl()->ivl_message).count(offline), 1);
}

// A version file server that accepts the connection and never answers: start-up gives up once
// the update check's time limit has passed (here a short one), closes the connection and says
// that no check was possible.
TEST_F(MainWindowTest, SilentVersionServerIsGivenUpAfterTheTimeLimit) {
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    qputenv("LUCIVOLT_UPDATE_URL", silent.url().toString().toLatin1());
    build(true, std::chrono::milliseconds(300));
    qunsetenv("LUCIVOLT_UPDATE_URL");
    EXPECT_EQ(messageTexts(ivl()->ivl_message).first(), "Update check not possible (offline)");
    EXPECT_EQ(messageTexts(life()->life_message).first(), "Update check not possible (offline)");
    // The server saw the connection made and then dropped by the client.
    ASSERT_TRUE(waitUntil([&] { return silent.closed; }));
    EXPECT_TRUE(silent.accepted);
}

} // namespace
