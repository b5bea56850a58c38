#include "FilesTestSupport.h"
#include "PresenterTestSupport.h"
#include "SimProcess.h"

#include "core/NumberText.h"
#include "files/LifetimeResume.h"
#include "files/ProfileFiles.h"
#include "files/RunRecord.h"
#include "models/LifeMeasurement.h"
#include "presenters/LifePresenter.h"
#include "views/DoubleYPlot.h"
#include "views/LifetimePlot.h"
#include "views/LifetimeTable.h"
#include "views/LifetimeView.h"
#include "views/PanelModel.h"
#include "views/PlotCurve.h"
#include "views/SettingsView.h"
#include "views/VarnelWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cmath>
#include <gtest/gtest.h>
#include <qcustomplot.h>

using namespace lucivolt;
using namespace testsupport;

namespace {

CycleRecord cycle(double time, const QList<int>& pixels);

class LifePresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        qputenv("LOCALAPPDATA", root.filePath(QStringLiteral("appdata")).toLocal8Bit());
        QDir(root.path()).mkpath(QStringLiteral("data"));
        data = root.filePath(QStringLiteral("data"));
        view = std::make_unique<LifetimeView>();
        presenter = std::make_unique<LifePresenter>(view.get(), &model, &pool, dialogs);
        QObject::connect(presenter.get(), &LifePresenter::start_signal, [this] { ++starts; });
        QObject::connect(presenter.get(), &LifePresenter::finish_signal, [this] { ++finishes; });
    }
    void TearDown() override {
        model.setStop();
        pool.waitForDone();
    }
    void configure(bool autoSave, const QString& label, const QList<int>& pixels,
                   double hours = 0.01) {
        (autoSave ? view->life_save->save_on : view->life_save->save_off)->setChecked(true);
        view->life_save->directory_edit->setText(data);
        view->life_save->device_edit->setText(label);
        for (int p = 1; p <= view->life_device->pixel_boxes.size(); ++p)
            view->life_device->pixel_boxes[p - 1]->setChecked(pixels.contains(p));
        view->life_settings->duration_box->setValue(hours);
        view->life_settings->interval_box->setValue(0.0);
        view->life_system->led_range_box->setCurrentIndex(1);
        // What the tab said about these edits (a lowered interval) is not what the tests read.
        view->life_message->clear();
    }
    QStringList csvFiles() const {
        return QDir(data).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
    }

    QTemporaryDir root;
    QString data;
    ScriptedDialogs dialogs;
    LifeMeasurement model;
    QThreadPool pool;
    std::unique_ptr<LifetimeView> view;
    std::unique_ptr<LifePresenter> presenter;
    int starts = 0;
    int finishes = 0;

    // Starts a run and stops it once `points` points of pixel 1 are plotted; waits for its end.
    bool runFor(int points, const std::function<void()>& afterFirst = {}) {
        const int before = finishes;
        presenter->startMeasurement();
        if (!waitUntil([&] { return plotted() >= 1; }))
            return false;
        if (afterFirst)
            afterFirst();
        if (!waitUntil([&] { return plotted() >= points; }))
            return false;
        presenter->stopMeasurement();
        return waitUntil([&] { return finishes > before && !presenter->getStatus(); });
    }
    int plotted() const { return view->life_plot->left_curves[0]->dataCount(); }
    // The offer to continue an interrupted run, once the records and files are read.
    void offer() {
        QSignalSpy over(presenter.get(), &LifePresenter::resumeOffered);
        presenter->offerResume();
        ASSERT_TRUE(over.wait(30000));
    }
    // A simulator whose pixels fade (as in the demo), so that a short run has lifetime figures.
    void startSimulator(const QStringList& extra = {"--aging", "0.01", "--time-scale", "1200"}) {
        sim = std::make_unique<simtest::SimProcess>(simtest::loopbackAddress(1), extra);
        presenter->setDeviceAddresses({{sim->address(), QStringLiteral("Q1234")}});
    }
    // The summary file beside the data files, as worked out from the run's data files.
    QByteArray summaryOfTheRun() const {
        QList<std::pair<int, QString>> files;
        const QList<int> pixels = view->getSettings().toIntList("DEVICE", "pixel_list");
        for (qsizetype i = 0; i < pixels.size(); ++i)
            files.append({pixels[i], presenter->file_path_list()[i]});
        return filestest::summaryOfDataFiles(files);
    }
    std::unique_ptr<simtest::SimProcess> sim;
};

