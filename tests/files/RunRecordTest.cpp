// One number for all files of a run, the lifetime run record, and what continuing a run checks.
#include "files/RunRecord.h"
#include "FilesTestSupport.h"
#include "core/Errors.h"
#include "core/SettingsTable.h"
#include "files/ContinuationCheck.h"
#include "files/FilePathCheck.h"
#include "files/LifetimeResume.h"
#include "files/SaveSequences.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <tuple>

using namespace lucivolt;
using filestest::readAll;
using filestest::RecordingSink;
using filestest::writeAll;

namespace {

// Eight columns, closed by CR LF. Tests below compare whole files against this text, and a file
// that no longer starts with it is refused for continuation, so the header and the values of a row
// have to change together.
const QByteArray kLifeHeader = "Time (s),V (V),I (A),Illuminance (lx),Luminance (cd/m^2),"
                               "White Count,CE (cd/A),PE (lm/W)\r\n";

// Starts from the initial values of the lifetime tab and overrides what the tests depend on. The
// 24 hours reappear in the expected texts, such as "3.2 h of 24 h", and the directory with the
// device label is what a later search for the run goes by.
SettingDict lifetime(const QString& directory, const QList<int>& pixels) {
    SettingDict d = initialSettings(SettingsTab::Lifetime);
    d.set("SAVE", "directory", directory);
    d.set("SAVE", "device", "Device 1");
    d.set("LIFETIME", "duration", 24.0);
    d.set("DEVICE", "pixel_list", QVariant::fromValue(pixels));
    return d;
}

// Gives each pixel the same seven values, so a cycle at 3700 s becomes the row
// "3700.0,3.0,0.001,10.0,20.0,5.0,2.0,1.0" in each pixel's file and the expected bytes can be
// written out by hand.
CycleRecord cycle(double time, const QList<int>& pixels) {
    CycleRecord r;
    for (int p : pixels) {
        Point point;
        point.values = {3.0, 0.001, 10.0, 20.0, 5.0, 2.0, 1.0};
        r.append(CyclePoint{p, time, point});
    }
    return r;
}

// A run of pixels 1 and 2 that started `hours_ago` and whose record still says "running".
RunRecord interruptedRun(const QString& directory, double hours_ago, RecordingSink& sink) {
    // The files have to be created before begin(), which is handed the save together with the
    // settings. The keeper then goes out of scope without end(): the record on disk keeps its
    // running state while nothing holds the run any more, which is how a killed program leaves it.
    LifetimeSave save(sink);
    const SettingDict s = lifetime(directory, {1, 2});
    EXPECT_TRUE(save.createDataFiles(s));
    LifetimeRunKeeper keeper(sink);
    // Dates the start back instead of waiting: 3.2 hours become 11520 seconds before the present.
    keeper.begin(save, s, QDateTime::currentDateTimeUtc().addSecs(-qint64(hours_ago * 3600)));
    save.saveData(cycle(0.0, {1, 2}));
    return *keeper.record();
}

} // namespace

TEST(RunNumber, OneNumberFreeForAllFilesOfARun) {
    // The number is the lowest one that is free for all wanted names at once, not one above the
    // highest in the folder. In the third case 1 is taken by a.csv and the settings file, 2 and 3
    // by b, which leaves 4. In the fourth case 2 and 4 are taken but no plain name is, so the
    // answer is 1.
    const struct Case {
        QStringList existing;
        qint64 number;
    } cases[] = {
        {{}, 1},
        {{"a.csv"}, 2},
        {{"a.csv", "b (2).csv", "b (3).csv", "Settings/s.csv"}, 4},
        {{"b (2).csv", "a (4).csv"}, 1},
        {{"a.csv", "b (2).csv", "Settings/s (3).csv"}, 4},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("Settings");
        for (const QString& e : c.existing)
            writeAll(dir.filePath(e), "x");
        // The wanted list mixes two folders on purpose: a settings file in the subfolder blocks a
        // number for the data files as well, as the last case shows with its (3).
        const QStringList wanted{dir.filePath("a.csv"), dir.filePath("b.csv"),
                                 dir.filePath("Settings/s.csv")};
        QStringList expected;
        for (const QString& w : wanted)
            expected.append(numberedPath(w, c.number));
        EXPECT_EQ(checkExisting(wanted), expected) << c.existing.join(", ").toStdString();
    }
    // The number goes before the extension, after a space.
    EXPECT_EQ(numberedPath("/x/A Pixel 1.csv", 4), "/x/A Pixel 1 (4).csv");
}

