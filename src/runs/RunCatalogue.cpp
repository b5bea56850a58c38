/*
 * Builds the list of saved runs from what one folder holds. scanFolder first goes through the run
 * records and collects the data file names they list, then groups the remaining data files by what
 * dataName reads from their names. That order matters, because the second pass leaves out the
 * names claimed in the first. In both passes applySettings fills in area, duration and sweep, from
 * the record's settings or else from a settings file. A record that still says running goes
 * through lockState, which looks at the lock file beside it. The text methods of CatalogueRun only
 * format what the scan has stored.
 */
#include "runs/RunCatalogue.h"

#include "core/Errors.h"
#include "files/DataFileReader.h"
#include "files/FilePathCheck.h"
#include "files/FilePlatform.h"
#include "files/LifetimeRows.h"
#include "files/RunRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace lucivolt {

namespace {

const QString kSave = QStringLiteral("SAVE");
const QString kSettingsFolder = QStringLiteral("Settings");

// The names the program gives its files; "(k)" is the run's number when the base name was taken.
const QRegularExpression
    kLifetimeData(QStringLiteral("^(.+) Pixel (\\d{1,3}) Lifetime(?: \\((\\d{1,9})\\))?\\.csv$"));
// A lifetime name cannot match here, since the word Lifetime would stand between the pixel number
// and the optional run number or extension.
const QRegularExpression
    kIvlData(QStringLiteral("^(.+) Pixel (\\d{1,3})(?: \\((\\d{1,9})\\))?\\.csv$"));
const QRegularExpression
    kRecord(QStringLiteral("^(.+) (IVL|Lifetime) Run(?: \\((\\d{1,9})\\))?\\.json$"));

// What a data file name alone tells about its run; kind, device and number together form the
// grouping key in scanFolder.
struct NameMatch {
    RunKind kind;
    QString device;
    int pixel;
    qint64 number;
};

// Splits a data file name into its parts, or gives nothing when neither pattern fits. "A Pixel 3
// Lifetime (2).csv" gives Lifetime, "A", pixel 3, number 2. The device part is greedy, so "A Pixel
// 1 Pixel 2.csv" is pixel 2 of the device "A Pixel 1".
std::optional<NameMatch> dataName(const QString& name) {
    QRegularExpressionMatch m = kLifetimeData.match(name);
    RunKind kind = RunKind::Lifetime;
    if (!m.hasMatch()) {
        m = kIvlData.match(name);
        kind = RunKind::Ivl;
    }
    if (!m.hasMatch())
        return std::nullopt;
    // A name without "(k)" is run 1. The patterns allow at most nine digits here and three for the
    // pixel, so neither conversion can overflow.
    const qint64 number = m.captured(3).isEmpty() ? 1 : m.captured(3).toLongLong();
    return NameMatch{kind, m.captured(1), m.captured(2).toInt(), number};
}

// File times are kept in UTC so that they compare directly with the record's UTC times when runs
// are sorted.
QDateTime modifiedUtc(const QFileInfo& info) {
    return info.lastModified().toUTC();
}

// Describes a file that a record names, whether or not it exists. A missing one gets size 0 and an
// invalid time, so it adds nothing to totalBytes and is skipped by lastModified.
CatalogueFile catalogueFile(int pixel, const QString& path) {
    const QFileInfo info(path);
    return {pixel, path, info.exists() ? info.size() : 0,
            info.exists() ? modifiedUtc(info) : QDateTime()};
}

// Reads one setting as a number. An absent setting and one that does not convert both end with *ok
// false, so the caller can keep the field's default.
double settingDouble(const SettingDict& s, const char* section, const char* key, bool* ok) {
    const QVariant v = s.value(QString::fromLatin1(section), QString::fromLatin1(key));
    return v.isValid() ? v.toDouble(ok) : (*ok = false, 0.0);
}

// Figures of the run that its settings tell (record or settings file).
void applySettings(CatalogueRun& run) {
    bool ok = false;
    // Settings from the record take precedence: when there are any, the settings file is not
    // opened. Operator, batch and notes are filled only in this branch, so a run found by its file
    // names leaves them empty.
    if (!run.settings.isEmpty()) {
        const double area = settingDouble(run.settings, "DEVICE", "pixel_area", &ok);
        if (ok)
            run.pixel_area_cm2 = area;
        const double duration = settingDouble(run.settings, "LIFETIME", "duration", &ok);
        if (ok)
            run.duration_h = duration;
        const double start = settingDouble(run.settings, "IVL", "start_v", &ok);
        const double end = settingDouble(run.settings, "IVL", "end_v", &ok);
        if (ok && run.kind == RunKind::Ivl) {
            run.start_v = start;
            run.end_v = end;
            run.sweep_known = true;
        }
        run.operator_name = run.settings.value(kSave, QStringLiteral("operator")).toString();
        run.batch = run.settings.value(kSave, QStringLiteral("batch")).toString();
        run.notes = run.settings.value(kSave, QStringLiteral("notes")).toString();
        return;
    }
    if (run.settings_path.isEmpty())
        return;
    const QHash<QString, QString> rows = readSettingsFile(run.settings_path);
    // Writes to the target only for a finite number. A name absent from the file looks up as an
    // empty string, which does not convert, so the default meaning "not known" stays.
    const auto number = [&](const char* name, double* out) {
        bool good = false;
        const double v = rows.value(QString::fromLatin1(name)).toDouble(&good);
        if (good && std::isfinite(v))
            *out = v;
        return good;
    };
    number("Pixel Area (cm^2)", &run.pixel_area_cm2);
    number("Duration (Hours)", &run.duration_h);
    if (run.kind == RunKind::Ivl)
        run.sweep_known =
            number("Start Voltage (V)", &run.start_v) && number("End Voltage (V)", &run.end_v);
}

// The state of a record that says "running": who holds its lock.
void lockState(CatalogueRun& run) {
    // The lock lies beside the record under the same base name: "A IVL Run.json" is guarded by "A
    // IVL Run.lock".
    QString lock_path = run.record_path;
    lock_path.chop(QStringLiteral(".json").size());
    lock_path += QStringLiteral(".lock");
    // Set first because the early returns below rely on it: no lock file, or one whose content
    // cannot be read, leaves the run interrupted.
    run.state = RunState::Interrupted;
    if (!QFileInfo::exists(lock_path))
        return;
    // Only reads the lock file: the catalogue never takes, removes or breaks a lock.
    QLockFile lock(lock_path);
    qint64 pid = 0;
    QString host, app;
    if (!lock.getLockInfo(&pid, &host, &app))
        return;
    // A lock without a host name counts as one of this station.
    const bool this_host = host.isEmpty() || host == QSysInfo::machineHostName();
    if (this_host && pid == QCoreApplication::applicationPid()) {
        // The lock belongs to this very process, so no holder text is stored.
        run.state = RunState::RunningHere;
    } else if (!this_host || processRunning(pid)) {
        // A process number can only be checked on its own station, so a lock from another host
        // counts as held without a check. A local lock whose process has ended falls through and
        // the run stays interrupted.
        run.state = RunState::RunningElsewhere;
        run.lock_holder = QStringLiteral("%1, process %2").arg(host).arg(pid);
        run.lock_local = this_host;
    }
}

// Translates how a record says its run ended. Running is not an end, so it maps to Interrupted;
// scanFolder sends such records to lockState instead.
RunState recordState(RunRecord::State state) {
    switch (state) {
    case RunRecord::State::Completed:
        return RunState::Completed;
    case RunRecord::State::Stopped:
        return RunState::Stopped;
    case RunRecord::State::Failed:
        return RunState::Failed;
    case RunRecord::State::Running:
        break;
    }
    return RunState::Interrupted;
}

// The settings file of a run found by names: "Settings/{device} IVL Settings (k).csv".
QString settingsFileOf(const QString& folder, RunKind kind, const QString& device, qint64 number) {
    const QString base = device + (kind == RunKind::Ivl ? QStringLiteral(" IVL Settings.csv")
                                                        : QStringLiteral(" Lifetime Settings.csv"));
    const QString path = numberedPath(joinPath(joinPath(folder, kSettingsFolder), base), number);
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace

QString runKindText(RunKind kind) {
    return kind == RunKind::Ivl ? QStringLiteral("I-V") : QStringLiteral("Lifetime");
}

QString runStateText(RunState state) {
    switch (state) {
    case RunState::RunningHere:
        return QStringLiteral("running here");
    case RunState::RunningElsewhere:
        return QStringLiteral("running on another station");
    case RunState::Interrupted:
        return QStringLiteral("interrupted");
    case RunState::Completed:
        return QStringLiteral("completed");
    case RunState::Stopped:
        return QStringLiteral("stopped");
    case RunState::Failed:
        return QStringLiteral("failed");
    case RunState::Unrecorded:
        break;
    }
    return QStringLiteral("no record");
}

// The kind is part of the key because an I-V run and a lifetime run of one device may carry the
// same number in the same folder.
QString CatalogueRun::key() const {
    return QStringLiteral("%1|%2|%3|%4").arg(folder, runKindText(kind), device).arg(number);
}

QList<int> CatalogueRun::pixels() const {
    QList<int> out;
    for (const CatalogueFile& f : files)
        out.append(f.pixel);
    return out;
}

qint64 CatalogueRun::totalBytes() const {
    qint64 total = 0;
    for (const CatalogueFile& f : files)
        total += f.size;
    return total;
}

// Trimming also removes the carriage return that notes with CR LF line ends leave behind.
QString CatalogueRun::notesFirstLine() const {
    return notes.section(u'\n', 0, 0).trimmed();
}

// RunningElsewhere covers both another program here and another station; lock_local, set by
// lockState, tells them apart.
QString CatalogueRun::stateText() const {
    if (state == RunState::RunningElsewhere && lock_local)
        return QStringLiteral("running in another program");
    return runStateText(state);
}

QString CatalogueRun::lengthText() const {
    if (kind == RunKind::Lifetime) {
        // A negative elapsed time is the default and means that no row time was read; 0 is a real
        // time and prints as "0.0 h".
        const QString elapsed = elapsed_h >= 0.0
                                    ? QString::number(elapsed_h, 'f', 1) + QStringLiteral(" h")
                                    : QStringLiteral("no rows");
        // The 'g' format drops trailing zeros, so 3.24 elapsed hours with a duration of 24 give
        // "3.2 h of 24 h".
        if (duration_h > 0.0)
            return elapsed + QStringLiteral(" of ") + QString::number(duration_h, 'g', 6) +
                   QStringLiteral(" h");
        return elapsed;
    }
    if (sweep_known)
        return QStringLiteral("%1 V to %2 V")
            .arg(QString::number(start_v, 'f', 1), QString::number(end_v, 'f', 1));
    return QStringLiteral("%1 file(s)").arg(files.size());
}

// Gives an invalid time when the run has no file with a valid one.
QDateTime CatalogueRun::lastModified() const {
    QDateTime newest;
    for (const CatalogueFile& f : files)
        if (f.modified_utc.isValid() && (!newest.isValid() || f.modified_utc > newest))
            newest = f.modified_utc;
    return newest;
}

QList<CatalogueRun> scanFolder(const QString& folder, QStringList* problems) {
    QList<CatalogueRun> runs;
    const QDir dir(folder);
    if (!dir.exists()) {
        if (problems)
            problems->append(QStringLiteral("%1: the folder is not there.").arg(folder));
        return runs;
    }
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name);
    // Filled completely by the first pass before the second one reads it.
    QSet<QString> claimed; // data file names a record names

    // Runs with a record first.
    for (const QFileInfo& info : entries) {
        const QRegularExpressionMatch m = kRecord.match(info.fileName());
        if (!m.hasMatch())
            continue;
        CatalogueRun run;
        run.folder = folder;
        run.record_path = info.filePath();
        run.device = m.captured(1);
        // A first guess from the file name, kept only if the record is unreadable; otherwise the
        // record's own kind replaces it below.
        run.kind = m.captured(2) == QLatin1String("IVL") ? RunKind::Ivl : RunKind::Lifetime;
        run.number = m.captured(3).isEmpty() ? 1 : m.captured(3).toLongLong();
        std::optional<RunRecord> record;
        try {
            record = RunRecord::read(info.filePath());
        } catch (const Failure& failure) {
            run.problems.append(
                QStringLiteral("The run record cannot be read (%1); the data files are grouped "
                               "by their names.")
                    .arg(failure.message()));
        }
        if (!record) {
            // A broken record: its files are found by their names below; the note goes with
            // them when they are there, else the record is listed on its own.
            run.state = RunState::Unrecorded;
            // An empty record path together with an empty file list and a problem is how the
            // second pass recognises this entry as a broken record.
            run.record_path.clear();
            // The start inside the record is out of reach, so the file's time gives the entry its
            // place in the sort.
            run.start_utc = modifiedUtc(info);
            runs.append(run);
            continue;
        }
        run.kind = record->kind == RunRecord::Kind::Ivl ? RunKind::Ivl : RunKind::Lifetime;
        run.settings = record->settings;
        run.start_utc = record->origin_utc;
        run.end_utc = record->end_utc;
        // Files are taken from the record's own folder: a shared folder may be mounted under
        // another path on the station that wrote it.
        for (const RunRecord::DataFile& f : record->data_files) {
            const QString path = joinPath(folder, f.name);
            claimed.insert(f.name);
            run.files.append(catalogueFile(f.pixel, path));
            if (!QFileInfo::exists(path))
                run.problems.append(QStringLiteral("%1 is missing.").arg(f.name));
            // The number in the first data file's name overrides the one in the record's name: "A
            // IVL Run.json" listing "A Pixel 1 (2).csv" first becomes run 2.
            if (const auto match = dataName(f.name); match && run.files.size() == 1)
                run.number = match->number;
        }
        if (!record->settings_file.isEmpty()) {
            const QString path = QDir(folder).filePath(record->settings_file);
            if (QFileInfo::exists(path))
                run.settings_path = path;
        }
        if (record->state == RunRecord::State::Running)
            lockState(run);
        else
            run.state = recordState(record->state);
        applySettings(run);
        runs.append(run);
    }

    // Data files no record names, grouped by kind, device label and number.
    std::map<std::tuple<int, QString, qint64>, CatalogueRun> groups;
    for (const QFileInfo& info : entries) {
        if (claimed.contains(info.fileName()))
            continue;
        const auto match = dataName(info.fileName());
        if (!match)
            continue;
        CatalogueRun& run = groups[{static_cast<int>(match->kind), match->device, match->number}];
        // An empty file list means the map has just created this entry, so its identity is filled
        // in once. Its state stays at the default, Unrecorded.
        if (run.files.isEmpty()) {
            run.kind = match->kind;
            run.device = match->device;
            run.number = match->number;
            run.folder = folder;
        }
        run.files.append({match->pixel, info.filePath(), info.size(), modifiedUtc(info)});
        // Not every file system stores a creation time; the modification time stands in for it.
        // The oldest time among the group's files becomes the run's start.
        const QDateTime born =
            info.birthTime().isValid() ? info.birthTime().toUTC() : modifiedUtc(info);
        if (!run.start_utc.isValid() || born < run.start_utc)
            run.start_utc = born;
    }
    for (auto& [key, run] : groups) {
        // The entries come in name order, which puts "Pixel 10" before "Pixel 2", so they are
        // sorted again by number.
        std::sort(run.files.begin(), run.files.end(),
                  [](const CatalogueFile& a, const CatalogueFile& b) { return a.pixel < b.pixel; });
        run.settings_path = settingsFileOf(folder, run.kind, run.device, run.number);
        applySettings(run);
        // A broken record of the same label and kind lends its note.
        for (qsizetype i = 0; i < runs.size(); ++i) {
            CatalogueRun& broken = runs[i];
            if (broken.record_path.isEmpty() && broken.files.isEmpty() &&
                !broken.problems.isEmpty() && broken.kind == run.kind &&
                broken.device == run.device && broken.number == run.number) {
                // The note is copied before the removal, which ends the life of the entry that
                // broken refers to. The loop must also stop there, as the later indexes have
                // shifted.
                run.problems += broken.problems;
                runs.removeAt(i);
                break;
            }
        }
        runs.append(run);
    }

    for (CatalogueRun& run : runs) {
        if (run.kind == RunKind::Lifetime && !run.files.isEmpty()) {
            // Only the first file is read, and its last time in seconds becomes hours: 12600 s
            // gives 3.5 h. Without a time, elapsed_h keeps its -1.
            if (const auto t = lastRowTime(run.files.first().path))
                run.elapsed_h = *t / 3600.0;
        }
    }
    // Newest first. Being stable, the sort keeps runs with equal starts in the order they were
    // added, those from records before the grouped ones.
    std::stable_sort(runs.begin(), runs.end(), [](const CatalogueRun& a, const CatalogueRun& b) {
        return a.start_utc > b.start_utc;
    });
    return runs;
}

} // namespace lucivolt