// Not saved during the run: nothing goes into the save folder, and the run is kept so that it
// can be saved once it has ended; until then the tab is marked unsaved.
TEST_F(LifePresenterTest, RunNotSavedDuringTheMeasurementCanBeSavedAfterIt) {
    startSimulator();
    bool marker = false;
    QObject::connect(presenter.get(), &LifePresenter::unsaved_signal, [&] { marker = true; });
    QObject::connect(presenter.get(), &LifePresenter::saved_signal, [&] { marker = false; });
    configure(false, QStringLiteral("Dev"), {1}, 0.01);
    ASSERT_TRUE(runFor(3));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(csvFiles().isEmpty());
    EXPECT_FALSE(QDir(data).exists(QStringLiteral("Settings")));
    const QStringList texts = messageTexts(view->life_message);
    EXPECT_EQ(texts.count(QStringLiteral("Measurement started")), 1);
    // A stopped run says so, with the cycles it kept, and its progress line stops counting.
    EXPECT_EQ(texts.mid(texts.size() - 2),
              (QStringList{"Data not saved: use \"Save Data\" to write them.",
                           QStringLiteral("Measurement stopped; %1 cycles kept").arg(plotted())}));
    EXPECT_TRUE(view->life_controls->progress_label->text().startsWith("Stopped at "))
        << view->life_controls->progress_label->text().toStdString();
    EXPECT_TRUE(marker);
    EXPECT_TRUE(presenter->hasUnsavedData());

    view->life_save->device_edit->setText(QStringLiteral("Later"));
    emit view->data_save_signal();
    // Written on the run session's writer: the tab hears of it a moment later, and the summary
    // follows the data files.
    EXPECT_TRUE(waitUntil([&] { return !marker && csvFiles().size() == 2; }));
    EXPECT_FALSE(presenter->hasUnsavedData());
    EXPECT_EQ(messageTexts(view->life_message).last(), QStringLiteral("Data saved to ") + data);
    EXPECT_EQ(csvFiles(),
              (QStringList{"Later Lifetime Summary.csv", "Later Pixel 1 Lifetime.csv"}));
    // Every plotted point, after the header; the summary of them beside them.
    const QString saved = QDir(data).filePath(csvFiles()[1]);
    EXPECT_EQ(csvRows(saved).size(), plotted() + 1);
    EXPECT_EQ(readAll(QDir(data).filePath(csvFiles()[0])),
              filestest::summaryOfDataFiles({{1, saved}}));
    EXPECT_TRUE(QFile::exists(QDir(data).filePath("Settings/Later Lifetime Settings.csv")));
    emit view->data_save_signal();
    EXPECT_EQ(messageLines(view->life_message).last(),
              (Line{QStringLiteral("No data to save."), kRed}));
}

