/*
 * Runs the saving of sweeps and of lifetime runs against temporary folders and compares the
 * written bytes and the reported lines exactly. A sweep is saved in one call, data files first and
 * the settings file after them. A lifetime run first creates its files and then takes one cycle at
 * a time, keeping rows that cannot be written in memory until a later cycle or an explicit retry;
 * a run without a save folder collects its rows and is copied out later. Errors, messages and the
 * saved signal end up in one list of the sink, so their order is checked too.
 */
#include "files/SaveSequences.h"
#include "FilesTestSupport.h"
#include "core/SettingsTable.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lucivolt;
using filestest::readAll;
using filestest::RecordingSink;

namespace {

// Seven columns without a time; the lifetime header below puts the time in front of the same
// seven.
const QByteArray kIvlHeader =
    "V (V),I (A),Illuminance (lx),Luminance (cd/m^2),White Count,CE (cd/A),PE (lm/W)\r\n";
const QByteArray kLifeHeader = "Time (s),V (V),I (A),Illuminance (lx),Luminance (cd/m^2),"
                               "White Count,CE (cd/A),PE (lm/W)\r\n";

// The example sweep: autorange, "5000 lx", sampling index 5, pixels 1 to 4, 1 cm², not
// inverted, light on, 0 V to 1 V by 0.1 V, no settle time, no hysteresis.
const QByteArray kExampleIvlSettings = "Current Range,0\r\n"
                                       "Lux Range,2\r\n"
                                       "Sampling Rate,4096\r\n"
                                       "Pixels to Measure,\"[1, 2, 3, 4]\"\r\n"
                                       "Pixel Area (cm^2),1.0\r\n"
                                       "Inverted Device,False\r\n"
                                       "Measure Light,True\r\n"
                                       "Start Voltage (V),0.0\r\n"
                                       "End Voltage (V),1.0\r\n"
                                       "Voltage Increment (V),0.1\r\n"
                                       "Settle Time (s),0.0\r\n"
                                       "Hysteresis I-V,False\r\n";

// Used for two roles: the settings a run was made with, and those the panels show when it is
// saved. Passing different ones for each shows which role a value is taken from.
SettingDict settings(SettingsTab tab, const QString& directory,
                     const QString& device = "Device 1") {
    SettingDict d = initialSettings(tab);
    d.set("SAVE", "directory", directory);
    d.set("SAVE", "device", device);
    return d;
}

// The arguments are in the order of the file columns, so a row in an expected text reads like the
// call that made it.
Point point(double v, double i, double lux, double lum, double white, double ce, double pe) {
    Point p;
    p.values = {v, i, lux, lum, white, ce, pe};
    return p;
}

IvlResult twoPixels() {
    // Pixel 3 comes before pixel 1, so the tests can tell the order of the result from the order
    // of the pixel numbers.
    PixelSeries a{3, {}};
    a.series.append(point(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0));
    // Chosen for the number format: 1.5e-06 and 1e-05 are written with an exponent, 0.0001 without
    // one, and the whole number 1234 as 1234.0.
    a.series.append(point(2.0, 1.5e-06, 0.0001, 12.5, 1234, 1e-05, 2.5e-07));
    PixelSeries b{1, {}}; // stopped before its first point
    return {a, b};
}

} // namespace

TEST(IvlSave, WritesOneFilePerPixelThenTheSettingsFile) {
    QTemporaryDir dir;
    RecordingSink sink;
    IvlSave save(sink);
    const SettingDict s = settings(SettingsTab::Ivl, dir.path());
    ASSERT_TRUE(save.saveData(twoPixels(), s, s));
    // The saved signal comes before the message, and the message names the folder, not the single
    // files.
    EXPECT_EQ(sink.lines, (QStringList{"SAVED", "M:Data saved to " + dir.path()}));
    EXPECT_EQ(
        save.writtenFiles(),
        (QStringList{dir.filePath("Device 1 Pixel 3.csv"), dir.filePath("Device 1 Pixel 1.csv"),
                     dir.filePath("Settings/Device 1 IVL Settings.csv")}));
    EXPECT_EQ(readAll(dir.filePath("Device 1 Pixel 3.csv")),
              kIvlHeader + "0.0,0.0,0.0,0.0,0.0,0.0,0.0\r\n"
                           "2.0,1.5e-06,0.0001,12.5,1234.0,1e-05,2.5e-07\r\n");
    EXPECT_EQ(readAll(dir.filePath("Device 1 Pixel 1.csv")), kIvlHeader);
    // The pixel row lists 1 to 4 although the result holds 3 and 1: it comes from the settings,
    // not from the data. The list is quoted because it contains commas.
    EXPECT_EQ(readAll(dir.filePath("Settings/Device 1 IVL Settings.csv")), kExampleIvlSettings);

    // A second save never overwrites: numbered names beside the first ones.
    sink.lines.clear();
    ASSERT_TRUE(save.saveData(twoPixels(), s, s));
    // The same object is used again, and its list holds the three files of the latest save, not
    // all six.
    EXPECT_EQ(save.writtenFiles(),
              (QStringList{dir.filePath("Device 1 Pixel 3 (2).csv"),
                           dir.filePath("Device 1 Pixel 1 (2).csv"),
                           dir.filePath("Settings/Device 1 IVL Settings (2).csv")}));
}