TEST(RunNumber, LifetimeAndIvSavesNumberAllTheirFilesAlike) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("Settings");
    // Four files block one number each: pixel 1 takes 1, pixel 2 takes 2, the settings file 3 and
    // the summary 4. If one of these kinds were left out of the search, the result would be lower
    // than 5.
    writeAll(dir.filePath("Device 1 Pixel 1 Lifetime.csv"), "x");
    writeAll(dir.filePath("Device 1 Pixel 2 Lifetime (2).csv"), "x");
    writeAll(dir.filePath("Settings/Device 1 Lifetime Settings (3).csv"), "x");
    writeAll(dir.filePath("Device 1 Lifetime Summary (4).csv"), "x"); // the summary is one of them
    RecordingSink sink;
    LifetimeSave save(sink);
    ASSERT_TRUE(save.createDataFiles(lifetime(dir.path(), {1, 2})));
    EXPECT_EQ(save.filePaths(), (QStringList{dir.filePath("Device 1 Pixel 1 Lifetime (5).csv"),
                                             dir.filePath("Device 1 Pixel 2 Lifetime (5).csv")}));
    EXPECT_EQ(save.settingsFile(), dir.filePath("Settings/Device 1 Lifetime Settings (5).csv"));
    EXPECT_EQ(save.summaryFile(), dir.filePath("Device 1 Lifetime Summary (5).csv"));
    // The header is on disk as soon as the files are created, before a first cycle arrives.
    EXPECT_EQ(readAll(save.filePaths().first()), kLifeHeader);

    // The names of a sweep lack the word "Lifetime", so the numbered files above do not count
    // here. This plain pixel 3 file alone pushes pixel 1 and the settings file to (2) too.
    writeAll(dir.filePath("Device 1 Pixel 3.csv"), "x");
    SettingDict iv = initialSettings(SettingsTab::Ivl);
    iv.set("SAVE", "directory", dir.path());
    iv.set("SAVE", "device", "Device 1");
    // Two series without points are enough, since the file names follow from the pixel numbers.
    PixelSeries a{1, {}};
    PixelSeries b{3, {}};
    IvlSave ivl(sink);
    ASSERT_TRUE(ivl.saveData({a, b}, iv, iv));
    EXPECT_EQ(ivl.writtenFiles(),
              (QStringList{dir.filePath("Device 1 Pixel 1 (2).csv"),
                           dir.filePath("Device 1 Pixel 3 (2).csv"),
                           dir.filePath("Settings/Device 1 IVL Settings (2).csv")}));
}