// A saved run ends saying so and where its data are; rows the disk had no room for wait, are
// shown once, and are written by "Save Data" once there is room.
TEST_F(LifePresenterTest, SavedRunEndsSayingWhereItsDataAreAndKeepsRowsTheDiskRefused) {
    startSimulator();
    configure(true, QStringLiteral("Dev"), {1}, 0.01);
    ASSERT_TRUE(runFor(2));
    QStringList texts = messageTexts(view->life_message);
    EXPECT_EQ(texts.mid(texts.size() - 2),
              (QStringList{QStringLiteral("Data saved to ") + data,
                           QStringLiteral("Measurement stopped; %1 cycles kept").arg(plotted())}));
    EXPECT_EQ(csvRows(presenter->file_path_list()[0]).size(), plotted() + 1);
    EXPECT_FALSE(presenter->hasUnsavedData());
    // The stopped run's summary holds the figures of every row in its data file.
    EXPECT_EQ(presenter->summary().path(), QDir(data).filePath("Dev Lifetime Summary.csv"));
    EXPECT_EQ(readAll(presenter->summary().path()), summaryOfTheRun());

    view->life_message->clear();
    std::unique_ptr<filestest::FileSizeLimit> full;
    ASSERT_TRUE(runFor(4, [&] {
        full = std::make_unique<filestest::FileSizeLimit>(
            static_cast<rlim_t>(QFileInfo(presenter->file_path_list()[0]).size()));
    }));
    const QList<Line> l = messageLines(view->life_message);
    // (The summary file and the run record may not fit under the limit either; their own
    // warnings are not counted.)
    const auto warnings = std::count_if(l.begin(), l.end(), [](const Line& x) {
        return x.colour == kRed && !x.text.startsWith(QStringLiteral("Error saving lifetime")) &&
               !x.text.startsWith(QStringLiteral("The run record"));
    });
    EXPECT_EQ(warnings, 2) << "one warning while rows wait, one at the end";
    // The full disk also keeps the run record from being brought up to date: said once.
    EXPECT_EQ(std::count_if(l.begin(), l.end(),
                            [](const Line& x) {
                                return x.text.startsWith(
                                    QStringLiteral("The run record could not be written"));
                            }),
              1);
    ASSERT_GE(l.size(), 2);
    EXPECT_TRUE(l[l.size() - 2].text.endsWith(
        QStringLiteral("not written to %1 yet: use \"Save Data\" to write them.").arg(data)))
        << l[l.size() - 2].text.toStdString();
    EXPECT_TRUE(presenter->hasUnsavedData());
    full.reset();
    emit view->data_save_signal();
    EXPECT_TRUE(waitUntil([&] { return !presenter->hasUnsavedData(); }));
    EXPECT_EQ(csvRows(presenter->file_path_list()[0]).size(), plotted() + 1);
}

// An interrupted run of the label and folder the panels show is offered at start; "Yes"
// continues it in its own files with its own settings and time base, and shows its progress.
TEST_F(LifePresenterTest, InterruptedRunIsOfferedAndContinued) {
    startSimulator();
    configure(true, QStringLiteral("Dev"), {2}, 0.01);
    SettingDict run = view->getSettings();
    run.set("SYSTEM", "address", sim->address());
    {
        // The run began 10 s ago and measured one cycle before it was killed.
        filestest::RecordingSink sink;
        LifetimeSave save(sink);
        ASSERT_TRUE(save.createDataFiles(run));
        LifetimeRunKeeper keeper(sink);
        keeper.begin(save, run, QDateTime::currentDateTimeUtc().addSecs(-10));
        save.saveData(cycle(0.0, {2}));
    }
    // The panels now show other pixels and a longer run.
    configure(true, QStringLiteral("Dev"), {1, 3}, 5.0);
    view->life_message->clear(); // what the panels said about the set-up
    offer();                     // answered "No"
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0].text,
              "The lifetime run of 'Dev' (0.0 h of 0.01 h) was interrupted. Continue it?");
    EXPECT_EQ(starts, 0);

    dialogs.answers = {true};
    offer();
    EXPECT_EQ(starts, 1);
    ASSERT_TRUE(waitUntil([&] { return finishes == 1 && !presenter->getStatus(); }, 60000));
    const QStringList said = messageTexts(view->life_message);
    ASSERT_GE(said.size(), 2);
    EXPECT_EQ(said.mid(0, 2),
              (QStringList{"Continuing the lifetime run of 'Dev' (0.0 h of 0.01 h).",
                           "Measurement started"}));
    // The run's summary goes on too, from the row measured before the interruption.
    EXPECT_EQ(csvFiles(), (QStringList{"Dev Lifetime Summary.csv", "Dev Pixel 2 Lifetime.csv"}));
    const QStringList rows = csvRows(QDir(data).filePath("Dev Pixel 2 Lifetime.csv"));
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(
        readAll(QDir(data).filePath("Dev Lifetime Summary.csv")),
        filestest::summaryOfDataFiles({{2, QDir(data).filePath("Dev Pixel 2 Lifetime.csv")}}));
    EXPECT_EQ(presenter->summary().analysis().pixel(2)->figures().l0,
              rows[1].split(',')[4].toDouble());
    EXPECT_EQ(rows.filter("Time (s)").size(), 1);
    EXPECT_GE(rows[2].split(',').first().toDouble(), 10.0); // on the run's own time base
    // The plot shows the whole run: the row from before the interruption and the new ones.
    EXPECT_EQ(view->life_plot->left_curves[1]->dataCount(), rows.size() - 1);
    // Ended: the progress line says so and no longer counts towards an end time.
    EXPECT_EQ(view->life_controls->progress_label->text(), "Finished: 0.01 h");
    EXPECT_EQ(view->life_controls->run_progress->value(), 1000);
    EXPECT_EQ(RunRecord::read(RunRecord::path(data, "Dev"))->state, RunRecord::State::Completed);
    // Nothing is offered once the run has completed.
    offer();
    EXPECT_EQ(dialogs.questions.size(), 2);
}