TEST(IvlSave, SettingsRowsComeFromTheRunAndThePathFromThePanels) {
    QTemporaryDir dir;
    // The folder has to exist before the save, which refuses a missing one instead of creating it.
    QDir(dir.path()).mkdir("later");
    RecordingSink sink;
    IvlSave save(sink);
    SettingDict run = settings(SettingsTab::Ivl, dir.path());
    // A list of one pixel contains no comma, so it is written as [5] without quotes.
    run.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{5}));
    run.set("DEVICE", "inverted", 1);
    run.set("IVL", "start_v", 2.0);
    // The end lies below the start while the increment is positive. The file repeats the values as
    // they were set, without swapping or changing a sign.
    run.set("IVL", "end_v", -0.5);
    run.set("IVL", "inc_v", 0.025);
    run.set("IVL", "settle_time", 0.4);
    run.set("IVL", "hysteresis", 1);
    run.set("IVL", "meas_light", 0);
    run.set("SYSTEM", "led_i_range", 5);
    run.set("SYSTEM", "lux_range", 0);
    // The file holds the number of samples, not the index: 128 doubled index times, so 5 gives
    // 4096 and 8 gives 32768.
    run.set("SYSTEM", "osr", 8);
    const SettingDict panels = settings(SettingsTab::Ivl, dir.filePath("later"), "Other");
    // The panels come before the run in the argument list. Both have the same type, so a swap
    // would compile and save under the wrong label.
    ASSERT_TRUE(save.saveData(twoPixels(), panels, run));
    EXPECT_EQ(
        readAll(dir.filePath("later/Settings/Other IVL Settings.csv")),
        QByteArray("Current Range,5\r\nLux Range,1\r\nSampling Rate,32768\r\n"
                   "Pixels to Measure,[5]\r\nPixel Area (cm^2),1.0\r\nInverted Device,True\r\n"
                   "Measure Light,False\r\nStart Voltage (V),2.0\r\nEnd Voltage (V),-0.5\r\n"
                   "Voltage Increment (V),0.025\r\nSettle Time (s),0.4\r\n"
                   "Hysteresis I-V,True\r\n"));
    // The name takes its pixel from the result. The run's own list has pixel 5 alone, and that
    // plays no part here.
    EXPECT_TRUE(QFile::exists(dir.filePath("later/Other Pixel 3.csv")));
}

