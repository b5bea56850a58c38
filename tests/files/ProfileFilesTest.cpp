/*
 * Checks how tab settings are stored as named profile files and read back. The fixture redirects
 * the profile root through an environment variable, so the tests write, edit and list real files
 * in a temporary folder. Data goes from a settings dictionary through writeConfigFile to bytes on
 * disk, then through readConfigFile and settingsFromProfile back to a dictionary that must equal
 * the first. Some tests compare exact bytes, others feed hand-edited text to the parser or make a
 * write fail. Failures are told apart by exception type and, for file errors, by reason.
 */
#include "files/ProfileFiles.h"
#include "FilesTestSupport.h"
#include "core/Errors.h"
#include "core/SettingsTable.h"
#include "files/FileFailure.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lucivolt;
using filestest::readAll;
using filestest::writeAll;

namespace {

#ifdef Q_OS_WIN
// Documents use the line ending of the platform, and the tests compare raw bytes, so expected text
// has to be built with the same ending.
const QByteArray eol = "\r\n";
#else
const QByteArray eol = "\n";
#endif

// Ends every line with eol, the last one included. An empty last element therefore stands for a
// blank line at the end of the document.
QByteArray lines(const QList<QByteArray>& ls) {
    QByteArray out;
    for (const QByteArray& l : ls)
        out += l + eol;
    return out;
}

// Points the profile root at a temporary folder for one test.
class ProfileFiles : public ::testing::Test {
protected:
    // Without a valid temporary folder the variable would be set to an unusable path, so a fatal
    // assertion stops the test before its body runs.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        qputenv("LOCALAPPDATA", root.path().toUtf8());
    }
    // Runs after a failed assertion too, so a later test does not inherit a path to a folder that
    // is already deleted.
    void TearDown() override { qunsetenv("LOCALAPPDATA"); }
    // Spells the path out instead of asking profileFolder, so that a wrong folder there shows up
    // as a missing file here.
    QString file(SettingsTab tab, const QString& name) const {
        return root.filePath("Varnel/Lucivolt/" + tabFolderName(tab) + "/" + name + ".ini");
    }
    // Lives as long as the fixture, which is created anew for each test, so profiles of one test
    // are not seen by the next.
    QTemporaryDir root;
};

} // namespace

TEST_F(ProfileFiles, FolderComesFromLocalAppDataOrThePlatformDataFolder) {
    EXPECT_EQ(profileFolder(configPath(SettingsTab::Ivl)),
              root.path() + "/Varnel/Lucivolt/I-V Characterisation");
    EXPECT_EQ(profileFolder(configPath(SettingsTab::Lifetime)),
              root.path() + "/Varnel/Lucivolt/Lifetime");
    // The variable is looked up at each call, not remembered from the first one, so unsetting it
    // midway switches to the platform folder at once.
    qunsetenv("LOCALAPPDATA");
    EXPECT_EQ(profileFolder(configPath(SettingsTab::Lifetime)),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  "/Varnel/Lucivolt/Lifetime");
}

TEST_F(ProfileFiles, FirstStartDocumentLayout) {
    SettingDict d = initialSettings(SettingsTab::Ivl);
    // Fixes the directory, so that the expected bytes below do not depend on the one
    // initialSettings supplies.
    d.set("SAVE", "directory", "/home/lab");
    writeConfigFile(configPath(SettingsTab::Ivl), "Last Used", d);
    // Pins the whole file: order of sections and keys, one space on both sides of the equals sign,
    // decimals such as 0.0 for voltages, and 0 or 1 for switches. An empty address keeps its line,
    // with the space after the sign. A blank line follows each section, even the last.
    EXPECT_EQ(readAll(file(SettingsTab::Ivl, "Last Used")), lines({"[SYSTEM]",
                                                                   "address = ",
                                                                   "led_i_range = 0",
                                                                   "lux_range = 1",
                                                                   "osr = 5",
                                                                   "",
                                                                   "[IVL]",
                                                                   "meas_light = 1",
                                                                   "start_v = 0.0",
                                                                   "end_v = 1.0",
                                                                   "inc_v = 0.1",
                                                                   "settle_time = 0.0",
                                                                   "hysteresis = 0",
                                                                   "",
                                                                   "[DEVICE]",
                                                                   "pixel_list = [1, 2, 3, 4]",
                                                                   "pixel_area = 1.0",
                                                                   "inverted = 0",
                                                                   "",
                                                                   "[SAVE]",
                                                                   "auto_save = 1",
                                                                   "directory = /home/lab",
                                                                   "device = Device 1",
                                                                   ""}));
    SettingDict life = initialSettings(SettingsTab::Lifetime);
    // An empty list must be written as "[]" and not dropped, or a reader could not tell "no
    // pixels" from a missing key.
    life.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{}));
    const QByteArray doc = profileDocument(life);
    EXPECT_TRUE(
        doc.contains(lines({"[LIFETIME]", "duration = 24.0", "interval = 1.0", "hold_v = 1.0",
                            "left_axis_label = Current", "right_axis_label = Luminance", ""})));
    EXPECT_TRUE(doc.contains("pixel_list = []" + eol));
}