TEST(RunRecord, ReadsBackWhatItWrote) {
    QTemporaryDir dir;
    RunRecord r;
    r.state = RunRecord::State::Failed;
    // The 125 milliseconds have to survive the round trip, because the whole record is compared
    // afterwards.
    r.origin_utc = QDateTime(QDate(2026, 3, 1), QTime(23, 59, 58, 125), Qt::UTC);
    r.resumed_utc = {r.origin_utc.addSecs(7200)};
    r.data_files = {{1, "D Pixel 1 Lifetime (2).csv"}, {4, "D Pixel 4 Lifetime (2).csv"}};
    r.settings_file = "Settings/D Lifetime Settings (2).csv";
    r.summary_file = "D Lifetime Summary (2).csv";
    r.settings = lifetime(dir.path(), {1, 4});
    // The double next to 0.3, as 0.1 + 0.2 gives it. It needs 17 significant digits; written with
    // fewer it would come back as 0.3 and the comparison would fail.
    r.settings.set("LIFETIME", "hold_v", 0.30000000000000004);
    r.settings.set("SAVE", "device", "D");
    // A record without snapshots has no "snapshots" entry at all.
    EXPECT_FALSE(r.toJson().contains("snapshots"));
    // The second snapshot names pixel 4 alone, so a snapshot need not cover all pixels of the run.
    // Its time keeps all its digits although the file name shows 12.0.
    r.snapshots = {
        {0.0, {{1, "D Pixel 1 I-V at 0.0 h (2).csv"}, {4, "D Pixel 4 I-V at 0.0 h (2).csv"}}},
        {12.000277777777777, {{4, "D Pixel 4 I-V at 12.0 h (2).csv"}}}};
    // The call gets no path: the folder and the label come from the settings inside the record.
    // The file lands under the plain name even though the data files carry number 2.
    r.write();
    const QString path = RunRecord::path(dir.path(), "D");
    EXPECT_EQ(path, dir.filePath("D Lifetime Run.json"));
    const std::optional<RunRecord> back = RunRecord::read(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r); // types and exact doubles included
    // An absent file gives an empty result, while a file that exists but cannot be understood
    // throws, as the loop at the end shows. Callers have to handle the two separately.
    EXPECT_FALSE(RunRecord::read(dir.filePath("none.json")));

    // A record written before it named the summary file still loads.
    QJsonObject older = QJsonDocument::fromJson(r.toJson()).object();
    older.remove("summary_file");
    writeAll(path, QJsonDocument(older).toJson());
    // The missing entry is read as an empty name, and all other fields stay equal.
    RunRecord without = r;
    without.summary_file.clear();
    EXPECT_EQ(RunRecord::read(path), without);

    // The first three are an unclosed object, an array in place of an object, and an object that
    // lacks nearly all entries. The other three each turn one kind of name, data file, summary or
    // snapshot, into a path that leaves the run's folder; the record is then refused as a whole.
    for (const QByteArray& bad :
         {QByteArray("{"), QByteArray("[]"), QByteArray("{\"kind\":\"lifetime\",\"format\":1}"),
          r.toJson().replace("D Pixel 1 Lifetime (2).csv", "../elsewhere.csv"),
          r.toJson().replace("D Lifetime Summary (2).csv", "../elsewhere.csv"),
          r.toJson().replace("D Pixel 4 I-V at 12.0 h (2).csv", "../elsewhere.csv")}) {
        writeAll(path, bad);
        EXPECT_THROW(RunRecord::read(path), ValueFailure) << bad.toStdString();
    }
}