TEST(IvlSave, FailureBranchesAndTheirMessages) {
    QTemporaryDir dir;
    const SettingDict s = settings(SettingsTab::Ivl, dir.path());
    {
        RecordingSink sink;
        EXPECT_FALSE(IvlSave(sink).saveData({}, s, s));
        EXPECT_EQ(sink.lines, QStringList{"E:No data to save."});
    }
    {
        RecordingSink sink;
        const SettingDict absent = settings(SettingsTab::Ivl, dir.filePath("absent"));
        EXPECT_FALSE(IvlSave(sink).saveData(twoPixels(), absent, s));
        EXPECT_EQ(sink.lines, QStringList{"E:Save directory does not exist"});
        // The refused save must not have created the folder on its way.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("absent")));
    }
    {
        RecordingSink sink;
        const SettingDict bad = settings(SettingsTab::Ivl, dir.path(), "a:b");
        EXPECT_FALSE(IvlSave(sink).saveData(twoPixels(), bad, s));
        EXPECT_EQ(sink.lines.size(), 1);
        // Just the start is compared, as the message goes on after it. The colon in "a:b" is what
        // makes the label invalid.
        EXPECT_TRUE(sink.lines[0].startsWith("E:File name not valid, cannot contain"));
    }
    {
        // The second pixel's file does not fit on the "disk": the first one stays.
        QTemporaryDir d2;
        IvlResult result = twoPixels();
        // Each of these rows takes about 31 bytes, so 200 of them come to more than 6000 and
        // exceed the limit of 1000 below. The first pixel's header and two rows stay well under
        // it.
        for (int i = 0; i < 200; ++i)
            result[1].series.append(point(i * 0.01, 1e-3, 1, 2, 3, 4, 5));
        RecordingSink sink;
        const SettingDict here = settings(SettingsTab::Ivl, d2.path());
        {
            // Applies to the inner block, so the checks that follow run without the limit.
            filestest::FileSizeLimit limit(1000);
            EXPECT_FALSE(IvlSave(sink).saveData(result, here, here));
        }
        EXPECT_EQ(sink.lines, QStringList{"E:Error saving data."});
        EXPECT_TRUE(QFile::exists(d2.filePath("Device 1 Pixel 3.csv")));
        // No partial or empty file, and no temporary file, is left for the pixel that failed.
        EXPECT_EQ(QDir(d2.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"Device 1 Pixel 3.csv"});
        // The settings file comes after the data files, so a failure among those ends the save
        // before its folder is made.
        EXPECT_FALSE(QFileInfo::exists(d2.filePath("Settings")));
    }
}

TEST(IvlSave, SettingsFileFailuresStillReportTheSave) {
    // A disk too full for the settings file is too full for the run record too: both say so.
    struct Case {
        const char* name;
        QStringList messages;
    } cases[] = {{"folder", {"E:Error saving settings"}},
                 {"missing", {"E:Error saving settings"}},
                 {"write", {"E:Error saving settings.", "E:Error saving run record."}}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        SettingDict panels = settings(SettingsTab::Ivl, dir.path());
        SettingDict run = panels;
        // One pixel without points gives a file of the header alone, 81 bytes.
        IvlResult headerOnly = {PixelSeries{1, {}}};
        RecordingSink sink;
        bool saved = false;
        if (QString(c.name) == "folder") {
            // A file already has the name of the folder, so the folder cannot be created.
            filestest::writeAll(dir.filePath("Settings"), "a file, not a folder");
            saved = IvlSave(sink).saveData(headerOnly, panels, run);
        } else if (QString(c.name) == "missing") {
            // With nearly all settings missing, the rows of the settings file cannot be built. The
            // data file is still written, because its path comes from the panels.
            run = SettingDict();
            run.set("SYSTEM", "osr", 5);
            saved = IvlSave(sink).saveData(headerOnly, panels, run);
        } else {
            // Header-only data files fit, the settings file does not.
            filestest::FileSizeLimit limit(150);
            saved = IvlSave(sink).saveData(headerOnly, panels, run);
        }
        EXPECT_TRUE(saved) << c.name;
        // The errors come first and the saved signal still follows: a lost settings file does not
        // turn a save of the data into a failure.
        EXPECT_EQ(sink.lines, (c.messages + QStringList{"SAVED", "M:Data saved to " + dir.path()}))
            << c.name;
    }
}

