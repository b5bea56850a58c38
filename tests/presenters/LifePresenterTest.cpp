#include "PresenterTestSupport.h"
#include "SimProcess.h"

#include "core/NumberText.h"
#include "files/ProfileFiles.h"
#include "models/LifeMeasurement.h"
#include "presenters/LifePresenter.h"
#include "views/LifetimePlot.h"
#include "views/LifetimeView.h"
#include "views/PlotCurve.h"
#include "views/SettingsView.h"
#include "views/VarnelWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <qcustomplot.h>

using namespace lucivolt;
using namespace testsupport;

namespace {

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
};

TEST_F(LifePresenterTest, WithoutSavingNothingIsWrittenAndPointsAreOnlyPlotted) {
    simtest::SimProcess sim(simtest::loopbackAddress(1));
    presenter->setDeviceAddresses({{sim.address(), QStringLiteral("Q1234")}});
    configure(false, QStringLiteral("Dev"), {1}, 0.01);
    presenter->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return view->life_plot->left_curves[0]->dataCount() >= 2; }));
    presenter->stopMeasurement();
    ASSERT_TRUE(waitUntil([&] { return finishes == 1 && pool.activeThreadCount() == 0; }));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(csvFiles().isEmpty());
    EXPECT_FALSE(QDir(data).exists(QStringLiteral("Settings")));
    EXPECT_GT(view->life_plot->left_curves[0]->dataCount(), 0);
    const QStringList texts = messageTexts(view->life_message);
    EXPECT_EQ(texts.count(QStringLiteral("Measurement started")), 1);
    EXPECT_FALSE(texts.contains(QStringLiteral("Measurement finished")));
}

TEST_F(LifePresenterTest, EmptyLabelRefusesTheStartAfterLastUsedIsWritten) {
    configure(true, QString(), {1});
    presenter->startMeasurement();
    EXPECT_EQ(messageLines(view->life_message),
              (QList<Line>{{QStringLiteral("No device label entered"), kRed}}));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(pool.activeThreadCount(), 0);
    EXPECT_TRUE(csvFiles().isEmpty());
    const StoredProfile lastUsed =
        readConfigFile(presenter->config_path(), QStringLiteral("Last Used"));
    EXPECT_EQ(lastUsed.value(QStringLiteral("SAVE")).value(QStringLiteral("device")), "");
    EXPECT_EQ(lastUsed.value(QStringLiteral("SAVE")).value(QStringLiteral("directory")), data);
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
    const QStringList names{"Dev Pixel 1 Lifetime.csv", "Dev Pixel 2 Lifetime (2).csv",
                            "Dev Pixel 3 Lifetime.csv"};
    QStringList expected;
    for (const QString& n : names)
        expected.append(QDir(data).filePath(n));
    EXPECT_EQ(presenter->file_path_list(), expected);
    EXPECT_TRUE(QFile::exists(QDir(data).filePath("Settings/Dev Lifetime Settings.csv")));

    view->resetPlot({1, 2, 3});
    const CycleRecord first = cycle(0.0, {1, 2, 3});
    const CycleRecord second = cycle(60.0, {1, 2, 3});
    presenter->getData(QVariant::fromValue(first));
    presenter->getData(QVariant::fromValue(second));

    // A file that cannot be appended to loses that point only; the others go on.
    const QString blocked = expected[0];
    ASSERT_TRUE(QFile::rename(blocked, blocked + ".away"));
    ASSERT_TRUE(QDir().mkdir(blocked));
    const CycleRecord third = cycle(120.0, {1, 2, 3});
    presenter->getData(QVariant::fromValue(third));
    EXPECT_EQ(messageLines(view->life_message),
              (QList<Line>{{QStringLiteral("Error saving data."), kRed}}));
    ASSERT_TRUE(QDir().rmdir(blocked));
    ASSERT_TRUE(QFile::rename(blocked + ".away", blocked));
    const CycleRecord fourth = cycle(180.0, {1, 2, 3});
    presenter->getData(QVariant::fromValue(fourth));

    const QString header = QStringLiteral("Time (s),V (V),I (A),Illuminance (lx),Luminance "
                                          "(cd/m^2),White Count,CE (cd/A),PE (lm/W)");
    for (int i = 0; i < 3; ++i) {
        QStringList rows{header, row(first[i]), row(second[i])};
        if (i != 0)
            rows.append(row(third[i]));
        rows.append(row(fourth[i]));
        EXPECT_EQ(csvRows(expected[i]), rows) << names[i].toStdString();
    }
    EXPECT_EQ(row(first[0]), "0.0,1.5,1e-05,12.25,100.0,1234.0,0.1,0.30000000000000004");
    // Every point was plotted, also the one that could not be saved.
    EXPECT_EQ(view->life_plot->left_curves[0]->dataCount(), 4);
}

} // namespace
