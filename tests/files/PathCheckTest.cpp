/*
 * Checks the path rules for saving measurement files and the size estimates made before a run.
 * Most tests walk a table of cases against real entries in a temporary folder, since the answers
 * depend on what exists on disk and who may write there. Expected messages are compared as full
 * text, so changing a message means changing the table too. The free-space test needs no large
 * files: it asks for an impossible size, and it bounds the estimates from above or below instead
 * of fixing exact byte counts.
 */
#include "FilesTestSupport.h"
#include "core/SettingsTable.h"
#include "files/FilePathCheck.h"
#include "files/FreeSpace.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

using namespace lucivolt;

TEST(PathCheck, SaveCheckTestsInOrder) {
    QTemporaryDir dir;
    const QString forbidden = "File name not valid, cannot contain \\ / : * ? \" < > |";
    EXPECT_EQ(forbiddenCharactersMessage(), forbidden);
    // Rows with two faults pin the order of the checks: "." with an empty name reports the
    // directory, and an absent folder with an empty name reports the folder. The name is looked at
    // last.
    struct Case {
        QString folder;
        QString name;
        QString message;
    } cases[] = {
        {"", "a.csv", "No save directory entered"},
        {".", "a.csv", "No save directory entered"},
        {".", "", "No save directory entered"},
        {dir.filePath("absent"), "a.csv", "Save directory does not exist"},
        {dir.filePath("absent"), "", "Save directory does not exist"},
        {dir.path(), "", "No file name entered"},
        {dir.path(), "a:b.csv", forbidden},
        {dir.path(), "what?.csv", forbidden},
        {dir.path(), QString(256, 'x') + ".csv", "Save directory or file name not valid"},
        {dir.path(), "Device 1 Pixel 1.csv", ""},
        {dir.path(), QString::fromUtf8("Gerät 1 % = #.csv"), ""},
    };
    for (const Case& c : cases) {
        const PathCheck check = validSaveCheck(c.folder, c.name);
        // An empty expected message stands for a valid pair, so one column covers both fields of
        // the result.
        EXPECT_EQ(check.valid, c.message.isEmpty())
            << c.folder.toStdString() << " / " << c.name.toStdString();
        EXPECT_EQ(check.message, c.message) << c.name.toStdString();
    }
    // Puts the forbidden character between two letters, so nothing else about the name can cause
    // the refusal.
    for (QChar c : forbiddenFileNameCharacters())
        EXPECT_EQ(validSaveCheck(dir.path(), QString("a") + c + "b").message, forbidden);
    // The check creates nothing.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("absent")));
    // A plain file is no save folder.
    filestest::writeAll(dir.filePath("file"), "x");
    EXPECT_EQ(validSaveCheck(dir.filePath("file"), "a.csv").message,
              "Save directory does not exist");

    // A bare name has no folder part and is refused here, while pathCreatable below accepts one as
    // lying in the current folder.
    EXPECT_EQ(validFullPathCheck("Device 1 Pixel 1.csv").message, "No save directory entered");
    EXPECT_EQ(validFullPathCheck(dir.filePath("absent/a.csv")).message,
              "Save directory does not exist");
    EXPECT_TRUE(validFullPathCheck(dir.filePath("a.csv")).valid);
}