// Two runs of the label were interrupted: the offer lets the user choose one. A run that had
// reached its end before the interruption is completed from its files (its summary and record),
// nothing driven; the other stays interrupted and is then the one offered.
TEST_F(LifePresenterTest, SeveralInterruptedRunsAreChosenAndAnEndedOneIsCompleted) {
    configure(true, QStringLiteral("Dev"), {2}, 0.01);
    SettingDict run = view->getSettings();
    const auto interrupted = [&](double hours, qint64 seconds_ago, const QList<double>& times) {
        run.set("LIFETIME", "duration", hours);
        filestest::RecordingSink sink;
        LifetimeSave save(sink);
        EXPECT_TRUE(save.createDataFiles(run));
        LifetimeRunKeeper keeper(sink);
        keeper.begin(save, run, QDateTime::currentDateTimeUtc().addSecs(-seconds_ago));
        for (double t : times) {
            CycleRecord c = cycle(t, {2});
            c.first().point[Quantity::Luminance] = 200.0 - t;
            save.saveData(c);
        }
        return save.filePaths().first();
    };
    // Run 1 measured its 36 s and was killed before its end was recorded; run 2 has time left.
    const QString one = interrupted(0.01, 3600, {0.0, 12.0, 24.0, 35.5});
    interrupted(1.0, 10, {0.0});
    const QString summary = QDir(data).filePath("Dev Lifetime Summary.csv");
    ASSERT_FALSE(QFile::exists(summary));

    dialogs.choices = {0};
    offer();
    ASSERT_EQ(dialogs.choiceItems.size(), 1);
    EXPECT_EQ(dialogs.choiceItems[0],
              (QStringList{"Run 1: 'Dev' (1.0 h of 0.01 h), ended, its summary to be completed",
                           "Run 2: 'Dev' (0.0 h of 1 h), interrupted"}));
    EXPECT_EQ(dialogs.questions[0].text,
              "Several lifetime runs of 'Dev' were interrupted. Which one do you want to "
              "continue?");
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(messageTexts(view->life_message),
              QStringList{"The lifetime run of 'Dev' had ended before it was interrupted (its "
                          "duration of 0.01 h had passed): its summary and record are now "
                          "complete."});
    EXPECT_EQ(readAll(summary), filestest::summaryOfDataFiles({{2, one}}));
    const std::optional<RunRecord> completed = RunRecord::read(RunRecord::path(data, "Dev"));
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->state, RunRecord::State::Completed);
    EXPECT_EQ(completed->end_utc, completed->origin_utc.addMSecs(35500));

    // The other run is offered on its own now; "No" leaves it interrupted.
    offer();
    ASSERT_EQ(dialogs.questions.size(), 2);
    EXPECT_EQ(dialogs.questions[1].text,
              "The lifetime run of 'Dev' (0.0 h of 1 h) was interrupted. Continue it?");
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(RunRecord::read(RunRecord::path(data, "Dev", 2))->state, RunRecord::State::Running);
}