TEST(LifetimeResume, OffersOnlyARunThatCanGoOnWithItsFiles) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        QTemporaryDir dir;
        // With no record at all there is a refusal text but no interrupted run, so the flag stays
        // false.
        const LifetimeRunKeeper::Found none =
            LifetimeRunKeeper::findResumable(lifetime(dir.path(), {1}), now);
        EXPECT_FALSE(none.record);
        EXPECT_FALSE(none.interrupted);
        EXPECT_EQ(none.refusal, "Nothing to continue: there is no lifetime run of 'Device 1' in " +
                                    dir.path() + ".");
    }
    // How the record or the files were left, and what a check then says.
    const struct Case {
        const char* name;
        // Runs after the record and the files of an interrupted run exist, and damages either the
        // files in the folder or the record in memory, which the loop then writes.
        std::function<void(const QString& dir, RunRecord& r)> change;
        // True where a run was interrupted but cannot go on. It is false both for a run that may
        // be continued and for one that leaves nothing to continue, so it has to be read together
        // with the refusal.
        bool interrupted;
        // Compared as the beginning of the text, because some refusals go on with clock times or
        // paths that differ from run to run.
        const char* refusal; // empty: the run may be continued
    } cases[] = {
        {"killed", [](const QString&, RunRecord&) {}, false, ""},
        {"failed", [](const QString&, RunRecord& r) { r.state = RunRecord::State::Failed; }, false,
         ""},
        {"completed", [](const QString&, RunRecord& r) { r.state = RunRecord::State::Completed; },
         false, "Nothing to continue: the lifetime run of 'Device 1' completed."},
        {"stopped", [](const QString&, RunRecord& r) { r.state = RunRecord::State::Stopped; },
         false, "Nothing to continue: the lifetime run of 'Device 1' was stopped."},
        {"failed, time passed",
         [](const QString&, RunRecord& r) {
             r.state = RunRecord::State::Failed;
             // Two days on top of 3.2 hours make 51.2 hours, past the duration of 24. A failed
             // state alone would still allow a continuation, as the second case shows.
             r.origin_utc = r.origin_utc.addDays(-2);
         },
         false, "Nothing to continue: the lifetime run of 'Device 1' reached its duration of 24 h"},
        {"file missing",
         [](const QString& d, RunRecord&) { QFile::remove(d + "/Device 1 Pixel 2 Lifetime.csv"); },
         true,
         "The lifetime run of 'Device 1' cannot be continued: its data file \"Device 1 Pixel 2 "
         "Lifetime.csv\" is missing."},
        {"header changed",
         [](const QString& d, RunRecord&) {
             writeAll(d + "/Device 1 Pixel 1 Lifetime.csv", "Time,V\r\n1.0,2.0\r\n");
         },
         true,
         "The lifetime run of 'Device 1' cannot be continued: its data file \"Device 1 Pixel 1 "
         "Lifetime.csv\" no longer starts with the lifetime header."},
        {"pixels differ", [](const QString&, RunRecord& r) { r.data_files.removeLast(); }, true,
         "The lifetime run of 'Device 1' cannot be continued: its record does not name one data "
         "file per pixel."},
        {"origin ahead of the clock",
         [](const QString&, RunRecord& r) {
             // One day ahead exceeds the 3.2 hours by which the start was dated back, so the
             // origin is in the future.
             r.origin_utc = QDateTime::currentDateTimeUtc().addDays(1);
         },
         true, "The lifetime run of 'Device 1' cannot be continued: its time base begins at "},
        {"record garbled",
         [](const QString& d, RunRecord&) { writeAll(d + "/Device 1 Lifetime Run.json", "{"); },
         true, "The run record "},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        RecordingSink sink;
        RunRecord r = interruptedRun(dir.path(), 3.2, sink);
        r.state = RunRecord::State::Running;
        r.write();
        c.change(dir.path(), r);
        // In the garbled case the change has already overwritten the record file; writing the
        // record again would put a valid one back in its place.
        if (QByteArray(c.name) != "record garbled")
            r.write();
        // The panels show pixel 3 while the run has 1 and 2. The search goes by folder and label,
        // so the run is found all the same.
        const LifetimeRunKeeper::Found found =
            LifetimeRunKeeper::findResumable(lifetime(dir.path(), {3}), now);
        EXPECT_EQ(found.record.has_value(), QByteArray(c.refusal).isEmpty()) << c.name;
        EXPECT_EQ(found.interrupted, c.interrupted) << c.name;
        // The empty case needs its own test: each string starts with an empty one, so startsWith
        // alone would let an unexpected refusal pass.
        EXPECT_TRUE(QByteArray(c.refusal).isEmpty() ? found.refusal.isEmpty()
                                                    : found.refusal.startsWith(c.refusal))
            << c.name << ": " << found.refusal.toStdString();
        if (found.record) {
            // The hours are rounded to a tenth, so the moments between taking the time and
            // creating the run do not change "3.2 h".
            EXPECT_EQ(LifetimeRunKeeper::offerText(*found.record, now),
                      "The lifetime run of 'Device 1' (3.2 h of 24 h) was interrupted. "
                      "Continue it?");
        }
    }
}

