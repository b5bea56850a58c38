/*
 * Turns the command line into the settings of a run in two steps. parseOptions walks the arguments
 * once, collects the options without opening the profile, and then checks that the required ones
 * are there and fit together. buildSettings takes its result, loads the profile into a PanelState
 * and lays the address and the --set edits over it, so a later value replaces an earlier one. Both
 * return nullopt after printing why they stopped; a request for help or the version gives nullopt
 * as well, with exit code 0.
 */
#include "RunOptions.h"

#include "core/Errors.h"
#include "core/NumberText.h"
#include "files/ProfileFiles.h"

#include <cmath>
#include <cstdio>

namespace lucivolt::run {

namespace {

void printErr(const QString& text) {
    std::fputs((text + u'\n').toLocal8Bit().constData(), stderr);
}

// Describes the values a setting takes, for its line in the help. Each case returns, so the empty
// string at the end is reached only for a kind that no case names.
QString kindText(const SettingSpec& s) {
    switch (s.kind) {
    case SettingKind::Text:
        if (s.profile_of)
            return QStringLiteral("text: the name of a profile of the %1 tab (empty: none)")
                .arg(tabFolderName(*s.profile_of));
        return QStringLiteral("text");
    // The value is the item's position counted from 0, so items A and B read "index: 0 A, 1 B".
    case SettingKind::Index: {
        QStringList items;
        for (int i = 0; i < s.items.size(); ++i)
            items.append(QStringLiteral("%1 %2").arg(i).arg(s.items[i]));
        return QStringLiteral("index: ") + items.join(QStringLiteral(", "));
    }
    case SettingKind::Flag:
        // The list holds the text for 1 first and the text for 0 second, the reverse of the
        // numbers; value() gives an empty text instead of failing when an item is missing.
        return QStringLiteral("1 (%1) or 0 (%2)").arg(s.items.value(0), s.items.value(1));
    case SettingKind::Real:
        return QStringLiteral("number, %1 to %2, %3 decimals")
            .arg(numberText(s.minimum), numberText(s.maximum))
            .arg(s.decimals);
    case SettingKind::PixelList:
        return QStringLiteral("pixel list such as [1, 2, 3, 4], pixels 1 to %1")
            .arg(kPanelPixelCount);
    case SettingKind::ItemText:
        return QStringLiteral("one of: ") + s.items.join(QStringLiteral(", "));
    }
    return QString();
}

// Builds one line per setting from settingSpecs, in the order of that list, so a setting added
// there shows up in the help without an edit here. A kind that kindText does not know would get a
// line with nothing after the colon.
QString keyList(SettingsTab tab) {
    QString out;
    for (const SettingSpec& s : settingSpecs(tab))
        out += QStringLiteral("      %1.%2: %3\n").arg(s.section, s.key, kindText(s));
    return out;
}

// Joins fixed text with the two key lists, which are built at each call. The fixed parts repeat
// behaviour that lives elsewhere, such as the default of 15 minutes for a lost link and the
// meaning of the exit codes, so a change there has to be made here by hand too.
QString helpText() {
    return QStringLiteral(
               "Usage: lucivolt-run iv|lifetime --profile FILE --address ADDR "
               "[--set SECTION.key=value]... [--resume [--number N]]\n"
               "       lucivolt-run figures FOLDER... [--out FILE]  (see figures --help)\n"
               "\n"
               "Runs one I-V sweep (iv) or one lifetime run (lifetime) without the window, with\n"
               "the settings of a profile file, and writes the files that the tab's automatic\n"
               "saving writes.\n"
               "\n"
               "Options:\n"
               "  --profile FILE   A settings profile as the application writes it (an .ini\n"
               "                   file of the tab's profile folder). It is loaded as the tab\n"
               "                   loads it: missing keys take their fallbacks, numbers are\n"
               "                   bounded and rounded as the settings panels do, and the\n"
               "                   stored interval is kept when it suits the stored pixels\n"
               "                   (any interval for one pixel, at least 1 min for several).\n"
               "  --address ADDR   The instrument: an IPv4 address (TCP port 8888) or a serial\n"
               "                   port (COM3, /dev/ttyUSB0).\n"
               "  --set SECTION.key=value\n"
               "                   Changes one setting after the profile is loaded, as an edit\n"
               "                   in the panel would (with the same bounds and rules: the\n"
               "                   illuminance range raises the settle time, several pixels\n"
               "                   raise the interval to 1 min, one pixel sets it to 0).\n"
               "                   May be given many times;\n"
               "                   applied in order. Keys of the I-V run:\n") +
           keyList(SettingsTab::Ivl) +
           QStringLiteral("                   Keys of the lifetime run:\n") +
           keyList(SettingsTab::Lifetime) +
           QStringLiteral(
               "  --resume         lifetime only: continues the interrupted lifetime run that\n"
               "                   the profile's SAVE.directory and SAVE.device name (its run\n"
               "                   record \"{device} Lifetime Run.json\" says where it was):\n"
               "                   rows are appended to the same data files, times keep\n"
               "                   counting from the run's first start (the interruption shows\n"
               "                   as a gap), and it runs with its own settings to its original\n"
               "                   duration. Only the address is taken from --address. Refused\n"
               "                   (exit 2) when there is nothing to continue or the files no\n"
               "                   longer match the record. A run that had reached its end\n"
               "                   (its duration, or every pixel its \"Stop At\" level) before\n"
               "                   it was interrupted is completed instead: its summary and\n"
               "                   record are written from its data files, nothing is driven,\n"
               "                   and the exit status is 0.\n"
               "  --number N       With --resume: the run to continue when the folder holds\n"
               "                   several runs of the label, by the number its files carry\n"
               "                   (1 for \"{device} Pixel 1 Lifetime.csv\", 2 for \"... "
               "(2).csv\").\n"
               "                   Without it, the one interrupted run is continued; when there\n"
               "                   are several, the run is refused with their numbers.\n"
               "  --reconnect-for MINUTES\n"
               "                   Lifetime: when the instrument link is lost during the\n"
               "                   cycles, try to reopen it every 2 s for this long before the\n"
               "                   run ends (default 15).\n"
               "  --switch-off-for MINUTES\n"
               "                   When the instrument does not confirm that its output is\n"
               "                   off (at the end of a run, a stop or a failure), try again\n"
               "                   over a new link every 2 s for this long (default 2) before\n"
               "                   giving up with exit status 3.\n"
               "  -h, --help       Shows this text.\n"
               "  --version        Shows the version.\n"
               "\n"
               "Messages are printed as the tab's message area shows them, \"HH:MM: text\":\n"
               "progress and the instrument's reports on standard output, the failures of\n"
               "saving and of the start check on standard error.\n"
               "\n"
               "Files (when SAVE.auto_save is 1): the I-V run writes \"{device} Pixel\n"
               "{pixel}.csv\" per pixel and \"Settings/{device} IVL Settings.csv\" in\n"
               "SAVE.directory when it ends; the lifetime run creates \"{device} Pixel {pixel}\n"
               "Lifetime.csv\" per pixel and \"Settings/{device} Lifetime Settings.csv\" before\n"
               "it starts and appends every cycle's rows as they arrive. Existing files are\n"
               "never overwritten: numbered names such as \"Device 1 Pixel 1 (2).csv\" are used,\n"
               "one number for all files of a run. A lifetime run also keeps its run record\n"
               "\"{device} Lifetime Run.json\" there, under the same number (\"{device} Lifetime\n"
               "Run (2).json\"), which --resume reads.\n"
               "The profile files of the application are not touched.\n"
               "\n"
               "A run shows its progress on standard error when that is a terminal: an I-V run\n"
               "the points done of all points and the time left at the measured pace, a lifetime\n"
               "run the cycle, hours elapsed of the duration and the end time of day. Ctrl-C\n"
               "stops the run as the \"Abort\" button does, switching the output off; a stopped\n"
               "I-V run still saves what it measured. A second Ctrl-C gives up a switch-off\n"
               "that is still trying (exit status 3 when the output may still be on); a third\n"
               "ends the program at once.\n"
               "\n"
               "Before the instrument is driven the run is checked: settings the engine refuses,\n"
               "no pixel selected, and (when saving) a save folder or device label that cannot\n"
               "take the data files, or a save folder without the free space the files need\n"
               "(an I-V run's files, a lifetime run's first hour), end it at once. A lifetime row\n"
               "that cannot be written (a full disk) waits in memory and is written at a later\n"
               "cycle.\n"
               "\n"
               "Exit status, from how the run ended:\n"
               "  0    the run completed and every file of it is complete on disk, also when\n"
               "       writing was delayed for a while (a full disk, then space again), which\n"
               "       is said in one line;\n"
               "  1    the run failed or ended early, or a file of it is still incomplete at\n"
               "       the end;\n"
               "  2    bad options, a profile that does not load, or a start refused (the checks\n"
               "       above, a data file that cannot be created, a run that cannot be\n"
               "       continued);\n"
               "  3    the output may still be on: the instrument did not confirm the switch-off\n"
               "       within --switch-off-for, or a second Ctrl-C gave it up;\n"
               "  130  stopped by Ctrl-C, the output switched off.\n"
               "A run that completed exits 0 even when Ctrl-C comes after its last measurement.\n");
}

// Returns kRefused so that a caller can print the reason and set *exit_code in one statement.
int usageError(const QString& text) {
    printErr(QStringLiteral("lucivolt-run: ") + text);
    printErr(QStringLiteral("Try 'lucivolt-run --help'."));
    return kRefused;
}

} // namespace

// Returns the options, or nullopt with *exit_code set: 0 after help or version, kRefused after a
// usage error. On success *exit_code is not written, so a caller must not rely on it then. A
// repeated option replaces its earlier value, except --set, whose texts are collected in order.
std::optional<RunOptions> parseOptions(const QStringList& arguments, int* exit_code) {
    RunOptions options;
    bool have_kind = false;
    // Reads an option's value from either spelling: "--number=3" is cut after its 8 characters and
    // the equals sign, giving "3", while "--number 3" takes the next argument and moves i onto it,
    // which is why i is a reference. The next argument is taken whatever it looks like. False
    // means that the list ended; an empty value as in "--profile=" returns true and is caught by
    // the checks after the loop.
    const auto value = [&](qsizetype& i, const QString& name, QString* out) {
        const QString arg = arguments[i];
        if (arg.startsWith(name + u'=')) {
            *out = arg.mid(name.size() + 1);
            return true;
        }
        if (i + 1 >= arguments.size())
            return false;
        *out = arguments[++i];
        return true;
    };
    // Index 0 is the program's name, hence the start at 1.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments[i];
        QString v;
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            std::fputs(helpText().toLocal8Bit().constData(), stdout);
            *exit_code = 0;
            return std::nullopt;
        }
        if (arg == QLatin1String("--version")) {
            std::fputs("lucivolt-run " LUCIVOLT_VERSION "\n", stdout);
            *exit_code = 0;
            return std::nullopt;
        }
        // Matches the bare name or the name followed by an equals sign, so a longer word that
        // merely begins with the name, such as "--profiles", is not taken for it.
        const auto is = [&](const char* name) {
            return arg == QLatin1String(name) || arg.startsWith(QLatin1String(name) + u'=');
        };
        if (is("--profile")) {
            if (!value(i, QStringLiteral("--profile"), &options.profile)) {
                *exit_code = usageError(QStringLiteral("--profile needs a file"));
                return std::nullopt;
            }
        } else if (is("--address")) {
            if (!value(i, QStringLiteral("--address"), &options.address)) {
                *exit_code = usageError(QStringLiteral("--address needs an address"));
                return std::nullopt;
            }
        } else if (is("--set")) {
            if (!value(i, QStringLiteral("--set"), &v)) {
                *exit_code = usageError(QStringLiteral("--set needs SECTION.key=value"));
                return std::nullopt;
            }
            // Kept as written; buildSettings splits and checks it, since whether a key exists
            // depends on the kind of run, which may come later on the command line.
            options.sets.append(v);
        } else if (arg == QLatin1String("--resume")) {
            // Takes no value: "--resume=1" does not match and is refused as an unexpected
            // argument.
            options.resume = true;
        } else if (is("--number")) {
            bool ok = false;
            // With no value left toLongLong is not called and ok stays false, so the one test
            // below refuses a missing value, a text that is no whole number, and numbers under 1.
            const qint64 n = value(i, QStringLiteral("--number"), &v) ? v.toLongLong(&ok) : 0;
            if (!ok || n < 1) {
                *exit_code = usageError(QStringLiteral("--number needs a run number (1, 2, ...)"));
                return std::nullopt;
            }
            options.number = n;
        } else if (is("--reconnect-for")) {
            bool ok = false;
            const double minutes =
                value(i, QStringLiteral("--reconnect-for"), &v) ? v.toDouble(&ok) : 0.0;
            if (!ok || !std::isfinite(minutes) || minutes < 0) {
                *exit_code =
                    usageError(QStringLiteral("--reconnect-for needs a number of minutes"));
                return std::nullopt;
            }
            options.reconnect_minutes = minutes;
        } else if (is("--switch-off-for")) {
            bool ok = false;
            const double minutes =
                value(i, QStringLiteral("--switch-off-for"), &v) ? v.toDouble(&ok) : 0.0;
            if (!ok || !std::isfinite(minutes) || minutes < 0) {
                *exit_code =
                    usageError(QStringLiteral("--switch-off-for needs a number of minutes"));
                return std::nullopt;
            }
            // Kept in minutes; setSwitchOffWindow takes seconds, so 2 has to be passed on as 120.
            options.switch_off_minutes = minutes;
        } else if (!have_kind && (arg == QLatin1String("iv") || arg == QLatin1String("lifetime"))) {
            // The kind may stand anywhere among the options, but once: a second "iv" or "lifetime"
            // fails the have_kind test and is refused as unexpected.
            options.tab = arg == QLatin1String("iv") ? SettingsTab::Ivl : SettingsTab::Lifetime;
            have_kind = true;
        } else {
            *exit_code = usageError(QStringLiteral("unexpected argument \"%1\"").arg(arg));
            return std::nullopt;
        }
    }
    // Checked after the loop because the options may come in any order. Only the first problem
    // found is reported, and the kind is tested first because the test of --resume relies on
    // options.tab having been chosen.
    QString missing;
    if (!have_kind)
        missing = QStringLiteral("the kind of run (iv or lifetime) is missing");
    else if (options.profile.isEmpty())
        missing = QStringLiteral("--profile FILE is missing");
    else if (options.address.isEmpty())
        missing = QStringLiteral("--address ADDR is missing");
    else if (options.resume && options.tab != SettingsTab::Lifetime)
        missing = QStringLiteral("--resume continues lifetime runs only");
    else if (options.number && !options.resume)
        missing = QStringLiteral("--number chooses the run that --resume continues");
    if (!missing.isEmpty()) {
        *exit_code = usageError(missing);
        return std::nullopt;
    }
    return options;
}