TEST(PathCheck, FolderThatCannotBeWrittenIsRefused) {
    // The save folder itself is what must be writable. Root may write anywhere that is not
    // mounted read-only, so look for such a folder there.
    QString folder;
    QTemporaryDir dir;
    // Mode bits do not stop root on an ordinary file system, so taking away the write bit proves
    // nothing for that user.
    if (geteuid() != 0) {
        QDir(dir.path()).mkdir("ro");
        // Read and execute let the owner list and enter the folder but create nothing in it. It
        // stays empty, and removing an empty folder needs write permission on its parent alone, so
        // the temporary folder can still be cleaned up.
        QFile::setPermissions(dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        folder = dir.filePath("ro");
    } else {
        for (const char* candidate : {"/sys", "/proc/sys"})
            if (QFileInfo(candidate).isDir() && !QFileInfo(candidate).isWritable())
                folder = candidate;
    }
    // An empty folder would turn the path below into "/a.csv" and test the root directory instead,
    // so the test skips here.
    if (folder.isEmpty())
        GTEST_SKIP() << "no read-only folder available to this user";
    EXPECT_FALSE(pathCreatable(folder + "/a.csv"));
    EXPECT_EQ(validSaveCheck(folder, "a.csv").message, "Save directory cannot be written");
    EXPECT_FALSE(pathExistsOrCreatable(folder + "/a.csv"));
}

// The number goes before the last suffix, so "a.b.csv" gives "a.b (2).csv". A leading dot starts
// no suffix, and a number already in the wanted name belongs to its stem: "A Pixel 1 (2).csv"
// becomes "A Pixel 1 (2) (2).csv". Counting starts at 2 and takes the first free number, even when
// 3 is taken.
TEST(PathCheck, FreeNamesFollowTheBaseStemAndFillGaps) {
    struct Case {
        const char* wanted;
        QStringList existing;
        const char* expected;
    } cases[] = {
        {"A Pixel 1.csv", {}, "A Pixel 1.csv"},
        {"A Pixel 1.csv", {"A Pixel 1.csv"}, "A Pixel 1 (2).csv"},
        {"A Pixel 1.csv", {"A Pixel 1.csv", "A Pixel 1 (2).csv"}, "A Pixel 1 (3).csv"},
        {"A Pixel 1.csv", {"A Pixel 1.csv", "A Pixel 1 (3).csv"}, "A Pixel 1 (2).csv"},
        {"A Pixel 1 (2).csv", {"A Pixel 1 (2).csv"}, "A Pixel 1 (2) (2).csv"},
        {"a.b.csv", {"a.b.csv"}, "a.b (2).csv"},
        {"Notes", {"Notes"}, "Notes (2)"},
        {".hidden", {".hidden"}, ".hidden (2)"},
        {"taken.csv", {"taken.csv/"}, "taken (2).csv"}, // a folder of that name counts
    };
    for (const Case& c : cases) {
        // A fresh folder for each case keeps files of earlier rows from counting as taken.
        QTemporaryDir dir;
        for (const QString& e : c.existing) {
            // A trailing slash in the table marks an entry to be made as a folder; the slash is
            // cut off before mkdir.
            if (e.endsWith('/'))
                QDir(dir.path()).mkdir(e.chopped(1));
            else
                filestest::writeAll(dir.filePath(e), "x");
        }
        EXPECT_EQ(checkExisting(dir.filePath(c.wanted)), dir.filePath(c.expected)) << c.expected;
    }
    // A dangling link is something in the way too: writing through it would create its target.
    QTemporaryDir dir;
    // The target is left uncreated. An existence test that follows links would report this name as
    // free.
    QFile::link(dir.filePath("nowhere"), dir.filePath("link.csv"));
    EXPECT_EQ(checkExisting(dir.filePath("link.csv")), dir.filePath("link (2).csv"));
    EXPECT_EQ(checkExisting("bare.csv"), "bare.csv");
}

TEST(PathCheck, NameValidityAndCreatability) {
    QTemporaryDir dir;
    // The limit is 255 bytes per path component, not characters: 128 times é takes two bytes each
    // in UTF-8, which makes 256. The last row has short components but 1 + 400 * 10 + 399 = 4400
    // characters in all, so there the total length is what fails. Missing folders do not matter to
    // this check.
    struct Case {
        QString path;
        bool valid;
    } cases[] = {
        {"", false},
        {"/tmp/ok.csv", true},
        {"/does/not/exist/file.csv", true},
        {"relative/name.csv", true},
        {"/tmp/" + QString(255, 'x'), true},
        {"/tmp/" + QString(256, 'x'), false},
        {"/tmp/" + QString(128, QChar(0x00e9)), false}, // 256 bytes when encoded
        {QString("/tmp/a") + QChar(0) + "b", false},
        {"/" + QStringList(QList<QString>(400, "abcdefghij")).join('/'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathnameValid(c.path), c.valid) << c.path.left(40).toStdString();

    EXPECT_TRUE(pathCreatable(dir.filePath("new.csv")));
    EXPECT_TRUE(pathCreatable("no-folder.csv")); // the current folder
    // One missing folder level is enough for a refusal: the parent must already exist, it is not
    // counted as something to be created.
    EXPECT_FALSE(pathCreatable(dir.filePath("absent/new.csv")));
    EXPECT_TRUE(pathExistsOrCreatable(dir.filePath("new.csv")));
    EXPECT_FALSE(pathExistsOrCreatable(dir.filePath("absent/new.csv")));
    EXPECT_FALSE(pathExistsOrCreatable(""));
}

// The free-space check before a run drives anything: the estimate of a run's files against the
// folder's free space.
TEST(FreeSpace, ARunIsRefusedOnlyWhenItsFilesClearlyDoNotFit) {
    QTemporaryDir dir;
    // The result tests false when the files fit and otherwise holds the message to show.
    EXPECT_FALSE(checkFreeSpace(dir.path(), 1));
    // Half the maximum is more than any disk offers, yet leaves room to add 1023 when rounding up
    // to whole kB, where the full maximum would overflow.
    const qint64 huge = std::numeric_limits<qint64>::max() / 2;
    EXPECT_EQ(checkFreeSpace(dir.path(), huge),
              QString("Not enough free space in %1: about %2 kB needed")
                  .arg(dir.path())
                  .arg((huge + 1023) / 1024));

    // A lifetime run is measured by its first hour: one pixel without a pause writes some ten
    // rows a second, twelve pixels at one minute a few hundred rows, a run of 36 s only its own.
    const auto lifetime = [](const char* pixels, const char* interval, const char* duration) {
        PanelState s(SettingsTab::Lifetime);
        s.setFromText("DEVICE", "pixel_list", pixels);
        s.setFromText("LIFETIME", "interval", interval);
        s.setFromText("LIFETIME", "duration", duration);
        return lifetimeFirstHourBytes(s.settingDict());
    };
    // Ten rows a second for 3600 s are about 36000 rows, so the bound asks for a little over 83
    // bytes a row.
    EXPECT_GT(lifetime("[1]", "0", "24"), 3'000'000);
    // Eight pixels once a minute give 480 rows in the first hour. The duration of 1000 hours must
    // not enter, or the estimate would far exceed the bound.
    EXPECT_LT(lifetime("[1, 2, 3, 4, 5, 6, 7, 8]", "1", "1000"), 100'000);
    // 0.01 hours are 36 s, about 360 rows. An estimate for a full hour would break this bound.
    EXPECT_LT(lifetime("[1]", "0", "0.01"), 60'000);
    EXPECT_GT(ivlFilesBytes(1000, 4), ivlFilesBytes(100, 4));
}