TEST_F(ProfileFiles, ValuesWithSpecialCharactersComeBackExactly) {
    const QString software = configPath(SettingsTab::Lifetime);
    // Each value holds characters that mean something in the file format. The line "device = a = b
    // = c" has to be split at its first separator, and a hash or semicolon starts a comment only
    // at the beginning of a line, not at the beginning of a value.
    for (const QString& value :
         {QString("50% done %d %%"), QString("a = b = c"), QString("C:\\data: run #3 ; x"),
          QString::fromUtf8("Gerät – 日本 µA"), QString("#leading hash"), QString(";semi")}) {
        PanelState state(SettingsTab::Lifetime);
        state.setFromText("SAVE", "device", value);
        state.setFromText("SAVE", "directory", value + "/dir");
        state.setFromText("LIFETIME", "hold_v", "-2.35");
        state.setFromText("DEVICE", "pixel_list", "[2, 3, 4, 7]");
        state.setFromText("LIFETIME", "interval", "12.5");
        // The same profile name is used in every round, so this also shows that writing replaces
        // the earlier document.
        writeConfigFile(software, "Round", state.settingDict());
        const SettingDict back =
            settingsFromProfile(SettingsTab::Lifetime, readConfigFile(software, "Round"));
        // Compares whole dictionaries, so a value that spills over into another key is noticed
        // too.
        EXPECT_EQ(back, state.settingDict()) << value.toStdString();
    }
    // Every restored value of the I-V tab, with values off the initial ones.
    PanelState ivl(SettingsTab::Ivl);
    // The values differ from the initial ones on purpose: a key lost on the way would otherwise be
    // filled in with its initial value and go unnoticed. The first element names std::tuple so
    // that the type of the list can be deduced; the others are converted to it.
    for (auto [section, key, text] : {std::tuple{"SYSTEM", "led_i_range", "3"},
                                      {"SYSTEM", "lux_range", "2"},
                                      {"SYSTEM", "osr", "8"},
                                      {"IVL", "meas_light", "0"},
                                      {"IVL", "start_v", "-1.25"},
                                      {"IVL", "end_v", "7.5"},
                                      {"IVL", "inc_v", "0.025"},
                                      {"IVL", "settle_time", "1.234"},
                                      {"IVL", "hysteresis", "1"},
                                      {"DEVICE", "pixel_list", "[1, 8]"},
                                      {"DEVICE", "pixel_area", "0.0001"},
                                      {"DEVICE", "inverted", "1"},
                                      {"SAVE", "auto_save", "0"}})
        ivl.setFromText(section, key, text);
    writeConfigFile(configPath(SettingsTab::Ivl), "All", ivl.settingDict());
    EXPECT_EQ(
        settingsFromProfile(SettingsTab::Ivl, readConfigFile(configPath(SettingsTab::Ivl), "All")),
        ivl.settingDict());
}

// Operator, batch and notes: written only when not empty, so that a profile without them keeps
// its bytes; notes keep their line breaks and backslashes.
TEST_F(ProfileFiles, DescriptionOfTheRunIsWrittenOnlyWhenGiven) {
    const QString software = configPath(SettingsTab::Ivl);
    PanelState state(SettingsTab::Ivl);
    writeConfigFile(software, "Plain", state.settingDict());
    // Kept as the reference for the byte comparison at the end of the test.
    const QByteArray plain = readAll(file(SettingsTab::Ivl, "Plain"));
    EXPECT_FALSE(plain.contains("operator"));
    EXPECT_FALSE(plain.contains("notes"));

    state.setFromText("SAVE", "operator", "Ada");
    state.setFromText("SAVE", "batch", "B-17");
    // A copy that already holds operator and batch, so the notes are the last of the three to be
    // added.
    PanelState with_notes = state;
    with_notes.setValue("SAVE", "notes",
                        QString("Run after anneal\nsecond line C:\\data\\new\n\n  indented"));
    writeConfigFile(software, "Described", with_notes.settingDict());
    const QByteArray described = readAll(file(SettingsTab::Ivl, "Described"));
    // Fixes the order of the three keys but stops at "notes = ". How line breaks and backslashes
    // are encoded is left open here; the comparison below only requires that they come back,
    // including the empty line and the indentation.
    EXPECT_TRUE(described.contains("operator = Ada" + eol + "batch = B-17" + eol + "notes = "));
    EXPECT_EQ(settingsFromProfile(SettingsTab::Ivl, readConfigFile(software, "Described")),
              with_notes.settingDict());

    // Emptied again: the profile is byte for byte the one without them.
    with_notes.setValue("SAVE", "operator", QString());
    with_notes.setValue("SAVE", "batch", QString());
    with_notes.setValue("SAVE", "notes", QString());
    writeConfigFile(software, "Plain", with_notes.settingDict());
    EXPECT_EQ(readAll(file(SettingsTab::Ivl, "Plain")), plain);
}

