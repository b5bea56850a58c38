#include "FilesTestSupport.h"
#include "PresenterTestSupport.h"
#include "SimProcess.h"

#include "files/ProfileFiles.h"
#include "models/IVLMeasurement.h"
#include "presenters/IVLPresenter.h"
#include "views/IVLPlot.h"
#include "views/IVLView.h"
#include "views/SettingsView.h"
#include "views/VarnelWidgets.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace lucivolt;
using namespace testsupport;

namespace {

// One I-V tab with its presenter, engine and pool, profiles in a temporary folder, and the
// simulated instrument on its own loopback address.
class IvlPresenterTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        qputenv("LOCALAPPDATA", root.filePath(QStringLiteral("appdata")).toLocal8Bit());
        QDir(root.path()).mkpath(QStringLiteral("data"));
        data = root.filePath(QStringLiteral("data"));
        view = std::make_unique<IVLView>();
        presenter = std::make_unique<IVLPresenter>(view.get(), &model, &pool, dialogs);
        QObject::connect(presenter.get(), &IVLPresenter::saved_signal, [this] { marker = false; });
        QObject::connect(presenter.get(), &IVLPresenter::unsaved_signal, [this] { marker = true; });
        QObject::connect(presenter.get(), &IVLPresenter::start_signal, [this] { ++starts; });
        QObject::connect(presenter.get(), &IVLPresenter::finish_signal, [this] { ++finishes; });
    }
    void TearDown() override {
        model.setStop();
        pool.waitForDone();
    }

    void startSimulator(const QStringList& extra = {}) {
        sim.reset();
        sim = std::make_unique<simtest::SimProcess>(simtest::loopbackAddress(++simCount), extra);
        presenter->setDeviceAddresses({{sim->address(), QStringLiteral("Q1234")}});
    }

    // A short sweep: pixels, 0 V to `end` in 0.1 V steps, light measured.
    void configure(bool autoSave, const QString& directory, const QString& label,
                   const QList<int>& pixels = {1}, double end = 0.2) {
        (autoSave ? view->ivl_save->save_on : view->ivl_save->save_off)->setChecked(true);
        view->ivl_save->directory_edit->setText(directory);
        view->ivl_save->device_edit->setText(label);
        for (int p = 1; p <= view->ivl_device->pixel_boxes.size(); ++p)
            view->ivl_device->pixel_boxes[p - 1]->setChecked(pixels.contains(p));
        view->ivl_settings->start_v_box->setValue(0.0);
        view->ivl_settings->end_v_box->setValue(end);
        view->ivl_settings->inc_v_box->setValue(0.1);
        view->ivl_settings->light_on->setChecked(true);
        // A fixed current range keeps the sweep short (no range search).
        view->ivl_system->led_range_box->setCurrentIndex(1);
    }

    // Starts a run and waits for its end.
    bool runToEnd(const std::function<void()>& whileRunning = {}) {
        const int before = finishes;
        presenter->startMeasurement();
        if (whileRunning)
            whileRunning();
        return waitUntil([&] { return finishes > before && pool.activeThreadCount() == 0; });
    }

    // "Save Data", and the wait for its end (the save runs off this thread).
    void saveAndWait() {
        presenter->saveData();
        ASSERT_TRUE(waitUntil([&] { return !presenter->savePending(); }));
    }

    QList<Line> lines() const { return messageLines(view->ivl_message); }
    bool hasLine(const QString& text, const QString& colour) const {
        return lines().contains(Line{text, colour});
    }
    QString lastUsedPath() const {
        return QDir(profileFolder(configPath(SettingsTab::Ivl)))
            .filePath(QStringLiteral("Last Used.ini"));
    }

    QTemporaryDir root;
    QString data;
    ScriptedDialogs dialogs;
    IVLMeasurement model;
    QThreadPool pool;
    std::unique_ptr<IVLView> view;
    std::unique_ptr<IVLPresenter> presenter;
    std::unique_ptr<simtest::SimProcess> sim;
    bool marker = true; // as though an earlier result were unsaved
    int starts = 0;
    int finishes = 0;
    int simCount = 0;
};

