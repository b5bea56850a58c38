// The whole application offscreen against the simulated instrument: start-up with the update
// check and the instrument search, then an I-V run and a lifetime run with their files.
#include "PresenterTestSupport.h"
#include "SimProcess.h"

#include "gui/MainWindow.h"
#include "presenters/IVLPresenter.h"
#include "presenters/LifePresenter.h"
#include "views/IVLPlot.h"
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
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcustomplot.h>

using namespace lucivolt;
using namespace testsupport;

namespace {

// Each test gets a fresh fixture, so profile, configuration, data folder, simulator and window
// start anew. SetUp points the environment at the temporary folder and the simulator before it
// builds the window, then waits for start-up to settle. The tests fill in the views' widgets,
// click the buttons and wait on what the window shows or signals. Afterwards they read the saved
// files back and compare them with the plotted curves, which for the sweep are checked against the
// presenter's result as well.
class AppEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        qputenv("LOCALAPPDATA", root.filePath(QStringLiteral("appdata")).toLocal8Bit());
        qputenv("TMPDIR", root.path().toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("Varnel"));
        QCoreApplication::setApplicationName(QStringLiteral("Lucivolt"));
        // QSettings resolves its file from this path and the two names above, so all three have to
        // be set before the window can create a settings object.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           root.filePath(QStringLiteral("config")));
        QDir(root.path()).mkpath(QStringLiteral("data"));
        data = root.filePath(QStringLiteral("data"));

        // The simulator has to run first, because its pty path goes into the serial port list
        // below.
        sim = std::make_unique<simtest::SimProcess>(simtest::loopbackAddress(1),
                                                    QStringList{QStringLiteral("--udp")});
        // This is the broadcast address of the loopback network, so the search stays on this
        // machine.
        qputenv("LUCIVOLT_BROADCAST", "127.255.255.255");
        qputenv("LUCIVOLT_SERIAL_PORTS", sim->ptyPath().toLocal8Bit());
        QTcpServer closed; // the version file's address: a loopback port nobody listens on
        ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        // Port 0 above lets the system choose a free port. The URL is built while the server still
        // listens, since serverPort() returns 0 once it is closed.
        qputenv(
            "LUCIVOLT_UPDATE_URL",
            QStringLiteral("https://127.0.0.1:%1/version.txt").arg(closed.serverPort()).toLatin1());
        closed.close();

        MainWindow::Options options;
        options.dialogs = &dialogs;
        window = std::make_unique<MainWindow>(options);
        // Start-up's first turn of the event loop: the update check and the first search.
        window->windowShown();
        // Search and update check can end in either order, so the wait needs both: the search over
        // and a first message shown. The start-up test reads that message without waiting again.
        ASSERT_TRUE(waitUntil([&] {
            return !window->searchingDevices() && !messageTexts(ivl()->ivl_message).isEmpty();
        }));
    }
    // The window goes before the simulator and the dialogs it points to. After an early exit from
    // SetUp it may still be null, which reset() accepts.
    void TearDown() override { window.reset(); }

    IVLView* ivl() const { return window->getMainView()->ivl_view; }
    LifetimeView* life() const { return window->getMainView()->lifetime_view; }

    QTemporaryDir root;
    QString data;
    ScriptedDialogs dialogs;
    std::unique_ptr<simtest::SimProcess> sim;
    std::unique_ptr<MainWindow> window;
};

// Splits at every comma without regard to quotes, so it suits purely numeric rows. Text or an
// empty cell becomes 0.0 and still counts, which is why callers check the number of cells before
// indexing.
QList<double> numbers(const QString& row) {
    QList<double> values;
    for (const QString& cell : row.split(QLatin1Char(',')))
        values.append(cell.toDouble());
    return values;
}

TEST_F(AppEndToEnd, StartUpFindsTheSimulatorBothWaysAndShowsTheUpdateError) {
    QStringList addresses;
    for (int i = 0; i < ivl()->ivl_system->address_box->count(); ++i)
        addresses.append(ivl()->ivl_system->address_box->itemText(i));
    EXPECT_EQ(addresses.value(0), sim->ptyPath()) << "serial instruments come first";
    EXPECT_TRUE(addresses.contains(sim->address()));
    EXPECT_EQ(messageTexts(ivl()->ivl_message).value(0), "Update check not possible (offline)");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(ivl()->ivl_controls->start_btn->isEnabled());
}