// A new run of the label in a folder that holds an interrupted run takes the next number for
// its record too: the interrupted run's record keeps every byte, and each run can be chosen by
// its number. Without a number, two interrupted runs are refused with both numbers.
TEST(LifetimeResume, ANewRunNeverTakesOverAnInterruptedRunsRecord) {
    QTemporaryDir dir;
    RecordingSink sink;
    const RunRecord first = interruptedRun(dir.path(), 1.0, sink);
    const QString first_path = dir.filePath("Device 1 Lifetime Run.json");
    // Read before the second run begins, to be compared byte for byte afterwards.
    const QByteArray first_bytes = readAll(first_path);
    RunRecord second;
    {
        LifetimeSave save(sink);
        ASSERT_TRUE(save.createDataFiles(lifetime(dir.path(), {1, 2})));
        EXPECT_EQ(save.runRecordFile(), dir.filePath("Device 1 Lifetime Run (2).json"));
        LifetimeRunKeeper keeper(sink);
        // Sixty seconds are about 0.017 hours, which the choice text below shows as 0.0 h.
        keeper.begin(save, lifetime(dir.path(), {1, 2}),
                     QDateTime::currentDateTimeUtc().addSecs(-60));
        // Copied out while the keeper still exists, because the keeper leaves scope at the end of
        // this block.
        second = *keeper.record();
    } // killed: its lock goes with the process
    EXPECT_EQ(readAll(first_path), first_bytes);
    EXPECT_EQ(RunRecord::read(dir.filePath("Device 1 Lifetime Run (2).json")), second);
    EXPECT_EQ(second.data_files.first().name, "Device 1 Pixel 1 Lifetime (2).csv");

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const SettingDict panels = lifetime(dir.path(), {4});
    // With two candidates no record is picked; the caller gets the numbers and has to ask again
    // with one of them.
    const LifetimeRunKeeper::Found both = LifetimeRunKeeper::findResumable(panels, now);
    EXPECT_FALSE(both.record);
    EXPECT_EQ(both.choices, (QList<qint64>{1, 2}));
    EXPECT_EQ(both.refusal, "Several lifetime runs of 'Device 1' in " + dir.path() +
                                " were interrupted: numbers 1, 2.");
    // The list is in order of the run numbers, so listed[1] is run 2. The loop below relies on the
    // same order when it looks up number - 1.
    const QList<LifetimeRunKeeper::Found> listed = LifetimeRunKeeper::findInterrupted(panels, now);
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(LifetimeRunKeeper::choiceText(listed[1], now),
              "Run 2: 'Device 1' (0.0 h of 24 h), interrupted");
    EXPECT_EQ(LifetimeRunKeeper::findResumable(panels, now, 3).refusal,
              "Nothing to continue: there is no lifetime run of 'Device 1' numbered 3 in " +
                  dir.path() + ".");
    for (const auto& [number, record, path] :
         {std::tuple{qint64(1), first, first_path},
          std::tuple{qint64(2), second, dir.filePath("Device 1 Lifetime Run (2).json")}}) {
        const LifetimeRunKeeper::Found found =
            LifetimeRunKeeper::findResumable(panels, now, number);
        ASSERT_TRUE(found.record) << found.refusal.toStdString();
        EXPECT_EQ(found.number, number);
        EXPECT_EQ(found.path, path);
        // The two records share label, folder and pixels, so the names of the data files are what
        // tells that the chosen number led to the right run.
        EXPECT_EQ(found.record->data_files, record.data_files);
        EXPECT_EQ(listed[number - 1].path, path);
    }

    // Run 1 goes on in its own record; run 2 stays interrupted, and is the one left to offer.
    LifetimeSave save(sink);
    LifetimeRunKeeper keeper(sink);
    const LifetimeRunKeeper::Found one = LifetimeRunKeeper::findResumable(panels, now, 1);
    // The path from the search is passed on, so the continuation is noted in the record that was
    // found.
    keeper.resume(save, *one.record, one.path, QString(), now);
    EXPECT_EQ(RunRecord::read(first_path)->resumed_utc.size(), 1);
    EXPECT_EQ(RunRecord::read(dir.filePath("Device 1 Lifetime Run (2).json")), second);
    EXPECT_EQ(save.filePaths().first(), dir.filePath("Device 1 Pixel 1 Lifetime.csv"));
    // The keeper is still alive and has run 1 in progress, which takes it out of the candidates.
    // One interrupted run remains, so the search needs no number.
    const LifetimeRunKeeper::Found left = LifetimeRunKeeper::findResumable(panels, now);
    ASSERT_TRUE(left.record) << left.refusal.toStdString();
    EXPECT_EQ(left.number, 2);
}