// A start that cannot run is refused before anything is cleared: the message in red, and the
// plot, the result and the unsaved marker as they were; no run, no question, no file, and
// "Last Used" not written.
struct RefusedStart {
    const char* name;
    std::function<void(IvlPresenterTest&)> change;
    const char* message;
};
void PrintTo(const RefusedStart& c, std::ostream* os) {
    *os << c.name;
}

class IvlRefusedStart : public IvlPresenterTest,
                        public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(IvlRefusedStart, ShowsTheMessageAndChangesNothing) {
    const RefusedStart& c = GetParam();
    startSimulator();
    configure(false, data, QStringLiteral("Dev"), {1}, 0.1);
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(marker);
    ASSERT_TRUE(presenter->hasUnsavedData());
    const IvlResult before = presenter->result();
    const qsizetype curves = view->ivl_plot->left_curves.size();
    ASSERT_GT(curves, 0);
    starts = finishes = 0;
    ASSERT_TRUE(QFile::remove(lastUsedPath()));

    configure(true, data, QStringLiteral("Dev"), {1}, 0.1);
    c.change(*this);
    presenter->startMeasurement();
    EXPECT_EQ(lines().last(), (Line{QString::fromUtf8(c.message), kRed}));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(marker);
    EXPECT_TRUE(presenter->hasUnsavedData());
    EXPECT_EQ(presenter->result(), before);
    EXPECT_EQ(view->ivl_plot->left_curves.size(), curves);
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_FALSE(presenter->getStatus());
    EXPECT_FALSE(QFile::exists(lastUsedPath())) << "\"Last Used\" is not written";
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Checks, IvlRefusedStart,
    ::testing::Values(
        RefusedStart{"both_empty",
                     [](IvlPresenterTest& t) {
                         t.view->ivl_save->directory_edit->clear();
                         t.view->ivl_save->device_edit->clear();
                     },
                     "No save directory or device label entered"},
        RefusedStart{"no_directory",
                     [](IvlPresenterTest& t) { t.view->ivl_save->directory_edit->clear(); },
                     "No save directory entered"},
        RefusedStart{"no_label",
                     [](IvlPresenterTest& t) { t.view->ivl_save->device_edit->clear(); },
                     "No device label entered"},
        RefusedStart{"missing_folder",
                     [](IvlPresenterTest& t) {
                         t.view->ivl_save->directory_edit->setText(t.data + "/missing");
                     },
                     "Save directory does not exist"},
        RefusedStart{"file_in_the_way",
                     [](IvlPresenterTest& t) {
                         t.view->ivl_save->directory_edit->setText(t.lastUsedPath() + ".x");
                         filestest::writeAll(t.lastUsedPath() + ".x", "a file");
                     },
                     "Save directory does not exist"},
        RefusedStart{"slash_in_label",
                     [](IvlPresenterTest& t) { t.view->ivl_save->device_edit->setText("a/b"); },
                     "Device label not valid, cannot contain \\ / : * ? \" < > |"},
        RefusedStart{"colon_label",
                     [](IvlPresenterTest& t) { t.view->ivl_save->device_edit->setText(":"); },
                     "Device label not valid, cannot contain \\ / : * ? \" < > |"},
        RefusedStart{
            "label_too_long",
            [](IvlPresenterTest& t) { t.view->ivl_save->device_edit->setText(QString(300, u'd')); },
            "Device label not valid: the file names would be too long"},
        RefusedStart{"zero_increment",
                     [](IvlPresenterTest& t) { t.view->ivl_settings->inc_v_box->setValue(0.0); },
                     "Voltage increment cannot be zero."},
        RefusedStart{"no_pixel",
                     [](IvlPresenterTest& t) {
                         for (QCheckBox* b : t.view->ivl_device->pixel_boxes)
                             b->setChecked(false);
                     },
                     "No pixels selected."}),
    [](const auto& info) { return std::string(info.param.name); });

