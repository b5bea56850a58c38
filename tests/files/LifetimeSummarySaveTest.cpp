// The lifetime summary of a run on disk: when it is written, where, and what a failed write does.
#include "files/LifetimeSummarySave.h"
#include "FilesTestSupport.h"
#include "Wait.h"
#include "core/SettingsTable.h"
#include "files/LifetimeSummary.h"
#include "files/SaveSequences.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace lucivolt;
using filestest::readAll;
using namespace std::chrono_literals;

namespace {

SettingDict runSettings(const QString& directory, const QString& device, const QList<int>& pixels) {
    SettingDict s = initialSettings(SettingsTab::Lifetime);
    s.set(QStringLiteral("DEVICE"), QStringLiteral("pixel_list"), QVariant::fromValue(pixels));
    s.set(QStringLiteral("SAVE"), QStringLiteral("directory"), directory);
    s.set(QStringLiteral("SAVE"), QStringLiteral("device"), device);
    return s;
}

// Pixel 1 fading by 5 % of its start every six minutes, pixel 2 steady.
CycleRecord cycle(int n) {
    CycleRecord record;
    for (int p : {1, 2}) {
        Point point;
        const double fading[] = {1000.0, 950.0, 900.0, 850.0, 800.0, 450.0};
        point[Quantity::Luminance] = p == 1 ? fading[n] : 400.0;
        record.append({p, 360.0 * n, point});
    }
    return record;
}

QByteArray emptySummary(const QList<int>& pixels) {
    return lifetimeSummaryBytes(LifetimeAnalysis(pixels).figures());
}

} // namespace

// Written at the start under the run's number, the one its data files take (the smallest free
// for all of the run's files), replaced every period while rows come, and written with the final
// figures when the run ends.
TEST(LifetimeSummarySave, WrittenAtTheStartReplacedEveryPeriodAndAtTheEnd) {
    QTemporaryDir dir;
    filestest::writeAll(dir.filePath("Dev Pixel 2 Lifetime.csv"), "an earlier run");
    filestest::writeAll(dir.filePath("Dev Lifetime Summary (2).csv"), "another run");
    filestest::RecordingSink sink;
    const SettingDict settings = runSettings(dir.path(), "Dev", {1, 2});
    LifetimeSave save(sink);
    ASSERT_TRUE(save.createDataFiles(settings));
    LifetimeSummarySave summary(sink, 20ms);
    summary.beginRun(settings, save);
    const QString path = dir.filePath("Dev Lifetime Summary (3).csv");
    ASSERT_EQ(summary.path(), path);
    EXPECT_EQ(save.filePaths().first(), dir.filePath("Dev Pixel 1 Lifetime (3).csv"));
    EXPECT_EQ(readAll(path), emptySummary({1, 2}));

    for (int n = 0; n < 4; ++n)
        summary.addCycle(cycle(n));
    const QByteArray four = lifetimeSummaryBytes(summary.analysis().figures());
    EXPECT_TRUE(four.startsWith(emptySummary({}) + "1,1000.0,0.1,0.2,,,,")) << four.toStdString();
    EXPECT_TRUE(testsupport::waitUntil([&] { return readAll(path) == four; }));

    summary.addCycle(cycle(4));
    EXPECT_TRUE(summary.endRun());
    EXPECT_EQ(readAll(path), lifetimeSummaryBytes(summary.analysis().figures()));
    EXPECT_NE(readAll(path), four);
    EXPECT_EQ(sink.lines, QStringList());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"Dev Lifetime Summary (2).csv", "Dev Lifetime Summary (3).csv",
                           "Dev Pixel 1 Lifetime (3).csv", "Dev Pixel 2 Lifetime (3).csv",
                           "Dev Pixel 2 Lifetime.csv"}))
        << "no leftovers";
    EXPECT_EQ(readAll(dir.filePath("Dev Pixel 2 Lifetime.csv")), "an earlier run");
    EXPECT_EQ(readAll(dir.filePath("Dev Lifetime Summary (2).csv")), "another run");
}