// Every row below the header is checked before a continuation appends to it: a damaged row is
// refused by file and row (the header is row 1), and the files keep every byte. A last row that
// the interruption left without its line end is not damage: the continuation cuts it.
TEST(LifetimeResume, DamagedRowsAreRefusedByFileAndRow) {
    // Named by their row in the file, where the header is row 1, so that the names match the row
    // numbers in the refusals.
    const QByteArray row2 = "0.0,3.0,0.001,10.0,20.0,5.0,2.0,1.0\r\n";
    const QByteArray row3 = "60.0,3.0,0.001,10.0,20.0,5.0,2.0,1.0\r\n";
    const QByteArray row4 = "120.0,3.0,0.001,10.0,20.0,5.0,2.0,1.0\r\n";
    const QByteArray rows = row2 + row3 + row4;
    const auto flipped = [&] {
        QByteArray r = rows;
        // Changes the second character of row 3: "0" is 0x30, and 0x30 ^ 0x40 is 0x70, the letter
        // "p".
        r[row2.size() + 1] = static_cast<char>(r[row2.size() + 1] ^ 0x40); // "60.0" -> "6p.0"
        return r;
    };
    const QString prefix = "The lifetime run of 'Device 1' cannot be continued: ";
    const QString file = "of its data file \"Device 1 Pixel 2 Lifetime.csv\" ";
    // The rules behind the cases: eight cells per row, each a finite number, CR LF at the end, and
    // times that rise strictly and do not pass the present. An equal time is already refused,
    // which catches the duplicated row. An empty row counts as one empty cell, not as none.
    const struct {
        const char* name;
        QByteArray rows;
        QString refusal; // empty: the run may be continued
    } cases[] = {
        {"intact", rows, ""},
        {"half-written last row", rows + "180.0,3.0,0.0", ""},
        {"garbage row", row2 + "\x7f\x01garbage\r\n" + row3,
         "row 3 " + file + "has 1 cell instead of 8."},
        {"bit flip", flipped(), "row 3 " + file + "holds \"6p.0\", which is not a finite number."},
        {"9 cells", row2 + row3.chopped(2) + ",1.0\r\n" + row4,
         "row 3 " + file + "has 9 cells instead of 8."},
        {"duplicated last row", rows + row4,
         "row 5 " + file + "has the time 120.0 s, not after the row before it (120.0 s)."},
        {"time after the present", row2 + "99999.0,3.0,0.001,10.0,20.0,5.0,2.0,1.0\r\n",
         "row 3 " + file +
             "has the time 99999.0 s, later than the present (3600.0 s after the "
             "run began)."},
        {"not a number", row2 + "nan,3.0,0.001,10.0,20.0,5.0,2.0,1.0\r\n",
         "row 3 " + file + "holds \"nan\", which is not a finite number."},
        {"empty cell", row2 + "60.0,3.0,,10.0,20.0,5.0,2.0,1.0\r\n",
         "row 3 " + file + "holds \"\", which is not a finite number."},
        {"bare line feed", row2 + "60.0,3.0,0.001,10.0,20.0,5.0,2.0,1.0\n" + row4,
         "row 3 " + file + "does not end with CR LF."},
        {"empty row", row2 + "\r\n" + row4, "row 3 " + file + "has 1 cell instead of 8."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        RecordingSink sink;
        const RunRecord r = interruptedRun(dir.path(), 1.0, sink);
        const QString one = dir.filePath("Device 1 Pixel 1 Lifetime.csv");
        const QString two = dir.filePath("Device 1 Pixel 2 Lifetime.csv");
        // Pixel 1 stays intact in all cases, so a refusal has to name the second file and the
        // check cannot stop after the first.
        writeAll(one, kLifeHeader + rows);
        writeAll(two, kLifeHeader + c.rows);
        const QByteArray before = readAll(one) + readAll(two);
        // The present is set from the record's own origin, not from the clock, which makes the
        // text exact. It lies 3600.5 s after the start, and the refusal states it in whole seconds
        // as 3600.0.
        const LifetimeRunKeeper::Found found = LifetimeRunKeeper::findResumable(
            lifetime(dir.path(), {1, 2}), r.origin_utc.addMSecs(3600500));
        EXPECT_EQ(found.refusal, c.refusal.isEmpty() ? QString() : prefix + c.refusal);
        EXPECT_EQ(found.record.has_value(), c.refusal.isEmpty());
        EXPECT_EQ(found.interrupted, !c.refusal.isEmpty());
        // Holds for the half-written row too: searching for a run changes nothing, and the cut is
        // left to resume().
        EXPECT_EQ(readAll(one) + readAll(two), before) << "no byte changed";
    }
}

// A time base from the future would keep a continued run waiting until then: refused, naming
// both times.
TEST(LifetimeResume, AnOriginAheadOfTheClockIsRefusedNamingBothTimes) {
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0, 0), QTimeZone::utc());
    const QString format = "yyyy-MM-dd HH:mm:ss";
    // An origin equal to the present is still accepted; the refusal begins after it.
    EXPECT_FALSE(checkOriginNotAhead("Device 1", now, now));
    EXPECT_FALSE(checkOriginNotAhead("Device 1", now.addSecs(-1), now));
    const QDateTime ahead = now.addSecs(3 * 3600);
    // Both times are shown in local time, so the expectation converts them the same way and holds
    // in any time zone.
    EXPECT_EQ(checkOriginNotAhead("Device 1", ahead, now),
              "The lifetime run of 'Device 1' cannot be continued: its time base begins at " +
                  ahead.toLocalTime().toString(format) + ", after the present time " +
                  now.toLocalTime().toString(format) + ". Check the computer's clock.");
}