// How a run ends, and what the tab holds afterwards: whatever no file holds is marked unsaved,
// so that closing or starting again asks.
struct RunFlow {
    const char* name;
    bool autoSave;
    bool stop;            // the user aborts after the first point
    const char* trouble;  // while the run goes on: "remove" the folder, make the disk "full"
    bool markerAfter;     // "*" in the tab title
    int dataFilesWritten; // in the save folder after the run
    const char* lastMessageBeforeFinished;
};

void PrintTo(const RunFlow& c, std::ostream* os) {
    *os << c.name;
}

class IvlRunFlow : public IvlPresenterTest, public ::testing::WithParamInterface<RunFlow> {};

TEST_P(IvlRunFlow, MarkerFilesAndMessages) {
    const RunFlow& c = GetParam();
    startSimulator();
    const QString folder = QDir(data).filePath(QStringLiteral("run"));
    QDir().mkpath(folder);
    configure(c.autoSave, folder, QStringLiteral("Dev"), {1, 2}, 0.1);
    std::unique_ptr<filestest::FileSizeLimit> full;
    const QString trouble = QString::fromLatin1(c.trouble);
    ASSERT_TRUE(runToEnd([&] {
        ASSERT_TRUE(waitUntil([&] {
            return messageTexts(view->ivl_message).contains(QStringLiteral("Measuring pixel 1"));
        }));
        if (c.stop)
            presenter->stopMeasurement();
        if (trouble == QLatin1String("remove"))
            QDir(folder).removeRecursively();
        if (trouble == QLatin1String("full"))
            full = std::make_unique<filestest::FileSizeLimit>(100);
    }));
    full.reset();
    EXPECT_EQ(marker, c.markerAfter);
    EXPECT_EQ(presenter->hasUnsavedData(), c.markerAfter);
    // A complete save also leaves the run's record; nothing else is left behind.
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files.removeAll(QStringLiteral("Dev IVL Run.json")), c.dataFilesWritten == 2 ? 1 : 0);
    EXPECT_EQ(files.size(), c.dataFilesWritten) << "no partial file";
    EXPECT_FALSE(presenter->result().isEmpty()) << "the result stays available";
    const QStringList texts = messageTexts(view->ivl_message);
    ASSERT_GE(texts.size(), 2);
    // A stopped run says so and what it kept; its progress line no longer counts.
    if (c.stop) {
        EXPECT_TRUE(texts.last().startsWith("Measurement stopped; ")) << texts.last().toStdString();
        EXPECT_TRUE(texts.last().endsWith(" points kept")) << texts.last().toStdString();
        EXPECT_TRUE(view->ivl_controls->progress_label->text().startsWith("Stopped at "));
    } else {
        EXPECT_EQ(texts.last(), "Measurement finished");
        EXPECT_TRUE(view->ivl_controls->progress_label->text().endsWith(" points, finished"));
    }
    if (c.lastMessageBeforeFinished) {
        const QString expected =
            QString::fromLatin1(c.lastMessageBeforeFinished) == QStringLiteral("@saved")
                ? QStringLiteral("Data saved to ") + folder
                : QString::fromLatin1(c.lastMessageBeforeFinished);
        EXPECT_EQ(texts[texts.size() - 2], expected);
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(finishes, 1);

    // What was not saved can be saved by hand, elsewhere.
    if (c.markerAfter) {
        view->ivl_save->directory_edit->setText(data);
        saveAndWait();
        EXPECT_FALSE(marker);
        EXPECT_FALSE(presenter->hasUnsavedData());
        EXPECT_EQ(QDir(data).entryList({QStringLiteral("*.csv")}, QDir::Files).size(),
                  presenter->result().size());
        EXPECT_EQ(messageTexts(view->ivl_message).last(), QStringLiteral("Data saved to ") + data);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IvlRunFlow,
    ::testing::Values(RunFlow{"auto_save", true, false, "", false, 2, "@saved"},
                      RunFlow{"auto_save_folder_removed", true, false, "remove", true, 0,
                              "Save directory does not exist"},
                      RunFlow{"auto_save_disk_full", true, false, "full", true, 0,
                              "Error saving data."},
                      RunFlow{"auto_save_stopped", true, true, "", true, 0, nullptr},
                      RunFlow{"no_auto_save", false, false, "", true, 0, nullptr},
                      RunFlow{"no_auto_save_stopped", false, true, "", true, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// "Abort" pressed while the run waits for a pool thread ends it before it measures anything;
// the next run is not affected by that stop.
// Below the buttons: points done of all points, and the time left at the measured pace.
TEST_F(IvlPresenterTest, ProgressCountsThePointsOfEveryPixel) {
    startSimulator();
    configure(false, data, QStringLiteral("Dev"), {1, 2}, 0.2); // four points a pixel
    QStringList seen;
    ASSERT_TRUE(runToEnd([&] {
        waitUntil([&] {
            const QString t = view->ivl_controls->progress_label->text();
            if (!t.isEmpty() && !seen.contains(t))
                seen.append(t);
            return t.startsWith(QStringLiteral("8 of 8"));
        });
    }));
    EXPECT_EQ(view->ivl_controls->progress_label->text().toStdString(), "8 of 8 points, finished");
    EXPECT_EQ(view->ivl_controls->run_progress->value(), 1000);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(
        seen.first().contains(QRegularExpression(QStringLiteral("^\\d of 8 points, .* left$"))))
        << seen.first().toStdString();
}

TEST_F(IvlPresenterTest, StopBeforeThePoolTakesTheRunUpIsHonoured) {
    startSimulator();
    configure(false, data, QStringLiteral("Dev"), {1, 2});
    pool.setMaxThreadCount(1);
    QSemaphore busy;
    pool.start([&busy] { busy.acquire(); });
    ASSERT_TRUE(runToEnd([&] {
        presenter->stopMeasurement();
        busy.release();
    }));
    EXPECT_TRUE(presenter->result().isEmpty());
    EXPECT_TRUE(sim->commands().filter(QStringLiteral("smu1 oneshot")).isEmpty());
    EXPECT_FALSE(messageTexts(view->ivl_message).contains(QStringLiteral("Measuring pixel 1")));

    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(presenter->result().size(), 2);
}

// Measure over unsaved data asks first; "No" keeps everything, "Yes" starts afresh.
TEST_F(IvlPresenterTest, MeasureOverUnsavedDataAsks) {
    startSimulator();
    configure(false, data, QStringLiteral("Dev"), {1}, 0.1);
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(presenter->hasUnsavedData());
    const IvlResult first = presenter->result();
    starts = finishes = 0;

    dialogs.answers = {false};
    presenter->startMeasurement();
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0].title, "Unsaved Data");
    EXPECT_EQ(dialogs.questions[0].text, "There is unsaved data, start a new measurement anyway?");
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(presenter->getStatus());
    EXPECT_TRUE(marker);
    EXPECT_EQ(presenter->result(), first);

    dialogs.answers = {true};
    view->ivl_settings->end_v_box->setValue(0.2);
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(dialogs.questions.size(), 2);
    EXPECT_NE(presenter->result(), first);
    EXPECT_TRUE(marker);

    // Saved data are not asked about.
    saveAndWait();
    EXPECT_FALSE(marker);
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(dialogs.questions.size(), 2);
}

// A run is active until its end has been handled, also once the engine has returned while its
// result is still on its way.
TEST_F(IvlPresenterTest, RunIsActiveUntilItsEndIsHandled) {
    startSimulator();
    configure(false, data, QStringLiteral("Dev"), {1}, 0.1);
    presenter->startMeasurement();
    EXPECT_TRUE(presenter->getStatus());
    pool.waitForDone(); // the engine has returned; nothing delivered yet
    EXPECT_TRUE(presenter->getStatus());
    EXPECT_FALSE(presenter->hasUnsavedData());
    ASSERT_TRUE(waitUntil([&] { return !presenter->getStatus(); }));
    EXPECT_TRUE(presenter->hasUnsavedData());
}

// A link that breaks part-way: the engine hands back what it measured, and that partial result
// is saved or marked like any other; the failure's text stays in the message area.
TEST_F(IvlPresenterTest, PartialResultOfABrokenRunIsHandledLikeAnyEndedRun) {
    for (const bool autoSave : {true, false}) {
        SCOPED_TRACE(autoSave ? "automatic saving" : "no automatic saving");
        startSimulator({QStringLiteral("--drop-after"), QStringLiteral("40")});
        const QString folder = QDir(data).filePath(autoSave ? "on" : "off");
        QDir().mkpath(folder);
        configure(autoSave, folder, QStringLiteral("Dev"), {1, 2}, 0.3);
        marker = false;
        ASSERT_TRUE(runToEnd());
        ASSERT_FALSE(presenter->result().isEmpty());
        const QStringList texts = messageTexts(view->ivl_message);
        EXPECT_TRUE(texts.contains(QStringLiteral("Error communicating with system.")) ||
                    std::any_of(texts.begin(), texts.end(),
                                [](const QString& t) { return t.contains("onnect"); }))
            << texts.join('\n').toStdString();
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.csv")}, QDir::Files);
        if (autoSave) {
            EXPECT_EQ(files.size(), presenter->result().size());
            EXPECT_FALSE(marker);
            // The saved rows are the points measured before the link broke.
            const auto& first = presenter->result().first();
            EXPECT_EQ(csvRows(QDir(folder).filePath(files.first())).size(),
                      first.series.size() + 1);
        } else {
            EXPECT_TRUE(files.isEmpty());
            EXPECT_TRUE(marker);
        }
        view->ivl_message->clear();
    }
}

TEST_F(IvlPresenterTest, SavingTwiceByHandWritesASecondSetWithTheRunsOwnSettings) {
    saveAndWait();
    EXPECT_EQ(lines().last(), (Line{QStringLiteral("No data to save."), kRed}));
    EXPECT_TRUE(marker) << "a failed save changes no marker";

    startSimulator();
    configure(false, data, QStringLiteral("Dev"), {1}, 0.1);
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(marker);

    // After the run the panels change: the files go to the new folder, while the settings file
    // records how the run was made.
    const QString later = QDir(data).filePath(QStringLiteral("later"));
    QDir().mkpath(later);
    view->ivl_save->directory_edit->setText(later);
    view->ivl_settings->start_v_box->setValue(0.05);
    saveAndWait();
    saveAndWait();
    EXPECT_FALSE(marker);
    const QStringList data_files =
        QDir(later).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
    EXPECT_EQ(data_files, (QStringList{"Dev Pixel 1 (2).csv", "Dev Pixel 1.csv"}));
    EXPECT_EQ(readAll(QDir(later).filePath(data_files[0])),
              readAll(QDir(later).filePath(data_files[1])));
    const QDir settings(QDir(later).filePath(QStringLiteral("Settings")));
    EXPECT_EQ(settings.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name),
              (QStringList{"Dev IVL Settings (2).csv", "Dev IVL Settings.csv"}));
    const QStringList rows = csvRows(settings.filePath(QStringLiteral("Dev IVL Settings.csv")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Start Voltage (V),0.0")));
    EXPECT_TRUE(rows.contains(QStringLiteral("End Voltage (V),0.1")));
    EXPECT_EQ(messageTexts(view->ivl_message).count(QStringLiteral("Data saved to ") + later), 2);
}

TEST_F(IvlPresenterTest, FolderChooserOpensAtTheTypedFolderAndKeepsItWhenCancelled) {
    view->ivl_save->directory_edit->setText(data);
    dialogs.directories = {QStringLiteral("/chosen/folder")};
    emit view->directory_signal(view->ivl_save->directory_edit->text());
    EXPECT_EQ(dialogs.directoryStarts, (QStringList{"Select Directory|" + data}));
    EXPECT_EQ(view->ivl_save->directory_edit->text(), "/chosen/folder");
    emit view->directory_signal(view->ivl_save->directory_edit->text());
    EXPECT_EQ(view->ivl_save->directory_edit->text(), "/chosen/folder");
}

} // namespace