TEST(LifetimeSave, CreatesHeadersAndTheSettingsFileThenAppendsRows) {
    QTemporaryDir dir;
    // Pixel 2 alone blocks number 1, yet the files of pixels 1 and 4 have to move to (2) with it.
    filestest::writeAll(dir.filePath("Device 1 Pixel 2 Lifetime.csv"), "earlier run");
    SettingDict s = settings(SettingsTab::Lifetime, dir.path());
    s.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{1, 2, 4}));
    s.set("LIFETIME", "interval", 1.0);
    s.set("LIFETIME", "duration", 0.05);
    s.set("LIFETIME", "hold_v", 3.0);
    RecordingSink sink;
    LifetimeSave save(sink);
    ASSERT_TRUE(save.createDataFiles(s));
    EXPECT_TRUE(sink.lines.isEmpty());
    // One number for all files of the run.
    EXPECT_EQ(save.filePaths(), (QStringList{dir.filePath("Device 1 Pixel 1 Lifetime (2).csv"),
                                             dir.filePath("Device 1 Pixel 2 Lifetime (2).csv"),
                                             dir.filePath("Device 1 Pixel 4 Lifetime (2).csv")}));
    EXPECT_EQ(readAll(dir.filePath("Device 1 Pixel 2 Lifetime.csv")), "earlier run");
    EXPECT_EQ(readAll(save.settingsFile()),
              QByteArray("Current Range,0\r\nLux Range,2\r\nSampling Rate,4096\r\n"
                         "Pixels to Measure,\"[1, 2, 4]\"\r\nPixel Area (cm^2),1.0\r\n"
                         "Inverted Device,False\r\nDuration (Hours),0.05\r\n"
                         "Interval (mins),1.0\r\nHold Voltage (V),3.0\r\n"));
    EXPECT_EQ(save.settingsFile(), dir.filePath("Settings/Device 1 Lifetime Settings (2).csv"));

    CycleRecord cycle;
    // The current depends on the pixel, 0.003 for pixel 2 and 0.006 for pixel 4, so a row in the
    // wrong file would show.
    for (int pixel : {1, 2, 4})
        cycle.append(CyclePoint{pixel, 60.5, point(3.0, 0.0015 * pixel, 10, 20, 1234, 0.5, 0.25)});
    save.saveData(cycle);
    EXPECT_EQ(readAll(save.filePaths()[1]),
              kLifeHeader + "60.5,3.0,0.003,10.0,20.0,1234.0,0.5,0.25\r\n");
    // Once a pixel has left the run its cycles are shorter: every point still goes to the file
    // of its own pixel, never to the file at its position; a pixel without a file is dropped.
    CycleRecord later = cycle.mid(1);
    later.append(CyclePoint{7, 60.5, point(3.0, 1, 1, 1, 1, 1, 1)});
    save.saveData(later);
    // One header and one row: pixel 1 was in the first cycle and not in the second.
    EXPECT_EQ(readAll(save.filePaths()[0]).count("\r\n"), 2);
    EXPECT_EQ(readAll(save.filePaths()[1]), kLifeHeader +
                                                "60.5,3.0,0.003,10.0,20.0,1234.0,0.5,0.25\r\n" +
                                                "60.5,3.0,0.003,10.0,20.0,1234.0,0.5,0.25\r\n");
    EXPECT_EQ(readAll(save.filePaths()[2]).count("0.006,"), 2);
    // Three points of the first cycle and two of the second; the dropped point of pixel 7 is not
    // counted.
    EXPECT_EQ(save.rowsReceived(), 5);
    EXPECT_TRUE(sink.lines.isEmpty());
}

TEST(LifetimeSave, RefusedStarts) {
    QTemporaryDir dir;
    {
        RecordingSink sink;
        LifetimeSave save(sink);
        // The three calls lack the label, both values, and the directory in turn. The messages
        // below have the same order, one for each refused start.
        EXPECT_FALSE(save.createDataFiles(settings(SettingsTab::Lifetime, dir.path(), "")));
        EXPECT_FALSE(save.createDataFiles(settings(SettingsTab::Lifetime, "", "")));
        EXPECT_FALSE(save.createDataFiles(settings(SettingsTab::Lifetime, "", "x")));
        EXPECT_EQ(sink.lines, (QStringList{"E:No device label entered",
                                           "E:No save directory or device label entered",
                                           "E:No save directory entered"}));
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
    }
    {
        // Pixel 12's name is one byte too long: pixel 1's header-only file stays, and neither a
        // settings file nor a run follows.
        const QString device(255 - int(QString(" Pixel 1 Lifetime.csv").size()), 'd');
        // The ending of pixel 1's name has 21 characters, which leaves 234 for the label and makes
        // that name 255 bytes long, the usual limit for a file name on Linux. Pixel 12 needs one
        // digit more and reaches 256.
        SettingDict s = settings(SettingsTab::Lifetime, dir.path(), device);
        s.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{1, 12}));
        RecordingSink sink;
        LifetimeSave save(sink);
        EXPECT_FALSE(save.createDataFiles(s));
        EXPECT_EQ(sink.lines, QStringList{"E:Save directory or file name not valid"});
        EXPECT_EQ(readAll(dir.filePath(device + " Pixel 1 Lifetime.csv")), kLifeHeader);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("Settings")));
    }
    {
        // A settings file that cannot be written does not stop the run.
        QTemporaryDir d2;
        filestest::writeAll(d2.filePath("Settings"), "x");
        RecordingSink sink;
        LifetimeSave save(sink);
        EXPECT_TRUE(save.createDataFiles(settings(SettingsTab::Lifetime, d2.path())));
        EXPECT_EQ(sink.lines, QStringList{"E:Error saving settings"});
        // The pixel list was not overridden here, so the initial one with four pixels applies.
        EXPECT_EQ(save.filePaths().size(), 4);
        SettingDict partial;
        partial.set("SAVE", "directory", d2.path());
        partial.set("SAVE", "device", "P");
        // Clears the obstacle first, so that the failure that follows comes from the missing
        // settings and not from the folder.
        QFile::remove(d2.filePath("Settings"));
        sink.lines.clear();
        EXPECT_FALSE(save.saveMeasurementSettings(partial));
        EXPECT_EQ(sink.lines, QStringList{"E:Error saving measurement settings"});
    }
}

