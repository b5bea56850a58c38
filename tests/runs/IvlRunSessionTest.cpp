// The I-V run session: saves made on its writer thread, reported on the caller's thread in the
// order they were asked, and finished before the session goes.
#include "runs/IvlRunSession.h"

#include "Wait.h"
#include "core/SettingsTable.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

SettingDict ivlSettings(const QString& dir) {
    SettingDict d = initialSettings(SettingsTab::Ivl);
    d.set("SAVE", "directory", dir);
    d.set("SAVE", "device", "Dev");
    return d;
}

IvlResult oneSweep() {
    PixelSeries s{1, {}};
    for (int k = 0; k < 3; ++k) {
        Point pt;
        pt[Quantity::Voltage] = k;
        pt[Quantity::Current] = 1e-4 * k;
        s.series.append(pt);
    }
    return {s};
}

// Messages and outcomes as they reach the caller, each with the thread it reached.
struct Journal : MessageSink {
    void printMessage(const QString& text) override { note(text); }
    void printError(const QString& text) override { note(QStringLiteral("error: ") + text); }
    void note(const QString& text) {
        entries.append(text);
        on_caller &= QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    QStringList entries;
    bool on_caller = true;
};

TEST(IvlRunSession, SavesInOrderAndReportsOnTheCallersThread) {
    QTemporaryDir tmp;
    Journal journal;
    IvlRunSession session(journal);
    session.beginRun(QDateTime::currentDateTimeUtc());
    session.endRun(RunRecord::State::Completed, QDateTime::currentDateTimeUtc());
    int done = 0;
    const auto outcome = [&](const IvlRunSession::Outcome& o) {
        journal.note(QStringLiteral("done %1").arg(o.saved));
        ++done;
    };
    session.saveData(oneSweep(), ivlSettings(tmp.path()), ivlSettings(tmp.path()), outcome);
    session.saveData(oneSweep(), ivlSettings(tmp.path() + "/missing"), ivlSettings(tmp.path()),
                     outcome);
    session.saveData(oneSweep(), ivlSettings(tmp.path()), ivlSettings(tmp.path()), outcome);
    ASSERT_TRUE(testsupport::waitUntil([&] { return done == 3; }));
    EXPECT_TRUE(journal.on_caller);
    const QString saved = QStringLiteral("Data saved to ") + tmp.path();
    EXPECT_EQ(journal.entries, (QStringList{saved, "done 1", "error: Save directory does not exist",
                                            "done 0", saved, "done 1"}));
    EXPECT_TRUE(QFile::exists(tmp.filePath("Dev Pixel 1.csv")));
    EXPECT_TRUE(QFile::exists(tmp.filePath("Dev Pixel 1 (2).csv")));
}

// A save asked for just before the window closes still reaches the disk.
TEST(IvlRunSession, ASaveAskedForIsWrittenBeforeTheSessionGoes) {
    QTemporaryDir tmp;
    Journal journal;
    {
        IvlRunSession session(journal);
        session.saveData(oneSweep(), ivlSettings(tmp.path()), ivlSettings(tmp.path()));
    }
    EXPECT_TRUE(QFile::exists(tmp.filePath("Dev Pixel 1.csv")));
    EXPECT_TRUE(QFile::exists(tmp.filePath("Dev IVL Run.json")));
}

} // namespace