TEST(LifetimeResume, ContinuesInTheSameFilesWithTheRunsOwnSettings) {
    QTemporaryDir dir;
    RecordingSink sink;
    const RunRecord r = interruptedRun(dir.path(), 1.0, sink);
    const QString one = dir.filePath("Device 1 Pixel 1 Lifetime.csv");
    const QString two = dir.filePath("Device 1 Pixel 2 Lifetime.csv");
    // The power went while pixel 2's row was being written.
    QFile f(two);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // Two whole cells and part of a third, without a line end, which marks the row as cut short.
    f.write("3600.5,3.0,0.00");
    f.close();

    // The panels now show other pixels and another duration: the run keeps its own.
    SettingDict panels = lifetime(dir.path(), {5});
    // The run is about an hour old. Measured against the panels' duration of 1 hour it would be
    // over, so finding it shows that the 24 hours of the record count.
    panels.set("LIFETIME", "duration", 1.0);
    const LifetimeRunKeeper::Found found =
        LifetimeRunKeeper::findResumable(panels, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(found.record) << found.refusal.toStdString();
    // Drops what the setup reported, so that the comparison below sees the messages of the
    // continuation alone.
    sink.lines.clear();
    LifetimeSave save(sink);
    LifetimeRunKeeper keeper(sink);
    const SettingDict settings = keeper
                                     .resume(save, *found.record, found.path, "/dev/ttyUSB1",
                                             QDateTime::currentDateTimeUtc())
                                     .record;
    EXPECT_EQ(sink.lines,
              (QStringList{"M:Continuing the lifetime run of 'Device 1' (1.0 h of 24 h).",
                           "M:The last row of \"Device 1 Pixel 2 Lifetime.csv\", cut short by the "
                           "interruption, was removed."}));
    EXPECT_EQ(settings.toIntList("DEVICE", "pixel_list"), (QList<int>{1, 2}));
    EXPECT_EQ(settings.toDouble("LIFETIME", "duration"), 24.0);
    // The address comes from the call and not from the record, unlike the pixels and the duration.
    EXPECT_EQ(settings.toText("SYSTEM", "address"), "/dev/ttyUSB1");
    EXPECT_EQ(save.filePaths(), (QStringList{one, two}));
    EXPECT_EQ(save.summaryFile(), dir.filePath("Device 1 Lifetime Summary.csv"));
    save.saveData(cycle(3700.0, {1, 2}));
    const QByteArray row0 = "0.0,3.0,0.001,10.0,20.0,5.0,2.0,1.0\r\n";
    const QByteArray row1 = "3700.0,3.0,0.001,10.0,20.0,5.0,2.0,1.0\r\n";
    // The new row follows directly on the first one in both files. Had the torn piece stayed, the
    // row at 3700 s would have been glued to it in pixel 2's file.
    EXPECT_EQ(readAll(one), kLifeHeader + row0 + row1);
    EXPECT_EQ(readAll(two), kLifeHeader + row0 + row1);
    // No numbered copies were made: the folder itself still holds just the two data files. The
    // settings file is in a subfolder and is not counted.
    EXPECT_EQ(QDir(dir.path()).entryList({"*.csv"}, QDir::Files).size(), 2);

    // The record is running again, remembers when it was continued, and keeps its origin.
    const std::optional<RunRecord> now = RunRecord::read(RunRecord::path(dir.path(), "Device 1"));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->state, RunRecord::State::Running);
    EXPECT_EQ(now->origin_utc, r.origin_utc);
    EXPECT_EQ(now->resumed_utc.size(), 1);
    // While it runs, no other program may take it for interrupted.
    EXPECT_EQ(LifetimeRunKeeper::findResumable(panels, QDateTime::currentDateTimeUtc()).refusal,
              "Nothing to continue: the lifetime run of 'Device 1' is still going on in another "
              "program.");
    // Ending the run writes the final state and removes the lock file, and both are checked next.
    keeper.end(LifetimeRunKeeper::End::Completed);
    EXPECT_FALSE(QFile::exists(dir.filePath("Device 1 Lifetime Run.lock")));
    EXPECT_EQ(RunRecord::read(RunRecord::path(dir.path(), "Device 1"))->state,
              RunRecord::State::Completed);
}