// A refused start changes nothing: no data or settings file, no run, the plot as it was.
TEST_F(LifePresenterTest, RefusedStartsWriteNoFileAndKeepThePlot) {
    struct Case {
        QString label;
        QList<int> pixels;
        const char* message;
        QString iv_profile = {};
    } cases[] = {
        {QString(), {1}, "No device label entered"},
        {QStringLiteral("Dev"), {}, "No pixels selected."},
        {QStringLiteral("a/b"), {1}, "Device label not valid, cannot contain \\ / : * ? \" < > |"},
        {QStringLiteral("Dev"),
         {1},
         "The I-V profile 'Nope' for \"I-V Before and After\" was not found.",
         QStringLiteral("Nope")},
    };
    view->resetPlot({1});
    view->plotData(cycle(0.0, {1}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        starts = finishes = 0;
        configure(true, c.label, c.pixels);
        view->life_settings->model()->edit(QStringLiteral("LIFETIME"), QStringLiteral("iv_profile"),
                                           c.iv_profile);
        // (What the panels said about the set-up is not the start's.)
        view->life_message->clear();
        presenter->startMeasurement();
        EXPECT_EQ(messageLines(view->life_message),
                  (QList<Line>{{QString::fromUtf8(c.message), kRed}}));
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(finishes, 1);
        EXPECT_FALSE(presenter->getStatus());
        EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        EXPECT_EQ(plotted(), 1) << "the plot is kept";
        // The settings of a refused start are still kept as "Last Used".
        const StoredProfile lastUsed =
            readConfigFile(presenter->config_path(), QStringLiteral("Last Used"));
        EXPECT_EQ(lastUsed.value(QStringLiteral("SAVE")).value(QStringLiteral("device")), c.label);
    }
}

// A run that reaches its end writes its summary from all of its rows.
TEST_F(LifePresenterTest, CompletedRunWritesTheSummaryOfItsDataFiles) {
    startSimulator();
    configure(true, QStringLiteral("Dev"), {2}, 0.01); // 36 s, cycles back to back
    view->life_settings->hold_v_box->setValue(4.0);
    presenter->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return finishes == 1 && !presenter->getStatus(); }, 120000));
    const QByteArray summary = readAll(presenter->summary().path());
    EXPECT_EQ(summary, summaryOfTheRun());
    const QStringList rows = csvRows(presenter->summary().path());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("2,"))) << rows[1].toStdString();
    EXPECT_FALSE(rows[1].split(u',')[1].isEmpty()) << "L0";
    EXPECT_EQ(messageTexts(view->life_message).last(), QStringLiteral("Measurement finished"));
    for (const Line& l : messageLines(view->life_message))
        EXPECT_EQ(l.colour, kBlack) << l.text.toStdString();
}

// Pixel 1 follows L0 exp(-(t / tau)^beta) exactly, with a row on every level (95 % ... 50 %);
// pixel 3 holds steady.
constexpr double kTau = 2.0, kBeta = 0.8, kL0 = 1000.0;
constexpr double kFractions[] = {0.95, 0.9, 0.8, 0.7, 0.5};

double hoursTo(double fraction) {
    return kTau * std::pow(-std::log(fraction), 1.0 / kBeta);
}

QList<CycleRecord> knownCycles() {
    QList<CycleRecord> cycles;
    QList<std::pair<double, double>> rows{{0.0, kL0}};
    for (double f : kFractions)
        rows.append({hoursTo(f) * 3600.0, f * kL0});
    for (const auto& [time, luminance] : rows) {
        CycleRecord record;
        Point fading, steady;
        fading[Quantity::Luminance] = luminance;
        steady[Quantity::Luminance] = 250.0;
        record.append({1, time, fading});
        record.append({3, time, steady});
        cycles.append(record);
    }
    return cycles;
}