// A row that cannot be written waits in memory and goes out, in order, before the next row of
// its file; one warning is shown while rows wait, with how many there are.
TEST(LifetimeSave, RowsThatCannotBeWrittenWaitAndGoOutInOrder) {
    QTemporaryDir dir;
    SettingDict s = settings(SettingsTab::Lifetime, dir.path());
    s.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{1, 2}));
    RecordingSink sink;
    LifetimeSave save(sink);
    ASSERT_TRUE(save.createDataFiles(s));
    const QString one = save.filePaths()[0];
    const QString two = save.filePaths()[1];
    // Both pixels get the same values, so their files must end up identical, whichever of them had
    // to wait.
    const auto cycle = [](double t) {
        return CycleRecord{CyclePoint{1, t, point(1, 2, 3, 4, 5, 6, 7)},
                           CyclePoint{2, t, point(1, 2, 3, 4, 5, 6, 7)}};
    };
    const auto row = [](double t) {
        return QByteArray::number(t, 'f', 1) + ",1.0,2.0,3.0,4.0,5.0,6.0,7.0\r\n";
    };
    save.saveData(cycle(0));

    // Held by something else for two cycles: pixel 2 goes on, pixel 1's rows wait.
    QFile::rename(one, one + ".away");
    // A folder with the file's own name makes the write fail. Moving the file away would not be
    // enough, because a missing file is simply created again, as the end of this test shows.
    QDir(dir.path()).mkdir(QFileInfo(one).fileName());
    save.saveData(cycle(60));
    save.saveData(cycle(120));
    EXPECT_EQ(save.waitingRows(), 2);
    // Two rows wait by now, but the warning was given at the first failed cycle and states the
    // count of that moment.
    EXPECT_EQ(sink.lines, QStringList{"E:Error saving data. 1 row is waiting to be written; "
                                      "trying again at every cycle."});
    // The folder has to go before the rename, which needs the name to be free.
    QDir(dir.path()).rmdir(QFileInfo(one).fileName());
    QFile::rename(one + ".away", one);
    save.saveData(cycle(180));
    EXPECT_EQ(save.waitingRows(), 0);
    EXPECT_EQ(sink.lines.last(), "M:Saving data again: the rows that waited are written.");
    // The rows of 60 s and 120 s come before that of 180 s, although all three were written during
    // the same call.
    EXPECT_EQ(readAll(one), kLifeHeader + row(0) + row(60) + row(120) + row(180));
    EXPECT_EQ(readAll(two), readAll(one));

    // A full disk for two cycles: no partial row, one warning, then everything once it fits.
    sink.lines.clear();
    const QByteArray before = readAll(one);
    {
        // Ten more bytes are less than a row but enough for a part of one, so a write that left
        // its beginning behind would change the file. Both files have the same length here, so the
        // limit stops both.
        filestest::FileSizeLimit limit(static_cast<rlim_t>(before.size() + 10));
        save.saveData(cycle(240));
        save.saveData(cycle(300));
        // The retry reports failure while rows remain and keeps them in memory for the next
        // attempt.
        EXPECT_FALSE(save.retryWaiting());
    }
    // Two pixels over two cycles make four rows, while the warning below speaks of 2, the count
    // after the first of the cycles.
    EXPECT_EQ(save.waitingRows(), 4);
    EXPECT_EQ(readAll(one), before);
    EXPECT_EQ(sink.lines, QStringList{"E:Error saving data. The disk is full: 2 rows are waiting "
                                      "to be written; trying again at every cycle."});
    // The waiting rows go out without a new cycle, so a caller can empty the memory after the last
    // measurement.
    EXPECT_TRUE(save.retryWaiting());
    EXPECT_EQ(readAll(one), before + row(240) + row(300));
    EXPECT_EQ(readAll(two), readAll(one));

    // Missing: a removed file comes back with the rows from then on.
    QFile::remove(two);
    save.saveData(cycle(360));
    EXPECT_EQ(readAll(two), row(360));
    // Seven cycles of two points. Rows that waited are counted once, when they arrive, and not
    // again when they are written.
    EXPECT_EQ(save.rowsReceived(), 14);
}

