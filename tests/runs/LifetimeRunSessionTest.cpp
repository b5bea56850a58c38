// The lifetime run session: a run's rows, record and summary written on its writer thread, in
// order; its end and its saves reported on the caller's thread once the writes are made, after
// what the writer reported.
#include "runs/LifetimeRunSession.h"

#include "FilesTestSupport.h"
#include "Wait.h"
#include "core/SettingsTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

SettingDict runSettings(const QString& dir, const QList<int>& pixels) {
    SettingDict d = initialSettings(SettingsTab::Lifetime);
    d.set("SAVE", "directory", dir);
    d.set("SAVE", "device", "Dev");
    d.set("DEVICE", "pixel_list", QVariant::fromValue(pixels));
    return d;
}

CycleRecord cycle(int n, const QList<int>& pixels) {
    CycleRecord c;
    for (int pixel : pixels) {
        Point p;
        p[Quantity::Voltage] = 3.0;
        p[Quantity::Current] = 1e-3;
        p[Quantity::Luminance] = 1000.0 * pixel - 10.0 * n;
        p[Quantity::WhiteCount] = 1000.0 * pixel + n; // tagged with its pixel
        c.append({pixel, 60.0 * n, p});
    }
    return c;
}

// What reaches the caller, in order, and whether all of it reached the caller's thread.
struct Journal : MessageSink {
    void printMessage(const QString& text) override { note(text); }
    void printError(const QString& text) override { note(QStringLiteral("error: ") + text); }
    void dataSaved() override { note(QStringLiteral("saved")); }
    void note(const QString& text) {
        entries.append(text);
        on_caller &= QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    QStringList entries;
    bool on_caller = true;
};

// A run that saves into its folder: the end is handed over and reported later, with its record
// closed on the engine's origin, every row in its pixel's file and the summary of those rows.
// Rows the disk refused at the end are counted, said before the end, and written on a retry.
TEST(LifetimeRunSession, TheEndIsReportedOnceTheRowsRecordAndSummaryAreWritten) {
    QTemporaryDir tmp;
    Journal journal;
    const QList<int> pixels{2, 5};
    LifetimeRunSession session(journal);
    ASSERT_TRUE(session.createDataFiles(runSettings(tmp.path(), pixels)));
    session.beginRun(runSettings(tmp.path(), pixels), LifetimeRunSession::Keep::Folder,
                     QDateTime::currentDateTimeUtc());
    const QDateTime origin = QDateTime::currentDateTimeUtc().addSecs(-30);
    session.setOrigin(origin);
    for (int n = 0; n < 3; ++n)
        session.addCycle(cycle(n, pixels));
    qsizetype waiting = -1;
    bool final = false;
    session.endRun(LifetimeRunKeeper::End::Completed, [&](qsizetype w) {
        waiting = w;
        journal.note(QStringLiteral("ended"));
        session.endSummary([&](bool f) {
            final = f;
            journal.note(QStringLiteral("summarised"));
        });
    });
    EXPECT_EQ(waiting, -1) << "reported later, never from within endRun";
    ASSERT_TRUE(testsupport::waitUntil([&] { return final; }));
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(journal.entries, (QStringList{"ended", "summarised"}));
    EXPECT_TRUE(journal.on_caller);
    const QStringList files = session.filePaths();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(filestest::taggedPixels(files[0]), (QList<int>{2, 2, 2}));
    EXPECT_EQ(filestest::taggedPixels(files[1]), (QList<int>{5, 5, 5}));
    EXPECT_EQ(filestest::readAll(session.summary().path()),
              filestest::summaryOfDataFiles({{2, files[0]}, {5, files[1]}}));
    const std::optional<RunRecord> record =
        RunRecord::read(QDir(tmp.path()).filePath("Dev Lifetime Run.json"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, RunRecord::State::Completed);
    EXPECT_EQ(record->origin_utc.toMSecsSinceEpoch(), origin.toMSecsSinceEpoch());

    // A second run of the same session, whose last rows find the disk full.
    journal.entries.clear();
    ASSERT_TRUE(session.createDataFiles(runSettings(tmp.path(), pixels)));
    session.beginRun(runSettings(tmp.path(), pixels), LifetimeRunSession::Keep::Folder,
                     QDateTime::currentDateTimeUtc());
    session.addCycle(cycle(0, pixels));
    // (Written before the disk fills.)
    ASSERT_TRUE(testsupport::waitUntil([&] { return session.rowsReceived() == 2; }));
    waiting = -1;
    final = true;
    {
        filestest::FileSizeLimit full(0);
        session.addCycle(cycle(1, pixels));
        session.endRun(LifetimeRunKeeper::End::Stopped, [&](qsizetype w) {
            waiting = w;
            session.endSummary([&](bool f) {
                final = f;
                journal.note(QStringLiteral("summarised"));
            });
        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return journal.entries.contains("summarised"); }));
    }
    EXPECT_EQ(waiting, 2);
    EXPECT_FALSE(final);
    EXPECT_EQ(journal.entries.last(), "summarised");
    EXPECT_EQ(journal.entries.filter("error: Error saving lifetime summary.").size(), 1)
        << journal.entries.join('\n').toStdString();
    std::optional<bool> written;
    session.retryWaiting([&](bool w) { written = w; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return written.has_value(); }));
    EXPECT_TRUE(*written);
    EXPECT_EQ(session.waitingRows(), 0);
    EXPECT_EQ(filestest::taggedPixels(session.filePaths()[1]), (QList<int>{5, 5}));
}

// A run kept in holding files is saved by "Save Data" into the folder the panels show, its
// summary beside the data files; the save is reported once it is made.
TEST(LifetimeRunSession, SaveCopiesWritesTheDataFilesAndTheirSummaryOnTheWriter) {
    QTemporaryDir tmp;
    Journal journal;
    const QList<int> pixels{1, 3};
    LifetimeRunSession session(journal);
    session.beginRun(runSettings(tmp.path(), pixels), LifetimeRunSession::Keep::Holding,
                     QDateTime::currentDateTimeUtc());
    for (int n = 0; n < 2; ++n)
        session.addCycle(cycle(n, pixels));
    bool ended = false;
    session.endRun(LifetimeRunKeeper::End::Completed,
                   [&](qsizetype) { session.endSummary([&](bool) { ended = true; }); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended; }));
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files).isEmpty());

    std::optional<bool> saved;
    session.saveCopies(runSettings(tmp.path(), {}), [&](bool s) { saved = s; });
    EXPECT_FALSE(saved.has_value());
    ASSERT_TRUE(testsupport::waitUntil([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved);
    EXPECT_EQ(journal.entries, (QStringList{"saved", "Data saved to " + tmp.path()}));
    EXPECT_TRUE(journal.on_caller);
    const QString summary = QDir(tmp.path()).filePath("Dev Lifetime Summary.csv");
    EXPECT_EQ(session.summary().path(), summary);
    const QString one = QDir(tmp.path()).filePath("Dev Pixel 1 Lifetime.csv");
    const QString three = QDir(tmp.path()).filePath("Dev Pixel 3 Lifetime.csv");
    EXPECT_EQ(filestest::taggedPixels(one), (QList<int>{1, 1}));
    EXPECT_EQ(filestest::taggedPixels(three), (QList<int>{3, 3}));
    EXPECT_EQ(filestest::readAll(summary), filestest::summaryOfDataFiles({{1, one}, {3, three}}));
}

} // namespace
