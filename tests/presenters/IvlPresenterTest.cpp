#include "PresenterTestSupport.h"
#include "SimProcess.h"

#include "files/ProfileFiles.h"
#include "models/IVLMeasurement.h"
#include "presenters/IVLPresenter.h"
#include "views/IVLView.h"
#include "views/SettingsView.h"
#include "views/VarnelWidgets.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRadioButton>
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
protected:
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

struct RefusedStart {
    const char* name;
    bool directory;
    bool label;
    const char* message;
};
void PrintTo(const RefusedStart& c, std::ostream* os) {
    *os << c.name;
}

class IvlRefusedStart : public IvlPresenterTest,
                        public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(IvlRefusedStart, ShowsTheMessageAndStartsNothing) {
    const RefusedStart& c = GetParam();
    configure(true, c.directory ? data : QString(), c.label ? QStringLiteral("Dev") : QString());
    ASSERT_TRUE(QFile::remove(lastUsedPath()));
    presenter->startMeasurement();
    EXPECT_TRUE(hasLine(QString::fromLatin1(c.message), kRed));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(marker);
    EXPECT_FALSE(QFile::exists(lastUsedPath())) << "\"Last Used\" is not written";
    EXPECT_EQ(pool.activeThreadCount(), 0);
    EXPECT_FALSE(messageTexts(view->ivl_message).contains(QStringLiteral("Measurement started")));
}

INSTANTIATE_TEST_SUITE_P(
    SaveFields, IvlRefusedStart,
    ::testing::Values(RefusedStart{"both_empty", false, false,
                                   "No save directory or device label entered"},
                      RefusedStart{"no_directory", false, true, "No save directory entered"},
                      RefusedStart{"no_label", true, false, "No device label entered"}),
    [](const auto& info) { return std::string(info.param.name); });

// How a run ends and what the tab shows afterwards.
struct RunFlow {
    const char* name;
    bool autoSave;
    bool stop;            // the user aborts after the first point
    bool missingFolder;   // the save folder does not exist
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
    const QString folder = c.missingFolder ? root.filePath(QStringLiteral("missing")) : data;
    configure(c.autoSave, folder, QStringLiteral("Dev"), {1});
    view->ivl_settings->end_v_box->setValue(0.1);
    ASSERT_TRUE(runToEnd([&] {
        if (c.stop) {
            // Abort once the first point has been plotted.
            ASSERT_TRUE(waitUntil([&] {
                return messageTexts(view->ivl_message)
                    .contains(QStringLiteral("Measuring pixel 1"));
            }));
            presenter->stopMeasurement();
        }
    }));
    EXPECT_EQ(marker, c.markerAfter);
    EXPECT_EQ(QDir(data).entryList({QStringLiteral("*.csv")}, QDir::Files).size(),
              c.dataFilesWritten);
    EXPECT_FALSE(presenter->result().isEmpty()) << "the result stays available";
    const QStringList texts = messageTexts(view->ivl_message);
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts.last(), "Measurement finished");
    if (c.lastMessageBeforeFinished) {
        const QString expected =
            QString::fromLatin1(c.lastMessageBeforeFinished) == QStringLiteral("@saved")
                ? QStringLiteral("Data saved to ") + data
                : QString::fromLatin1(c.lastMessageBeforeFinished);
        EXPECT_EQ(texts[texts.size() - 2], expected);
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(finishes, 1);

    // A failed or skipped save can be made by hand once the folder is right.
    if (c.dataFilesWritten == 0) {
        view->ivl_save->directory_edit->setText(data);
        presenter->saveData();
        EXPECT_FALSE(marker);
        EXPECT_EQ(QDir(data).entryList({QStringLiteral("*.csv")}, QDir::Files).size(),
                  presenter->result().size());
        EXPECT_EQ(messageTexts(view->ivl_message).last(), QStringLiteral("Data saved to ") + data);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IvlRunFlow,
    ::testing::Values(RunFlow{"auto_save", true, false, false, false, 1, "@saved"},
                      RunFlow{"auto_save_missing_folder", true, false, true, false, 0,
                              "Save directory does not exist"},
                      RunFlow{"auto_save_stopped", true, true, false, false, 0, nullptr},
                      RunFlow{"no_auto_save", false, false, false, true, 0, nullptr},
                      RunFlow{"no_auto_save_stopped", false, true, false, true, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// "Abort" pressed while the run waits for a pool thread ends it before it measures anything;
// the next run is not affected by that stop.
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

TEST_F(IvlPresenterTest, EngineFailureShowsItsTextPlainAndLeavesNoResult) {
    startSimulator();
    configure(false, data, QStringLiteral("Dev"));
    view->ivl_settings->inc_v_box->setValue(0.0);
    ASSERT_TRUE(runToEnd());
    const QList<Line> l = lines();
    ASSERT_GE(l.size(), 2);
    EXPECT_EQ(l[l.size() - 2], (Line{QStringLiteral("Voltage increment cannot be zero."), kBlack}));
    EXPECT_EQ(l.last(), (Line{QStringLiteral("Measurement finished"), kBlack}));
    EXPECT_TRUE(presenter->result().isEmpty());
    EXPECT_FALSE(marker);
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
    presenter->saveData();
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
    presenter->saveData();
    presenter->saveData();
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