TEST_F(AppEndToEnd, SweepOfTwoPixelsSavesTheDataItPlotted) {
    ivl()->ivl_system->address_box->setCurrentText(sim->address());
    ivl()->ivl_system->led_range_box->setCurrentIndex(0); // automatic ranging
    // Pixels count from 1 and boxes from 0, so boxes 1 and 2 are ticked. The others are cleared
    // explicitly, whatever the loaded settings had chosen.
    for (int p = 1; p <= ivl()->ivl_device->pixel_boxes.size(); ++p)
        ivl()->ivl_device->pixel_boxes[p - 1]->setChecked(p == 2 || p == 3);
    // 0 to 0.3 V in steps of 0.1 V gives the points 0, 0.1, 0.2 and 0.3, hence the minimum of four
    // below.
    ivl()->ivl_settings->start_v_box->setValue(0.0);
    ivl()->ivl_settings->end_v_box->setValue(0.3);
    ivl()->ivl_settings->inc_v_box->setValue(0.1);
    ivl()->ivl_save->save_on->setChecked(true);
    ivl()->ivl_save->directory_edit->setText(data);
    ivl()->ivl_save->device_edit->setText(QStringLiteral("Substrate 7"));

    ivl()->ivl_controls->start_btn->click();
    ASSERT_TRUE(waitUntil([&] {
        return messageTexts(ivl()->ivl_message).contains(QStringLiteral("Measurement finished"));
    }));
    EXPECT_EQ(window->getMainView()->getTabTitles()[0], "&Characterisation");

    const IvlResult& result = window->ivlPresenter()->result();
    ASSERT_EQ(result.size(), 2);
    IVLPlot* plot = ivl()->ivl_plot;
    ASSERT_EQ(plot->left_curves.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const int pixel = result[i].pixel;
        // Results follow pixel order without gaps for unticked pixels: index 0 is pixel 2, index 1
        // is pixel 3.
        EXPECT_EQ(pixel, i + 2);
        const QStringList rows =
            csvRows(QDir(data).filePath(QStringLiteral("Substrate 7 Pixel %1.csv").arg(pixel)));
        const PlotCurve* left = plot->left_curves[i];
        const PlotCurve* right = plot->right_curves[i];
        // Row 0 is the header, so point j stands in row j + 1.
        ASSERT_EQ(rows.size() - 1, left->dataCount()) << "one row per plotted point";
        ASSERT_EQ(left->dataCount(), result[i].series.size());
        ASSERT_GE(left->dataCount(), 4);
        for (int j = 0; j < left->dataCount(); ++j) {
            const QList<double> cells = numbers(rows[j + 1]);
            ASSERT_EQ(cells.size(), 7);
            // The plot keeps values as float, keys exactly.
            EXPECT_EQ(cells[0], left->dataKey(j));         // voltage
            EXPECT_FLOAT_EQ(cells[1], left->dataValue(j)); // current, the primary axis
            EXPECT_EQ(cells[0], right->dataKey(j));
            EXPECT_FLOAT_EQ(cells[3], right->dataValue(j)); // luminance, the secondary axis
            // Exact equality on doubles: the text in the file must read back as the very same
            // number, so writing fewer digits would fail here.
            for (int q = 0; q < 7; ++q)
                EXPECT_EQ(cells[q], result[i].series.point(j).values[q]);
        }
    }
    const QStringList settings =
        csvRows(QDir(data).filePath(QStringLiteral("Settings/Substrate 7 IVL Settings.csv")));
    // Rows count from 0. The pixel list is quoted because it contains a comma.
    EXPECT_EQ(settings.value(3), "Pixels to Measure,\"[2, 3]\"");
    EXPECT_EQ(settings.value(8), "End Voltage (V),0.3");
}

TEST_F(AppEndToEnd, LifetimeRunFilesHoldEveryPlottedPoint) {
    window->getMainView()->setCurrentIndex(1);
    life()->life_system->address_box->setCurrentText(sim->address());
    for (int p = 1; p <= life()->life_device->pixel_boxes.size(); ++p)
        life()->life_device->pixel_boxes[p - 1]->setChecked(p == 1);
    // The duration is in hours, so 0.01 allows 36 s; the stop button normally ends the run sooner.
    // Interval 0 runs the cycles back to back.
    life()->life_settings->duration_box->setValue(0.01);
    life()->life_settings->interval_box->setValue(0.0);
    life()->life_settings->hold_v_box->setValue(2.5);
    life()->life_save->save_on->setChecked(true);
    life()->life_save->directory_edit->setText(data);
    life()->life_save->device_edit->setText(QStringLiteral("Long run"));

    int finishes = 0;
    // Connected before the click so that an early finish is counted too. A second signal before
    // the run is over would make the wait below fail.
    QObject::connect(window->lifePresenter(), &LifePresenter::finish_signal, [&] { ++finishes; });
    life()->life_controls->start_btn->click();
    // Both pointers are used until the end of the test, so the plot has to keep these curves after
    // the run stops.
    const PlotCurve* current = life()->life_plot->left_curves[0];
    const PlotCurve* luminance = life()->life_plot->right_curves[0];
    ASSERT_TRUE(waitUntil([&] { return current->dataCount() >= 3; }));
    life()->life_controls->stop_btn->click();
    // A cycle may still complete after the stop click, so file and curves are compared once the
    // run is over, and with each other instead of with a fixed count of 3.
    ASSERT_TRUE(waitUntil([&] { return finishes == 1 && !window->measurementRunning(); }));

    const QStringList rows =
        csvRows(QDir(data).filePath(QStringLiteral("Long run Pixel 1 Lifetime.csv")));
    ASSERT_EQ(rows.size() - 1, current->dataCount());
    ASSERT_EQ(luminance->dataCount(), current->dataCount());
    for (int j = 0; j < current->dataCount(); ++j) {
        const QList<double> cells = numbers(rows[j + 1]);
        // Time leads the row, which moves the sweep's columns along by one: voltage is cell 1,
        // current 2 and luminance 4.
        ASSERT_EQ(cells.size(), 8);
        // The file holds seconds and the plot hours: 36 s becomes 0.01. The comparison is exact,
        // so the plot's key has to equal this very division.
        EXPECT_EQ(cells[0] / 3600.0, current->dataKey(j));
        EXPECT_EQ(cells[1], 2.5);
        EXPECT_FLOAT_EQ(cells[2], current->dataValue(j));
        EXPECT_FLOAT_EQ(cells[4], luminance->dataValue(j));
    }
    const QStringList settings =
        csvRows(QDir(data).filePath(QStringLiteral("Settings/Long run Lifetime Settings.csv")));
    EXPECT_EQ(settings.value(8), "Hold Voltage (V),2.5");
}

} // namespace