TEST_F(LifePresenterTest, KnownCyclesFillTheFiguresTableAndTheFittedCurves) {
    view->resetPlot({1, 3});
    LifetimeTable* table = view->life_table;
    ASSERT_EQ(table->rowCount(), 2);
    for (const CycleRecord& c : knownCycles())
        presenter->getData(c);

    auto rowTexts = [&](int r) {
        QStringList texts;
        for (int c = 0; c < table->columnCount(); ++c)
            texts.append(table->item(r, c)->text());
        return texts;
    };
    auto g5 = [](double v) { return QString::number(v, 'g', 5); };
    QStringList fading{"1", "1000"};
    for (double f : kFractions)
        fading.append(g5(hoursTo(f)));
    fading << g5(hoursTo(0.5)) << "2"
           << "0.8";
    EXPECT_EQ(rowTexts(0), fading);
    EXPECT_EQ(rowTexts(1), (QStringList{"3", "250", "", "", "", "", "", "", "", ""}));

    // The toggle draws pixel 1's fit, dotted in its colour (a style of its own, with one "Fit"
    // entry in the legend), from L0 at the start to half of it at
    // the projected LT50, against the axis that shows luminance; pixel 3 has no fit.
    LifetimePlot* plot = view->life_plot;
    auto fitOf = [&](int pixel) -> QCPGraph* {
        const PixelRecord& r = plot->records()[pixel - 1];
        return r.extra.isEmpty() ? nullptr : qobject_cast<QCPGraph*>(r.extra[0]);
    };
    EXPECT_FALSE(plot->fit_box->isChecked());
    EXPECT_EQ(fitOf(1), nullptr);
    plot->fit_box->setChecked(true);
    QCPGraph* fit = fitOf(1);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fitOf(3), nullptr);
    EXPECT_EQ(fit->valueAxis(), plot->graph_life->right_axis);
    EXPECT_EQ(fit->pen().style(), Qt::DotLine);
    EXPECT_EQ(fit->pen().color(), LifetimePlot::pixelColour(1));
    EXPECT_TRUE(fit->visible());
    plot->graph_life->replot();
    EXPECT_EQ(plot->graph_life->legendTexts().count("Fit"), 1);
    ASSERT_GE(fit->data()->size(), 20);
    EXPECT_DOUBLE_EQ(fit->data()->constBegin()->key, 0.0);
    EXPECT_NEAR(fit->data()->constBegin()->value, kL0, 1e-9);
    EXPECT_NEAR((fit->data()->constEnd() - 1)->key, hoursTo(0.5), 1e-9);
    EXPECT_NEAR((fit->data()->constEnd() - 1)->value, kL0 / 2, 1e-9);

    // It follows luminance to the other axis, and goes while no axis shows luminance.
    plot->updateLeftAxis(QStringLiteral("Luminance"));
    ASSERT_NE(fitOf(1), nullptr);
    EXPECT_EQ(fitOf(1)->valueAxis(), plot->graph_life->yAxis);
    plot->updateLeftAxis(QStringLiteral("Current"));
    plot->updateRightAxis(QStringLiteral("White Count"));
    EXPECT_EQ(fitOf(1), nullptr);
    EXPECT_FALSE(plot->fit_box->isEnabled());
    plot->updateRightAxis(QStringLiteral("Luminance"));
    EXPECT_NE(fitOf(1), nullptr);
    plot->fit_box->setChecked(false);
    EXPECT_EQ(fitOf(1), nullptr);
    EXPECT_EQ(plot->graph_life->plottableCount(), 24) << "only the data curves are left";

    // A new run starts without figures or fits.
    plot->fit_box->setChecked(true);
    view->resetPlot({1});
    EXPECT_EQ(fitOf(1), nullptr);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), "");
}

CycleRecord cycle(double time, const QList<int>& pixels) {
    CycleRecord record;
    for (int p : pixels) {
        Point point;
        point[Quantity::Voltage] = 1.5;
        point[Quantity::Current] = 1e-5 * p;
        point[Quantity::Illuminance] = 12.25;
        point[Quantity::Luminance] = 100.0 * p;
        point[Quantity::WhiteCount] = 1234;
        point[Quantity::CurrentEfficiency] = 0.1;
        point[Quantity::PowerEfficiency] = 0.30000000000000004;
        record.append({p, time, point});
    }
    return record;
}

QString row(const CyclePoint& p) {
    QStringList cells{numberText(p.time)};
    for (double v : p.point.values)
        cells.append(numberText(v));
    return cells.join(QLatin1Char(','));
}