// A record from before runs named their summary file: the continued run's summary is the
// summary's name under the number of the run's data files, and the record names it from then on.
TEST(LifetimeResume, AnOlderRecordKeepsTheSummaryUnderTheRunsNumber) {
    QTemporaryDir dir;
    // Pixel 2 blocks number 2 and the plain summary blocks 1, so the run gets 3. A summary name
    // that ignored the number would then be visible at once.
    writeAll(dir.filePath("Device 1 Pixel 2 Lifetime (2).csv"), "x");
    writeAll(dir.filePath("Device 1 Lifetime Summary.csv"), "x");
    RecordingSink sink;
    RunRecord r = interruptedRun(dir.path(), 1.0, sink);
    // The rest of the test depends on this number, so it stops here if the setup gave another one.
    ASSERT_EQ(r.summary_file, "Device 1 Lifetime Summary (3).csv");
    // Such a record had the base name, whatever the number of its run's files.
    ASSERT_TRUE(QFile::remove(dir.filePath("Device 1 Lifetime Run (3).json")));
    r.summary_file.clear();
    // Writes to the plain record name, since the path is built from folder and label without the
    // number.
    r.write();

    const LifetimeRunKeeper::Found found =
        LifetimeRunKeeper::findResumable(r.settings, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(found.record) << found.refusal.toStdString();
    LifetimeSave save(sink);
    LifetimeRunKeeper keeper(sink);
    keeper.resume(save, *found.record, found.path, QString(), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(save.filePaths().first(), dir.filePath("Device 1 Pixel 1 Lifetime (3).csv"));
    // The 3 cannot come from the record's own name, which is plain, nor from its empty summary
    // entry; the names of the data files are what carries it.
    EXPECT_EQ(save.summaryFile(), dir.filePath("Device 1 Lifetime Summary (3).csv"));
    EXPECT_EQ(RunRecord::read(RunRecord::path(dir.path(), "Device 1"))->summary_file,
              "Device 1 Lifetime Summary (3).csv");
    keeper.end(LifetimeRunKeeper::End::Stopped);
}
