// Continuing a run, the view's side: the rows already in the run's files come back (off the
// user-interface thread) as cycles in time order, ahead of the cycles the engine sends
// meanwhile, and the cycle count goes on from the files.
#include "PresenterTestSupport.h"

#include "files/LifetimeRows.h"
#include "files/SaveSequences.h"
#include "presenters/ContinuedRunFeed.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

// A run of pixels 2 and 5 with three cycles in its files (pixel 5's last row is damaged), and
// a file that is gone.
RunRecord writtenRun(const QTemporaryDir& dir) {
    RunRecord record;
    record.settings.set("SAVE", "directory", dir.path());
    record.settings.set("SAVE", "device", "Dev");
    const QByteArray header = lifetimeDataHeader().join(',').toLatin1() + "\r\n";
    const auto write = [&](const QString& name, const QByteArray& rows) {
        QFile f(QDir(dir.path()).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(header + rows);
    };
    write("Dev Pixel 2 Lifetime.csv", "0.0,4.0,0.01,10.0,100.0,5,1.0,0.5\r\n"
                                      "60.0,4.0,0.01,10.0,90.0,5,0.9,0.45\r\n"
                                      "120.0,4.0,0.01,10.0,80.0,5,0.8,0.4\r\n");
    write("Dev Pixel 5 Lifetime.csv", "0.0,4.0,0.02,20.0,200.0,6,1.0,0.5\r\n"
                                      "60.0,4.0,0.02,20.0,190.0,6,0.95,0.47\r\n"
                                      "120.0,4.0,0.02,2");
    record.data_files = {{2, "Dev Pixel 2 Lifetime.csv"},
                         {5, "Dev Pixel 5 Lifetime.csv"},
                         {7, "Dev Pixel 7 Lifetime.csv"}};
    return record;
}

TEST(ContinuedRunFeed, EarlierRowsComeFirstAndTheCycleCountGoesOn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const RunRecord record = writtenRun(dir);

    const EarlierCycles read = readEarlierCycles(record);
    ASSERT_EQ(read.cycles.size(), 3);
    EXPECT_EQ(read.last_cycle, 3);
    EXPECT_EQ(read.unreadable, QStringList{"Dev Pixel 7 Lifetime.csv"});
    EXPECT_EQ(read.cycles[1].size(), 2);
    EXPECT_EQ(read.cycles[1][1].pixel, 5);
    EXPECT_EQ(read.cycles[1][1].time, 60.0);
    EXPECT_EQ(read.cycles[1][1].point[Quantity::Luminance], 190.0);
    EXPECT_EQ(read.cycles[2].size(), 1) << "the damaged row is skipped";

    QList<double> shown;
    ContinuedRunFeed feed([&](const CycleRecord& c) { shown.append(c.first().time); });
    QSignalSpy loaded(&feed, &ContinuedRunFeed::loaded);
    feed.begin(record.dataFilePaths());
    EXPECT_TRUE(feed.loading());
    // The engine's first cycle arrives while the files are read: it waits for them.
    feed.cycle({CyclePoint{2, 300.0, Point{}}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded.count() == 1; }));
    EXPECT_EQ(shown, (QList<double>{0.0, 60.0, 120.0, 300.0}));
    EXPECT_EQ(loaded.at(0).at(0).toInt(), 3);
    feed.cycle({CyclePoint{2, 360.0, Point{}}});
    EXPECT_EQ(shown.last(), 360.0);

    // A read abandoned for a fresh run delivers nothing.
    shown.clear();
    feed.begin(record.dataFilePaths());
    feed.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(feed.loading());
}

} // namespace