TEST_F(LifePresenterTest, FilesMadeAtTheStartAndOneRowAppendedPerPoint) {
    configure(true, QStringLiteral("Dev"), {1, 2, 3});
    {
        QFile taken(QDir(data).filePath(QStringLiteral("Dev Pixel 2 Lifetime.csv")));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(presenter->createDataFiles(view->getSettings()));
    // One number for all files of the run: the smallest free for every one of them.
    const QStringList names{"Dev Pixel 1 Lifetime (2).csv", "Dev Pixel 2 Lifetime (2).csv",
                            "Dev Pixel 3 Lifetime (2).csv"};
    QStringList expected;
    for (const QString& n : names)
        expected.append(QDir(data).filePath(n));
    EXPECT_EQ(presenter->file_path_list(), expected);
    EXPECT_TRUE(QFile::exists(QDir(data).filePath("Settings/Dev Lifetime Settings (2).csv")));

    view->resetPlot({1, 2, 3});
    const CycleRecord first = cycle(0.0, {1, 2, 3});
    const CycleRecord second = cycle(60.0, {1, 2, 3});
    presenter->getData(first);
    presenter->getData(second);
    // The rows are written by the run session's writer thread.
    ASSERT_TRUE(waitUntil([&] { return csvRows(expected[2]).size() == 3; }));

    // A file that cannot be appended to keeps its row waiting; the others go on, and the row
    // is written before the next one once the file can be written again.
    const QString blocked = expected[0];
    ASSERT_TRUE(QFile::rename(blocked, blocked + ".away"));
    ASSERT_TRUE(QDir().mkdir(blocked));
    const CycleRecord third = cycle(120.0, {1, 2, 3});
    presenter->getData(third);
    ASSERT_TRUE(waitUntil([&] { return !messageLines(view->life_message).isEmpty(); }));
    EXPECT_EQ(messageLines(view->life_message),
              (QList<Line>{{QStringLiteral("Error saving data. 1 row is waiting to be written; "
                                           "trying again at every cycle."),
                            kRed}}));
    ASSERT_TRUE(QDir().rmdir(blocked));
    ASSERT_TRUE(QFile::rename(blocked + ".away", blocked));
    const CycleRecord fourth = cycle(180.0, {1, 2, 3});
    presenter->getData(fourth);
    ASSERT_TRUE(waitUntil([&] { return csvRows(expected[2]).size() == 5; }));

    const QString header = QStringLiteral("Time (s),V (V),I (A),Illuminance (lx),Luminance "
                                          "(cd/m^2),White Count,CE (cd/A),PE (lm/W)");
    for (int i = 0; i < 3; ++i) {
        QStringList rows{header, row(first[i]), row(second[i]), row(third[i]), row(fourth[i])};
        EXPECT_EQ(csvRows(expected[i]), rows) << names[i].toStdString();
    }
    EXPECT_EQ(row(first[0]), "0.0,1.5,1e-05,12.25,100.0,1234.0,0.1,0.30000000000000004");
    // Every point was plotted, also the one that could not be saved.
    EXPECT_EQ(view->life_plot->left_curves[0]->dataCount(), 4);
}

// A pixel that leaves the run (here in compliance under "Autorange", before the first cycle)
// makes the cycles shorter: the rows of the pixels that stay go to their own files, whether the
// run saves as it goes or is saved with "Save Data" afterwards. The simulator tags every white
// count with the pixel it was read for.
TEST_F(LifePresenterTest, RowsOfAPixelThatStaysGoToItsOwnFileAfterAnotherLeft) {
    startSimulator({"--pixel-scale", "1=40", "--tag-pixels"});
    for (bool auto_save : {true, false}) {
        SCOPED_TRACE(auto_save ? "saved as it goes" : "saved afterwards");
        const QString label = auto_save ? QStringLiteral("On") : QStringLiteral("Off");
        configure(auto_save, label, {1, 3}, 0.01);
        view->life_system->led_range_box->setCurrentIndex(0); // "Autorange"
        view->life_settings->hold_v_box->setValue(4.0);
        const int before = finishes;
        presenter->startMeasurement();
        ASSERT_TRUE(waitUntil([&] { return view->life_plot->left_curves[2]->dataCount() >= 1; }));
        presenter->stopMeasurement();
        ASSERT_TRUE(waitUntil([&] { return finishes > before && !presenter->getStatus(); }));
        EXPECT_TRUE(messageTexts(view->life_message)
                        .contains("Pixel 1: current compliance reached; it leaves the run."));
        const QString one = QDir(data).filePath(label + " Pixel 1 Lifetime.csv");
        const QString three = QDir(data).filePath(label + " Pixel 3 Lifetime.csv");
        const QString summary = QDir(data).filePath(label + " Lifetime Summary.csv");
        if (!auto_save) {
            // Written on the run session's writer, the summary after the data files.
            emit view->data_save_signal();
            ASSERT_TRUE(waitUntil(
                [&] { return !presenter->hasUnsavedData() && QFileInfo::exists(summary); }));
        }
        EXPECT_EQ(filestest::taggedPixels(one), QList<int>{});
        const QList<int> tags = filestest::taggedPixels(three);
        EXPECT_EQ(tags.size(), view->life_plot->left_curves[2]->dataCount());
        EXPECT_EQ(tags.count(3), tags.size());
        EXPECT_EQ(readAll(summary), filestest::summaryOfDataFiles({{1, one}, {3, three}}));
    }
}

} // namespace