TEST(ProfileDocument, HandEditedFilesFollowTheReadingRules) {
    // Covers the reading rules in one document: a line before any section or without a separator
    // is ignored, an equals sign or a colon separates, spaces around key and value are trimmed,
    // and comment lines may be indented. Keys are lowered in case, section names are not.
    const StoredProfile p = parseProfileDocument("stray = before any section\r\n"
                                                 "[SYSTEM]\r\n"
                                                 "  LED_I_Range  =  2  \r\n"
                                                 "# comment = 9\r\n"
                                                 "   ; another = 9\r\n"
                                                 "osr: 3\r\n"
                                                 "no separator here\r\n"
                                                 "\r\n"
                                                 "[SAVE]\r\n"
                                                 "directory = C:\\Users\\lab:x\r\n"
                                                 "device =  Device 1 \r\n"
                                                 "[SYSTEM]\r\n"
                                                 "osr = 4\r\n"
                                                 "[system]\r\n"
                                                 "osr = 7\r\n");
    // The names come sorted by character code, capitals first, not in file order. "[system]" stays
    // apart from "[SYSTEM]", so its osr of 7 does not replace the 4 checked below.
    EXPECT_EQ(p.keys(), (QStringList{"SAVE", "SYSTEM", "system"}));
    EXPECT_EQ(p["SYSTEM"]["led_i_range"], "2");
    EXPECT_EQ(p["SYSTEM"]["osr"], "4"); // repeated section continues, later value wins
    EXPECT_FALSE(p["SYSTEM"].contains("# comment"));
    // Two keys, led_i_range and osr, are left of the section. Neither comment and not the line
    // without a separator became an entry.
    EXPECT_EQ(p["SYSTEM"].size(), 2);
    // The line is cut at the equals sign, which comes first, so both colons stay in the value.
    EXPECT_EQ(p["SAVE"]["directory"], "C:\\Users\\lab:x");
    EXPECT_EQ(p["SAVE"]["device"], "Device 1");

    // Not UTF-8: read as Latin-1. A byte-order mark is dropped.
    const StoredProfile latin = parseProfileDocument("[SAVE]\ndevice = Ger\xe4t\n");
    // The byte e4 opens a three-byte sequence in UTF-8, but a plain "t" follows, so the text
    // cannot be UTF-8.
    EXPECT_EQ(latin["SAVE"]["device"], QString::fromUtf8("Gerät"));
    // If the mark were kept, the first line would not begin with a bracket and its section would
    // be lost.
    const StoredProfile bom = parseProfileDocument("\xef\xbb\xbf[SAVE]\ndevice = x\n");
    EXPECT_EQ(bom["SAVE"]["device"], "x");
    EXPECT_TRUE(parseProfileDocument("").isEmpty());
}

TEST_F(ProfileFiles, HandEditedValuesWhenLoaded) {
    const QString software = configPath(SettingsTab::Ivl);
    writeConfigFile(software, "Edit", initialSettings(SettingsTab::Ivl));
    const QString path = file(SettingsTab::Ivl, "Edit");
    QByteArray text = readAll(path);
    // Replaces text that the writer is known to produce; if that layout changed, nothing would be
    // replaced and the expected failure would not come.
    text.replace("led_i_range = 0", "led_i_range = 1.0");
    writeAll(path, text);
    // This key takes whole numbers, and "1.0" is refused, not rounded or swapped for a default.
    EXPECT_THROW(settingsFromProfile(SettingsTab::Ivl, readConfigFile(software, "Edit")),
                 ValueFailure);

    // All four sections are present but nearly empty, so loading has to supply the missing values
    // and still use the two that are given.
    writeAll(path, "[SYSTEM]\n[IVL]\n[DEVICE]\npixel_list = [2, 5]\n[SAVE]\ndevice =  Device 1 \n");
    const SettingDict d = settingsFromProfile(SettingsTab::Ivl, readConfigFile(software, "Edit"));
    EXPECT_EQ(d.toIntList("DEVICE", "pixel_list"), (QList<int>{2, 5}));
    EXPECT_EQ(d.toText("SAVE", "device"), "Device 1");
    // The value for a missing key is not the one a first start writes: initialSettings stores
    // end_v as 1.0, while a profile without it loads as 2.0.
    EXPECT_EQ(d.toDouble("IVL", "end_v"), 2.0);
}

