// The lifetime summary of a run on disk: when it is written, where, and what a failed write does.
#include "files/LifetimeSummarySave.h"
#include "FilesTestSupport.h"
#include "Wait.h"
#include "files/LifetimeSummary.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lucivolt;
using filestest::readAll;
using namespace std::chrono_literals;

namespace {

SettingDict runSettings(const QString& directory, const QString& device, const QList<int>& pixels) {
    SettingDict s;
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
        const double fading[] = {1000.0, 950.0, 900.0, 850.0, 800.0};
        point[Quantity::Luminance] = p == 1 ? fading[n] : 400.0;
        record.append({p, 360.0 * n, point});
    }
    return record;
}

QByteArray emptySummary(const QList<int>& pixels) {
    return lifetimeSummaryBytes(LifetimeAnalysis(pixels).figures());
}

} // namespace

// Written at the start under a free name, replaced every period while rows come, and written
// with the final figures when the run ends.
TEST(LifetimeSummarySave, WrittenAtTheStartReplacedEveryPeriodAndAtTheEnd) {
    QTemporaryDir dir;
    filestest::writeAll(dir.filePath("Dev Lifetime Summary.csv"), "an earlier run");
    filestest::RecordingSink sink;
    LifetimeSummarySave summary(sink, 20ms);
    summary.beginRun(runSettings(dir.path(), "Dev", {1, 2}), true);
    const QString path = dir.filePath("Dev Lifetime Summary (2).csv");
    ASSERT_EQ(summary.path(), path);
    EXPECT_EQ(readAll(path), emptySummary({1, 2}));
    EXPECT_EQ(readAll(dir.filePath("Dev Lifetime Summary.csv")), "an earlier run");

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
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no leftovers";
}

// A run that is not saved into the folder leaves nothing there until "Save Data" writes the
// summary beside the data files, under the label then shown.
TEST(LifetimeSummarySave, RunNotSavedDuringTheMeasurementIsSummarisedBySaveCopy) {
    QTemporaryDir dir;
    filestest::RecordingSink sink;
    LifetimeSummarySave summary(sink, 20ms);
    summary.beginRun(runSettings(dir.path(), "Dev", {1, 2}), false);
    summary.addCycle(cycle(0));
    summary.addCycle(cycle(1));
    EXPECT_TRUE(summary.endRun());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(summary.path().isEmpty());

    ASSERT_TRUE(summary.saveCopy(runSettings(dir.path(), "Later", {})));
    EXPECT_EQ(summary.path(), dir.filePath("Later Lifetime Summary.csv"));
    EXPECT_EQ(readAll(summary.path()), lifetimeSummaryBytes(summary.analysis().figures()));
    EXPECT_EQ(sink.lines, QStringList());
}

// A failed write is a warning, once while it keeps failing, and the next write tries again; the
// end of the run says when the final figures could not be written. A path the check refuses
// keeps no file.
TEST(LifetimeSummarySave, AFailedWriteWarnsAndIsTriedAgain) {
    QTemporaryDir dir;
    filestest::RecordingSink sink;
    LifetimeSummarySave summary(sink, 20ms);
    const QString path = dir.filePath("Dev Lifetime Summary.csv");
    {
        filestest::FileSizeLimit full(50); // less than the header row
        summary.beginRun(runSettings(dir.path(), "Dev", {1, 2}), true);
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
        summary.beginRun(runSettings(dir.path(), "Dev", {1, 2}), true);
    }
    summary.addCycle(cycle(0));
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return readAll(path) == lifetimeSummaryBytes(summary.analysis().figures()); }));
    EXPECT_TRUE(summary.endRun());
    EXPECT_EQ(sink.lines.size(), 1);

    sink.lines.clear();
    summary.beginRun(runSettings(dir.filePath("missing"), "Dev", {1}), true);
    EXPECT_FALSE(summary.endRun());
    EXPECT_EQ(sink.lines,
              (QStringList{"E:Save directory does not exist", "E:Error saving lifetime summary."}));
}