// A continued run's summary goes on in the run's own file, its figures starting from the rows
// already in the data files (a row that does not parse is left out): L0 stays the first row's.
TEST(LifetimeSummarySave, AContinuedRunStartsFromTheRowsInItsDataFiles) {
    QTemporaryDir dir;
    filestest::RecordingSink sink;
    const SettingDict settings = runSettings(dir.path(), "Dev", {1, 2});
    QStringList files;
    QString summary_path;
    {
        LifetimeSave save(sink);
        ASSERT_TRUE(save.createDataFiles(settings));
        LifetimeSummarySave summary(sink, 1h);
        summary.beginRun(settings, save);
        for (int n = 0; n < 3; ++n) {
            save.saveData(cycle(n));
            summary.addCycle(cycle(n));
        }
        files = save.filePaths();
        summary_path = save.summaryFile();
        // Killed before the summary was replaced: it still holds the empty figures.
    }
    QFile damaged(files[0]);
    ASSERT_TRUE(damaged.open(QIODevice::Append));
    damaged.write("1000.0,3.0,0.001,10.0,lost,5.0,2.0,1.0\r\n1080.0,3.0\r\n");
    damaged.close();

    LifetimeSave save(sink);
    save.continueDataFiles(settings, files, QString(), summary_path);
    LifetimeSummarySave summary(sink, 1h);
    int seeded = 0;
    summary.setSeededHandler([&] { ++seeded; });
    summary.beginRun(settings, save);
    EXPECT_EQ(summary.path(), summary_path);
    // The rows already there are read without holding up the run; the cycles that come in the
    // meantime follow them.
    save.saveData(cycle(3));
    summary.addCycle(cycle(3));
    LifetimeAnalysis whole({1, 2});
    for (int n = 0; n < 4; ++n)
        whole.addCycle(cycle(n));
    EXPECT_TRUE(testsupport::waitUntil([&] { return seeded == 1; }));
    EXPECT_EQ(readAll(summary_path), lifetimeSummaryBytes(whole.figures()));
    save.saveData(cycle(4));
    summary.addCycle(cycle(4));
    whole.addCycle(cycle(4));
    EXPECT_TRUE(summary.endRun());

    EXPECT_EQ(readAll(summary_path), lifetimeSummaryBytes(whole.figures()));
    EXPECT_EQ(summary.analysis().pixel(1)->figures().l0, 1000.0);
    EXPECT_EQ(sink.lines, QStringList());
    EXPECT_EQ(QDir(dir.path()).entryList({"*Summary*"}, QDir::Files).size(), 1);

    // Continued again and ended at once, maybe while the earlier rows are still being read: the
    // end does not wait for them, but its final write holds them.
    save.saveData(cycle(5));
    whole.addCycle(cycle(5));
    summary.beginRun(settings, save);
    std::optional<bool> final;
    summary.endRun([&](bool f) { final = f; });
    EXPECT_TRUE(testsupport::waitUntil([&] { return final.has_value(); }));
    EXPECT_TRUE(final.value_or(false));
    EXPECT_EQ(readAll(summary_path), lifetimeSummaryBytes(whole.figures()));
}

// A run that is not saved into the folder leaves nothing there until "Save Data" writes the
// summary beside the data files, under the label then shown and the number of those files.
TEST(LifetimeSummarySave, RunNotSavedDuringTheMeasurementIsSummarisedBySaveCopy) {
    QTemporaryDir dir;
    filestest::writeAll(dir.filePath("Later Pixel 1 Lifetime.csv"), "an earlier run");
    filestest::RecordingSink sink;
    const SettingDict settings = runSettings(dir.path(), "Dev", {1, 2});
    LifetimeSave save(sink);
    save.createHoldingFiles(settings);
    LifetimeSummarySave summary(sink, 20ms);
    summary.beginRun(settings, save);
    for (int n = 0; n < 2; ++n) {
        save.saveData(cycle(n));
        summary.addCycle(cycle(n));
    }
    EXPECT_TRUE(summary.endRun());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Later Pixel 1 Lifetime.csv"});
    EXPECT_TRUE(summary.path().isEmpty());

    ASSERT_TRUE(save.saveCopies(runSettings(dir.path(), "Later", {})));
    ASSERT_TRUE(summary.saveCopy(save));
    EXPECT_EQ(summary.path(), dir.filePath("Later Lifetime Summary (2).csv"));
    EXPECT_EQ(readAll(summary.path()),
              filestest::summaryOfDataFiles({{1, dir.filePath("Later Pixel 1 Lifetime (2).csv")},
                                             {2, dir.filePath("Later Pixel 2 Lifetime (2).csv")}}));
    EXPECT_EQ(sink.lines, (QStringList{"SAVED", "M:Data saved to " + dir.path()}));
}

// A failed write is a warning, once while it keeps failing, and the next write tries again; the
// end of the run says when the final figures could not be written.
TEST(LifetimeSummarySave, AFailedWriteWarnsAndIsTriedAgain) {
    QTemporaryDir dir;
    filestest::RecordingSink sink;
    const SettingDict settings = runSettings(dir.path(), "Dev", {1, 2});
    LifetimeSave save(sink);
    ASSERT_TRUE(save.createDataFiles(settings));
    LifetimeSummarySave summary(sink, 20ms);
    const QString path = dir.filePath("Dev Lifetime Summary.csv");
    {
        filestest::FileSizeLimit full(50); // less than the header row
        summary.beginRun(settings, save);
        summary.addCycle(cycle(0));
        summary.addCycle(cycle(1));
        EXPECT_FALSE(summary.endRun());
    }
    EXPECT_EQ(sink.lines,
              (QStringList{"E:Error saving lifetime summary. Trying again later and when the run "
                           "ends.",
                           "E:Error saving lifetime summary."}));
    EXPECT_FALSE(QFile::exists(path)) << "no partial file";

    sink.lines.clear();
    {
        filestest::FileSizeLimit full(50);
        summary.beginRun(settings, save);
    }
    summary.addCycle(cycle(0));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return readAll(path) == lifetimeSummaryBytes(summary.analysis().figures()); }));
    EXPECT_TRUE(summary.endRun());
    EXPECT_EQ(sink.lines.size(), 1);
}