TEST_F(ProfileFiles, ReadListAndRemove) {
    const QString software = configPath(SettingsTab::Ivl);
    // Before the first write there is no folder, and the list has no value at all, which differs
    // from an empty list.
    EXPECT_FALSE(getConfigList(software).has_value());
    EXPECT_THROW(readConfigFile(software, "Last Used"), NotFoundFailure);
    // Creates the folder as well, which the files written directly below rely on.
    writeConfigFile(software, "Last Used", initialSettings(SettingsTab::Ivl));
    const QString folder = profileFolder(software);
    // Lists by the exact suffix ".ini": "Old.INI" is left out, as are the text file and the folder
    // named folder.ini. Only the last suffix is cut off, so "a.b.ini" appears as "a.b".
    writeAll(folder + "/Old.INI", "[SYSTEM]\n");
    writeAll(folder + "/a.b.ini", "[SYSTEM]\n");
    writeAll(folder + "/notes.txt", "");
    QDir(folder).mkdir("folder.ini");
    QStringList names = getConfigList(software).value();
    // Sorted here so that the test does not depend on the order in which the list arrives.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Last Used", "a.b"}));

    // A name that exists but cannot be read says so: it is not "not found".
    EXPECT_THROW(readConfigFile(software, "folder"), FileFailure);

    // Removing a profile that is not there is reported, not silently passed over.
    EXPECT_THROW(removeConfigFile(software, "gone"), NotFoundFailure);
    removeConfigFile(software, "a.b");
    EXPECT_FALSE(QFile::exists(folder + "/a.b.ini"));
}

TEST_F(ProfileFiles, AFailedWriteLeavesTheOldProfileAndIsReported) {
    const QString software = configPath(SettingsTab::Ivl);
    SettingDict first = initialSettings(SettingsTab::Ivl);
    writeConfigFile(software, "Last Used", first);
    const QString path = profileFolder(software) + "/Last Used.ini";
    // Taken from the disk before the failing write; the size limit below is derived from its
    // length, so it must not be empty.
    const QByteArray before = readAll(path);
    ASSERT_FALSE(before.isEmpty());

    // A full disk: the new document does not fit, and the old one stays whole.
    SettingDict longer = first;
    // Makes the document almost 4000 bytes longer, far more than the 100 bytes of room that the
    // limit leaves.
    longer.set("SAVE", "device", QString(4000, 'd'));
    {
        // The inner braces end the limit before the checks that follow and before the plain file
        // is written further down.
        filestest::FileSizeLimit limit(static_cast<rlim_t>(before.size() + 100));
        // Caught by hand instead of with EXPECT_THROW, because the reason carried by the exception
        // is checked as well. ADD_FAILURE reports a write that went through.
        try {
            writeConfigFile(software, "Last Used", longer);
            ADD_FAILURE() << "no failure";
        } catch (const FileFailure& f) {
            EXPECT_EQ(f.reason(), FileFailure::Reason::NoSpace);
        }
    }
    EXPECT_EQ(readAll(path), before);
    // One entry means that the failed write left neither a partial document nor a second file
    // beside the old profile.
    EXPECT_EQ(QDir(profileFolder(software)).entryList(QDir::Files), QStringList{"Last Used.ini"})
        << "no temporary file is left behind";

    // The profile root is a plain file, so no folder can be made below it.
    writeAll(root.filePath("blocked"), "x");
    // Moves the root for the rest of the test; TearDown removes the variable again.
    qputenv("LOCALAPPDATA", root.filePath("blocked").toUtf8());
    try {
        writeConfigFile(software, "Last Used", first);
        ADD_FAILURE() << "no failure";
    } catch (const FileFailure& f) {
        EXPECT_EQ(f.reason(), FileFailure::Reason::Permission);
    }
    // A folder that cannot exist gives the same answer as one not yet created: no value, and no
    // exception.
    EXPECT_FALSE(getConfigList(software).has_value());
}
