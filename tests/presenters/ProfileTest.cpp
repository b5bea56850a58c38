/*
 * Runs the settings profile operations of the I-V presenter against a real view, with scripted
 * answers in place of dialogs and profile files in a temporary folder. LOCALAPPDATA has to point
 * into that folder before a presenter is constructed, because construction already writes and
 * loads "Last Used". After that a test changes a panel value or writes a file, starts an operation
 * by a view signal or a direct call, and reads the outcome from the profile box, the message area,
 * the panels and the file on disk. A counter of the presenter's refresh signal shows whether the
 * search went on after a load.
 */
#include "FilesTestSupport.h"
#include "PresenterTestSupport.h"

#include "files/FilePathCheck.h"
#include "files/ProfileFiles.h"
#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"
#include "presenters/IVLPresenter.h"
#include "presenters/LifePresenter.h"
#include "views/IVLView.h"
#include "views/LifetimeView.h"
#include "views/SettingsView.h"
#include "views/VarnelWidgets.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace lucivolt;
using namespace testsupport;
using filestest::writeAll;

namespace {

// The profile operations are built once and shared; they are exercised here through the I-V
// presenter, and the lifetime presenter's own folder and message are checked at the end.
class ProfileTest : public ::testing::Test {
protected:
    // Nothing is built here, so a test can prepare the environment first or, like the lifetime
    // test, leave out the I-V presenter.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The variable belongs to the whole process and is not restored; each test of this fixture
        // sets it again to its own folder.
        qputenv("LOCALAPPDATA", root.filePath(QStringLiteral("appdata")).toLocal8Bit());
    }
    void build() {
        view = std::make_unique<IVLView>();
        presenter = std::make_unique<IVLPresenter>(view.get(), &model, &pool, dialogs);
        // Connected after construction, so a refresh sent by the constructor itself is not
        // counted.
        QObject::connect(presenter.get(), &IVLPresenter::refresh_signal, [this] { ++refreshes; });
    }
    QString folder() const { return profileFolder(configPath(SettingsTab::Ivl)); }
    QString profile(const QString& name) const {
        return QDir(folder()).filePath(name + QStringLiteral(".ini"));
    }
    // Keeps the order of the box, so comparisons check the order of the profiles as well as their
    // names.
    QStringList boxItems() const {
        QStringList items;
        for (int i = 0; i < view->ivl_controls->settings_box->count(); ++i)
            items.append(view->ivl_controls->settings_box->itemText(i));
        return items;
    }
    QString shown() const { return view->ivl_controls->settings_box->currentText(); }
    // Writes the file behind the presenter's back, replacing an older one of that name. The file
    // is closed on return, so a load that follows sees the full text. A failed open ends only this
    // helper, not the calling test.
    void writeProfile(const QString& name, const QByteArray& text) {
        QDir().mkpath(folder());
        QFile f(profile(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // presenter goes before the view, pool, model and dialogs it was given, and the folder goes
    // last.
    QTemporaryDir root;
    ScriptedDialogs dialogs;
    IVLMeasurement model;
    QThreadPool pool;
    std::unique_ptr<IVLView> view;
    std::unique_ptr<IVLPresenter> presenter;
    int refreshes = 0;
};

TEST_F(ProfileTest, FirstStartCreatesLastUsedFromThePanelsAndLoadsIt) {
    // Constructing the presenter on an empty folder is enough; no save is asked for.
    build();
    EXPECT_TRUE(QFile::exists(profile(QStringLiteral("Last Used"))));
    EXPECT_EQ(boxItems(), QStringList{"Last Used"});
    EXPECT_EQ(readConfigFile(presenter->config_path(), QStringLiteral("Last Used"))
                  .value(QStringLiteral("IVL"))
                  .value(QStringLiteral("inc_v")),
              "0.1");
    EXPECT_TRUE(messageLines(view->ivl_message).isEmpty());
}

TEST_F(ProfileTest, SaveUnderANewNameListsItSelectedWithoutReloading) {
    build();
    // A value set only in the panel: finding 3.5 in the new file shows that the save took the
    // panels' present state.
    view->ivl_settings->end_v_box->setValue(3.5);
    dialogs.texts = {QStringLiteral("Sweep A")};
    emit view->profile_save_signal();
    EXPECT_EQ(dialogs.prompts,
              (QStringList{"Set Profile Name|Settings profile name (cannot contain \\ / : * ? \" "
                           "< > |):"}));
    EXPECT_EQ(boxItems(), (QStringList{"Last Used", "Sweep A"}));
    EXPECT_EQ(shown(), "Sweep A");
    EXPECT_EQ(readConfigFile(presenter->config_path(), QStringLiteral("Sweep A"))
                  .value(QStringLiteral("IVL"))
                  .value(QStringLiteral("end_v")),
              "3.5");
}

// The cases share one file on disk, and its bytes are read once before the loop. The accepted
// overwrite must therefore stay last, since after it the file differs from that first reading for
// good.
TEST_F(ProfileTest, NameDialogOutcomes) {
    build();
    // Holds a single key, so a save of the full panels is sure to change the bytes.
    writeProfile(QStringLiteral("Existing"), "[SYSTEM]\nled_i_range = 0\n");
    const QByteArray before = readAll(profile(QStringLiteral("Existing")));
    struct Case {
        // No value stands for a cancelled dialog, an empty string for one confirmed without a
        // name. Only the second gives a message.
        std::optional<QString> typed;
        std::deque<bool> answers;
        QString message; // plain, empty when nothing is shown
        bool overwritten;
    };
    const Case cases[] = {
        {std::nullopt, {}, {}, false},                                    // cancelled
        {QString(), {}, QStringLiteral("No profile name given."), false}, // empty
        {QStringLiteral("a:b"), {}, forbiddenCharactersMessage(), false},
        {QStringLiteral("Existing"), {false}, {}, false}, // overwrite declined
        {QStringLiteral("Existing"), {true}, {}, true},   // overwrite accepted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.value_or(QStringLiteral("(cancelled)")).toStdString());
        view->ivl_message->clear();
        // Emptied for each case, so that the count of one below covers this case alone.
        dialogs.questions.clear();
        dialogs.texts = {c.typed};
        dialogs.answers = c.answers;
        presenter->getProfileName();
        const QList<Line> l = messageLines(view->ivl_message);
        if (c.message.isEmpty())
            EXPECT_TRUE(l.isEmpty());
        else
            EXPECT_EQ(l, (QList<Line>{{c.message, kBlack}}));
        // Checked in every case: a cancelled, empty or forbidden name must leave the existing
        // profile untouched too.
        EXPECT_EQ(readAll(profile(QStringLiteral("Existing"))) != before, c.overwritten);
        if (!c.answers.empty()) {
            ASSERT_EQ(dialogs.questions.size(), 1);
            EXPECT_EQ(dialogs.questions[0].title, "Overwrite Profile?");
            EXPECT_EQ(dialogs.questions[0].text,
                      "Settings profile with this name already exist, do you want to overwrite "
                      "the existing profile?");
        }
    }
}

TEST_F(ProfileTest, LoadingFailuresAreShownInRedAndTheSearchStillRuns) {
    build();
    // From here each load adds one, whether it fails or not: 1 after the missing file, 2 after the
    // bad one, 3 after the good one.
    refreshes = 0;
    presenter->loadSettings(QStringLiteral("Gone"));
    EXPECT_EQ(messageLines(view->ivl_message),
              (QList<Line>{{QStringLiteral("Settings profile not found."), kRed}}));
    EXPECT_EQ(shown(), "Last Used");
    EXPECT_EQ(refreshes, 1);

    // An integer written as 1.0 stops the load at SYSTEM, the first section applied.
    view->ivl_message->clear();
    // Differs from the 2.5 in the file, so a panel still at 4.0 proves that the IVL section was
    // not applied.
    view->ivl_settings->end_v_box->setValue(4.0);
    writeProfile(QStringLiteral("Hand edited"),
                 "[SYSTEM]\nled_i_range = 1.0\n[IVL]\nend_v = 2.5\n[DEVICE]\n[SAVE]\n");
    // Goes through the view's signal and so covers the connection as well; the other loads here
    // call the presenter directly.
    emit view->profile_signal(QStringLiteral("Hand edited"));
    EXPECT_EQ(messageLines(view->ivl_message),
              (QList<Line>{{QStringLiteral("Error loading settings."), kRed}}));
    EXPECT_EQ(view->ivl_settings->end_v_box->value(), 4.0);
    EXPECT_EQ(refreshes, 2);

    // A good profile is applied, blanks around values dropped.
    view->ivl_message->clear();
    // SYSTEM is empty here, and a section without keys is no error. The device text has blanks at
    // both ends, and only the one inside "Device 1" is kept.
    writeProfile(QStringLiteral("Good"), "[SYSTEM]\n[IVL]\nend_v = 2.5\n[DEVICE]\npixel_list = "
                                         "[2, 5]\n[SAVE]\ndevice =  Device 1 \n");
    presenter->loadSettings(QStringLiteral("Good"));
    EXPECT_TRUE(messageLines(view->ivl_message).isEmpty());
    EXPECT_EQ(view->ivl_settings->end_v_box->value(), 2.5);
    EXPECT_EQ(view->ivl_save->device_edit->text(), "Device 1");
    EXPECT_EQ(refreshes, 3);
}

TEST_F(ProfileTest, DeleteFlows) {
    build();
    // Put straight on the disk, so the folder has to be searched again before the box can list it.
    writeProfile(QStringLiteral("Other"), "[SYSTEM]\n");
    presenter->findSettingsProfiles(QStringLiteral("Other"));
    // Serves twice: it must survive the declined deletion, and it must turn up in the "Last Used"
    // file written at the end.
    view->ivl_settings->end_v_box->setValue(2.25);

    // Declined: the file stays, the box shows "Last Used", nothing is loaded.
    dialogs.answers = {false};
    emit view->delete_signal(QStringLiteral("Other"));
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0].title, "Delete Profile?");
    EXPECT_EQ(dialogs.questions[0].text,
              "Are you sure you want to delete the settings profile: Other");
    EXPECT_TRUE(QFile::exists(profile(QStringLiteral("Other"))));
    EXPECT_EQ(shown(), "Last Used");
    EXPECT_EQ(view->ivl_settings->end_v_box->value(), 2.25);

    // Confirmed.
    dialogs.answers = {true};
    presenter->deleteProfile(QStringLiteral("Other"));
    EXPECT_FALSE(QFile::exists(profile(QStringLiteral("Other"))));
    EXPECT_EQ(boxItems(), QStringList{"Last Used"});

    // Already gone.
    dialogs.answers = {true};
    presenter->deleteProfile(QStringLiteral("Other"));
    EXPECT_EQ(messageLines(view->ivl_message),
              (QList<Line>{{QStringLiteral("Settings profile not found."), kRed}}));

    // The only profile, "Last Used" itself: written again from the current panels.
    dialogs.answers = {true};
    presenter->deleteProfile(QStringLiteral("Last Used"));
    EXPECT_EQ(boxItems(), QStringList{"Last Used"});
    // The file from the first start was written before the panel was set to 2.25, so this value
    // can only come from a new write.
    EXPECT_EQ(readConfigFile(presenter->config_path(), QStringLiteral("Last Used"))
                  .value(QStringLiteral("IVL"))
                  .value(QStringLiteral("end_v")),
              "2.25");
}

// Profiles that cannot be written or read, or that hold values that do not fit, say so in red;
// a value that does not fit is never repaired into another one.
TEST_F(ProfileTest, ProfilesThatCannotBeUsedSaySo) {
    build();
    view->ivl_settings->end_v_box->setValue(4.0);

    // A folder where the profile file should be, and a selection of pixels without boxes.
    QDir(folder()).mkdir(QStringLiteral("Folder.ini"));
    writeProfile(QStringLiteral("Pixels"), "[SYSTEM]\n[IVL]\nend_v = 2.5\n[DEVICE]\n"
                                           "pixel_list = [0, 13, 99]\n[SAVE]\n");
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. It is 16 bytes up to the 5, 2 zero bytes, 5 for "junk" and its newline, and 22 for the
    // other sections: 45.
    writeProfile(QStringLiteral("Binary"),
                 QByteArray("[SYSTEM]\nosr = 5\0\0junk\n[IVL]\n[DEVICE]\n[SAVE]\n", 45));
    const struct {
        const char* name;
        const char* message;
    } cases[] = {{"Folder", "Settings profile cannot be read."},
                 {"Pixels", "Error loading settings."},
                 {"Binary", "Error loading settings."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->ivl_message->clear();
        presenter->loadSettings(QString::fromLatin1(c.name));
        EXPECT_EQ(messageLines(view->ivl_message),
                  (QList<Line>{{QString::fromLatin1(c.message), kRed}}));
        // The starting selection of pixels: a failed load must not leave a part of the file's list
        // behind.
        EXPECT_EQ(view->getSettings().toIntList("DEVICE", "pixel_list"), (QList<int>{1, 2, 3, 4}));
        EXPECT_EQ(view->getSettings().toInt("SYSTEM", "osr"), 5);
    }

    // The profile folder cannot be made: the save is reported, not passed over.
    view->ivl_message->clear();
    // An ordinary file stands where a folder is expected, so no folder can be made below it. It is
    // put in place only after build(), which needs a usable folder.
    writeAll(root.filePath(QStringLiteral("blocked")), "x");
    qputenv("LOCALAPPDATA", root.filePath(QStringLiteral("blocked")).toLocal8Bit());
    presenter->saveSettings(QStringLiteral("Mine"));
    EXPECT_EQ(messageLines(view->ivl_message),
              (QList<Line>{{QStringLiteral("Error saving settings profile."), kRed}}));
}

TEST_F(ProfileTest, LifetimeTabKeepsItsOwnFolder) {
    LifetimeView lifeView;
    LifeMeasurement lifeModel;
    // build() is not called, so this is the only presenter at work, and the missing I-V file below
    // shows that it wrote nothing into the other tab's folder.
    LifePresenter life(&lifeView, &lifeModel, &pool, dialogs);
    EXPECT_TRUE(QFile::exists(
        QDir(profileFolder(configPath(SettingsTab::Lifetime))).filePath("Last Used.ini")));
    EXPECT_FALSE(QFile::exists(profile(QStringLiteral("Last Used"))));
    EXPECT_TRUE(life.config_path().endsWith(QStringLiteral("Lifetime")));
}

} // namespace