// Applies values in the order of their precedence: profile, then address, then each --set. No
// partly edited settings come back: the first problem caught here is printed and ends the function
// with nullopt.
std::optional<SettingDict> buildSettings(const RunOptions& options) {
    StoredProfile profile;
    try {
        profile = readProfileFile(options.profile);
    } catch (const Failure& failure) {
        // Not there, a folder, or not readable: each says so.
        printErr(failure.message());
        return std::nullopt;
    }
    PanelState state(options.tab);
    try {
        state.applyProfile(profile);
    } catch (const Failure& failure) {
        printErr(QStringLiteral("Error loading settings: %1").arg(failure.message()));
        return std::nullopt;
    }
    // Set after the profile, so an address stored in it is replaced, and before the edits.
    state.setFromText(QStringLiteral("SYSTEM"), QStringLiteral("address"), options.address);
    for (const QString& set : options.sets) {
        // Both are the first of their kind, so the value may hold more of them.
        // "SAVE.device=A.1=b" has its dot at 4 and its equals sign at 11: the section is "SAVE",
        // the key the 6 characters "device", the value "A.1=b".
        const qsizetype eq = set.indexOf(u'=');
        const qsizetype dot = set.indexOf(u'.');
        // The last test refuses a dot that belongs to the value: in "key=1.5" the equals sign is
        // at 3 and the dot at 5, so there is no section.
        if (eq < 0 || dot < 0 || dot > eq) {
            printErr(
                QStringLiteral("lucivolt-run: --set needs SECTION.key=value, not \"%1\"").arg(set));
            return std::nullopt;
        }
        const QString section = set.left(dot);
        const QString key = set.mid(dot + 1, eq - dot - 1);
        try {
            state.setFromText(section, key, set.mid(eq + 1));
        } catch (const NotFoundFailure&) {
            // Caught ahead of the general Failure, so that an unknown key is named as such; other
            // failures carry a message of their own.
            printErr(QStringLiteral("lucivolt-run: unknown setting %1.%2 for this kind of run")
                         .arg(section, key));
            return std::nullopt;
        } catch (const Failure& failure) {
            printErr(
                QStringLiteral("lucivolt-run: %1.%2: %3").arg(section, key, failure.message()));
            return std::nullopt;
        }
        // An edit that made a rule change another value says so, as the tab does.
        if (const QString notice = state.takeNotice(); !notice.isEmpty())
            printErr(QStringLiteral("lucivolt-run: --set %1: %2").arg(set, notice));
    }
    return state.settingDict();
}

} // namespace lucivolt::run