// Data kept for a later save (saving off, or rows that never found room) become complete data
// files in the folder the panels name, with the run's settings.
TEST(LifetimeSave, CopiesHoldEveryRowWhereTheRunWasNotSaved) {
    QTemporaryDir dir;
    SettingDict run = settings(SettingsTab::Lifetime, dir.path(), "Run");
    run.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{3, 5}));
    run.set("LIFETIME", "hold_v", 2.5);
    RecordingSink sink;
    LifetimeSave save(sink);
    // Takes the place of createDataFiles() when the run is not to be saved; saveData() is then
    // used in the same way.
    save.createHoldingFiles(run);
    EXPECT_FALSE(save.savesToFolder());
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "nothing is written into the save folder";
    for (double t : {0.0, 60.0})
        save.saveData(CycleRecord{CyclePoint{3, t, point(2.5, 1e-3, 1, 2, 3, 4, 5)},
                                  CyclePoint{5, t, point(2.5, 2e-3, 1, 2, 3, 4, 5)}});
    // Pixel 3 has left the run: pixel 5's row stays in pixel 5's file.
    save.saveData(CycleRecord{CyclePoint{5, 120.0, point(2.5, 2e-3, 1, 2, 3, 4, 5)}});
    const SettingDict panels = settings(SettingsTab::Lifetime, dir.path(), "Later");
    // Needs nothing but the panels: the rows and the run's settings are already held by the
    // object.
    ASSERT_TRUE(save.saveCopies(panels));
    EXPECT_EQ(sink.lines, (QStringList{"SAVED", "M:Data saved to " + dir.path()}));
    EXPECT_EQ(readAll(dir.filePath("Later Pixel 5 Lifetime.csv")),
              kLifeHeader + "0.0,2.5,0.002,1.0,2.0,3.0,4.0,5.0\r\n" +
                  "60.0,2.5,0.002,1.0,2.0,3.0,4.0,5.0\r\n" +
                  "120.0,2.5,0.002,1.0,2.0,3.0,4.0,5.0\r\n");
    // The header and two rows, since pixel 3 is missing from the third cycle.
    EXPECT_EQ(readAll(dir.filePath("Later Pixel 3 Lifetime.csv")).count("\r\n"), 3);
    // The 2.5 V were set for the run and not in the panels, which supply just the folder and the
    // label.
    EXPECT_TRUE(readAll(dir.filePath("Settings/Later Lifetime Settings.csv"))
                    .contains("Hold Voltage (V),2.5\r\n"));
    // Saved again: numbered names, never an overwrite.
    ASSERT_TRUE(save.saveCopies(panels));
    EXPECT_TRUE(QFile::exists(dir.filePath("Later Pixel 3 Lifetime (2).csv")));

    // The rows of a run that saved into its folder but could not write its last rows.
    QTemporaryDir other;
    LifetimeSave full(sink);
    ASSERT_TRUE(full.createDataFiles(run));
    {
        // The header is 90 bytes and already on disk, and a row takes 35, so the 10 bytes left are
        // too few for it. Both pixels' rows therefore stay in memory.
        filestest::FileSizeLimit limit(static_cast<rlim_t>(kLifeHeader.size() + 10));
        full.saveData(CycleRecord{CyclePoint{3, 0.0, point(2.5, 1e-3, 1, 2, 3, 4, 5)},
                                  CyclePoint{5, 0.0, point(2.5, 2e-3, 1, 2, 3, 4, 5)}});
    }
    EXPECT_EQ(full.waitingRows(), 2);
    ASSERT_TRUE(full.saveCopies(settings(SettingsTab::Lifetime, other.path(), "Run")));
    // The copy has the row that never reached the run's own file, placed after a header of its
    // own.
    EXPECT_EQ(readAll(other.filePath("Run Pixel 3 Lifetime.csv")),
              kLifeHeader + "0.0,2.5,0.001,1.0,2.0,3.0,4.0,5.0\r\n");
}
