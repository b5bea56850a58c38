/*
 * Keeps a record file for a lifetime run while it goes on, and uses it later to find, continue or
 * complete a run that was cut short. begin() takes a lock file and writes the record; setOrigin(),
 * addSnapshot() and end() change and rewrite it, and end() releases the lock. After an
 * interruption, findInterrupted() or findResumable() puts a device's record files through
 * examine(). The resulting Found leads to resume(), which makes that run the current one, or, when
 * the run had already ended, to complete(), which writes its summary from the data files.
 * m_record, m_path and m_lock belong together and describe the current run.
 */
#include "files/LifetimeResume.h"

#include "core/Errors.h"
#include "files/ContinuationCheck.h"
#include "files/FileFailure.h"
#include "files/FilePathCheck.h"
#include "files/FilePlatform.h"
#include "files/LifetimeRows.h"
#include "files/LifetimeSummary.h"
#include "files/LifetimeSummarySave.h"
#include "files/SaveSequences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace lucivolt {

namespace {

// These bytes serve twice: checkDataFile compares a file's start with them, and cutPartialRow
// takes their length as the least a file may keep.
QByteArray headerLine() {
    return lifetimeDataHeader().join(u',').toLatin1() + "\r\n";
}

// Format 'f' with precision 1 turns 11520 s into "3.2"; 'g' with precision 6 drops trailing zeros,
// so 86400 s gives "24".
QString hoursText(double seconds, char format, int precision) {
    return QString::number(seconds / 3600.0, format, precision);
}

// Whether the data file at `path` is the one the record made: there, readable, and starting with
// the lifetime header. The message that refuses otherwise.
std::optional<QString> checkDataFile(const QString& path, const QString& device) {
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    // isFile() is also false for a folder of that name, which is then reported as missing.
    if (!QFileInfo(path).isFile())
        return QStringLiteral("The lifetime run of '%1' cannot be continued: its data file "
                              "\"%2\" is missing.")
            .arg(device, name);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The lifetime run of '%1' cannot be continued: its data file "
                              "\"%2\" cannot be read (%3).")
            .arg(device, name, file.errorString());
    const QByteArray header = headerLine();
    // A file shorter than the header yields fewer bytes and fails the comparison too, so an empty
    // file is refused here.
    if (file.read(header.size()) != header)
        return QStringLiteral("The lifetime run of '%1' cannot be continued: its data file "
                              "\"%2\" no longer starts with the lifetime header.")
            .arg(device, name);
    return std::nullopt;
}

// Cuts off a last row that an interruption left without its line end. True when it did.
bool cutPartialRow(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = file.size();
    // Reading just the end keeps the cost the same however long the run's file has grown.
    const qint64 tail = std::min<qint64>(size, 4096);
    file.seek(size - tail);
    const QByteArray end = file.read(tail);
    if (end.endsWith("\r\n"))
        return false;
    const qsizetype last = end.lastIndexOf("\r\n");
    // The position in the window is turned into one in the file, plus 2 to keep the line end
    // itself. With 10000 bytes the window starts at 5904; a last line end at 4050 in it gives 5904
    // + 4050 + 2 = 9956 bytes to keep.
    const qint64 keep = last < 0 ? headerLine().size() : size - tail + last + 2;
    // The bounds prevent a cut into the header and a resize that would lengthen the file. A failed
    // resize returns false, so callers do not report a removal that did not happen.
    return keep >= headerLine().size() && keep < size && file.resize(keep);
}

// The lock file beside the record at `record_path`: "{device} Lifetime Run (2).lock".
QString lockPath(QString record_path) {
    // Takes five characters off without looking at them, so the path has to end in ".json".
    record_path.chop(QStringLiteral(".json").size());
    return record_path + QStringLiteral(".lock");
}

// "'Device 1' (3.2 h of 24 h)"
QString runText(const RunRecord& record, const QDateTime& now) {
    // With a clock set back before the origin the difference is negative; it is then shown as 0.0
    // h.
    const double elapsed = std::max<qint64>(0, record.origin_utc.msecsTo(now.toUTC())) / 1000.0;
    return QStringLiteral("'%1' (%2 h of %3 h)")
        .arg(record.device(), hoursText(elapsed, 'f', 1),
             hoursText(record.durationSeconds(), 'g', 6));
}

// The run's number in its data files' names: 2 for "Device Pixel 1 Lifetime (2).csv", 1 for the
// base names.
qint64 dataFileNumber(const RunRecord& record) {
    if (record.data_files.isEmpty())
        return 1;
    // The first file is enough, because the files of one run share one number. A name that is not
    // a numbered form of the expected one counts as number 1.
    const RunRecord::DataFile& first = record.data_files.first();
    return pathNumber(first.name, lifetimeDataFileName(record.device(), first.pixel)).value_or(1);
}

// The summary file of a run whose record does not name it: the summary's name under the run's
// number, the one its data files carry ("Device Pixel 1 Lifetime (4).csv" gives "Device
// Lifetime Summary (4).csv").
QString summaryName(const RunRecord& record) {
    // A name in the save folder, as the record's other names are, whatever the label holds.
    return QFileInfo(numberedPath(lifetimeSummaryFileName(record.device()), dataFileNumber(record)))
        .fileName();
}

// The records of `device`'s lifetime runs in `directory`, by the number in their names:
// "{device} Lifetime Run.json" (1), "{device} Lifetime Run (2).json" (2), ...
QList<std::pair<qint64, QString>> recordFiles(const QString& directory, const QString& device) {
    // The label is escaped so that a device called "A+B (1)" matches literally. At most nine
    // digits are accepted, which keeps the conversion to a number from overflowing.
    const QRegularExpression name(QStringLiteral("^%1 Lifetime Run(?: \\((\\d{1,9})\\))?\\.json$")
                                      .arg(QRegularExpression::escape(device)));
    QList<std::pair<qint64, QString>> files;
    // QDir takes an empty path as the current folder, so without this test records from an
    // unrelated place could be listed.
    if (directory.isEmpty() || device.isEmpty())
        return files;
    for (const QString& entry : QDir(directory).entryList(QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch m = name.match(entry);
        if (m.hasMatch())
            files.append({m.captured(1).isEmpty() ? 1 : m.captured(1).toLongLong(),
                          joinPath(directory, entry)});
    }
    // Pairs compare by number first, which puts run 2 before run 10; the name order of the listing
    // would have them the other way round.
    std::sort(files.begin(), files.end());
    return files;
}

// Whether every pixel of the run had reached the run's "Stop At" level in the rows of its data
// files: the engine would have ended the run there.
std::optional<LifetimeLevel> everyPixelStopped(const RunRecord& record) {
    // A record without the rule, or with a value that does not read, has no level.
    const int stop_at = LifetimePlan(record.settings).stop_at;
    // The setting counts from 1 while the table counts from 0, so 1 picks the first entry. The
    // range test has to come before the index below.
    if (stop_at < 1 || stop_at > kLifetimeLevelCount)
        return std::nullopt;
    const LifetimeLevel level = kLifetimeLevels[static_cast<std::size_t>(stop_at - 1)];
    const LifetimeAnalysis rows = LifetimeRunKeeper::earlierRows(record);
    // One pixel short of the level is enough to say no. With no data files the loop would find
    // nothing missing and report the level as reached, so the record must name its files;
    // examine() checks that before it calls this.
    for (const RunRecord::DataFile& f : record.data_files)
        if (!rows.reached(f.pixel, level))
            return std::nullopt;
    return level;
}

// Examines the run whose record is the file at `path`, numbered `number` in its name.
LifetimeRunKeeper::Found examine(const QString& path, qint64 number, const QString& directory,
                                 const QString& device, const QDateTime& now) {
    // The checks below return at the first one that fails. `record` is filled in only after the
    // last of them, so callers can take its presence to mean that the run can be continued or
    // completed.
    LifetimeRunKeeper::Found found;
    found.path = path;
    found.number = number;
    // For a run that needs nothing: `interrupted` is not set, and findInterrupted() leaves the run
    // out.
    const auto nothing = [&](const QString& text) {
        found.refusal = text;
        return found;
    };
    // For a run that was cut short but cannot go on: it stays in the list of findInterrupted(),
    // with the reason as its refusal.
    const auto cannot = [&](const QString& text) {
        found.refusal = text;
        found.interrupted = true;
        return found;
    };
    std::optional<RunRecord> read;
    try {
        read = RunRecord::read(path);
    } catch (const Failure& failure) {
        return cannot(
            QStringLiteral("The run record %1 cannot be read: %2").arg(path, failure.message()));
    }
    if (!read)
        return nothing(
            QStringLiteral("Nothing to continue: there is no lifetime run of '%1' in %2.")
                .arg(device, directory));
    const RunRecord& record = *read;
    // From here the number is the one in the data files' names, which can differ from the one in
    // the record's name. Callers sort and choose by this number.
    found.number = dataFileNumber(record);
    if (record.state == RunRecord::State::Running) {
        // A probe that does not wait. If it gets the lock, the end of this block releases it
        // again, so resume() can take it later. Errors other than LockFailedError, such as a
        // folder without write permission, do not count as a run still going on.
        QLockFile running(lockPath(path));
        // A run holds its lock for hours: only a holder that is gone makes it stale, never
        // the lock's age.
        running.setStaleLockTime(0);
        if (!running.tryLock(0) && running.error() == QLockFile::LockFailedError)
            return nothing(QStringLiteral("Nothing to continue: the lifetime run of '%1' is "
                                          "still going on in another program.")
                               .arg(device));
    }
    if (record.state == RunRecord::State::Completed)
        return nothing(
            QStringLiteral("Nothing to continue: the lifetime run of '%1' completed.").arg(device));
    if (record.state == RunRecord::State::Stopped)
        return nothing(QStringLiteral("Nothing to continue: the lifetime run of '%1' was stopped.")
                           .arg(device));
    // Comes before the end time and the row times are judged, because both comparisons rely on the
    // same clock.
    if (std::optional<QString> ahead = checkOriginNotAhead(device, record.origin_utc, now))
        return cannot(*ahead);
    // The duration counts from the origin, pauses included: a 24 h run begun at 08:00 ends at
    // 08:00 the next day, however long it was interrupted.
    const QDateTime end = record.origin_utc.addMSecs(qint64(record.durationSeconds() * 1000.0));
    // A run that failed had its end recorded; one whose record still says running was
    // interrupted after its last cycle, before its end was recorded.
    const bool duration_passed = now.toUTC() >= end;
    if (duration_passed && record.state != RunRecord::State::Running)
        return nothing(
            QStringLiteral("Nothing to continue: the lifetime run of '%1' reached its "
                           "duration of %2 h at %3.")
                .arg(device, hoursText(record.durationSeconds(), 'g', 6),
                     QLocale::system().toString(end.toLocalTime(), QLocale::ShortFormat)));
    const QList<int> pixels = LifetimePlan(record.settings).device.pixels;
    QList<int> file_pixels;
    for (const RunRecord::DataFile& f : record.data_files)
        file_pixels.append(f.pixel);
    // The lists must agree in order as well as content: pixels 1, 2 with files for 2, 1 are
    // refused.
    if (pixels.isEmpty() || pixels != file_pixels)
        return cannot(QStringLiteral("The lifetime run of '%1' cannot be continued: its record "
                                     "does not name one data file per pixel.")
                          .arg(device));
    const double latest_s = static_cast<double>(record.origin_utc.msecsTo(now.toUTC())) / 1000.0;
    // One file that fails either check refuses the whole run, since a continued run needs the
    // files of all its pixels.
    for (const RunRecord::DataFile& f : record.data_files) {
        if (std::optional<QString> message = checkDataFile(record.filePath(f.name), device))
            return cannot(*message);
        if (std::optional<QString> rows =
                checkLifetimeRows(record.filePath(f.name), device, latest_s))
            return cannot(*rows);
    }
    found.record = record;
    // A failed run is never marked as ended, because its end was recorded. The data files are read
    // for the stop level only when the duration has not passed yet.
    found.ended = record.state == RunRecord::State::Running &&
                  (duration_passed || everyPixelStopped(record).has_value());
    return found;
}

} // namespace

LifetimeRunKeeper::LifetimeRunKeeper(MessageSink& sink) : m_sink(sink) {}

// Destroying m_lock releases the lock file but leaves the record as it is. If that still says
// Running, the next search finds the run as interrupted.
LifetimeRunKeeper::~LifetimeRunKeeper() = default;

void LifetimeRunKeeper::lock() {
    // Assigning the new lock destroys the previous one, which frees an earlier run's lock file
    // before this one is tried.
    m_lock = std::make_unique<QLockFile>(lockPath(m_path));
    m_lock->setStaleLockTime(0);
    // Not held: the run goes on all the same; only another instance could then take it for
    // interrupted.
    m_lock->tryLock(0);
}

void LifetimeRunKeeper::begin(const LifetimeSave& save, const LifetimePlan& plan,
                              const QDateTime& origin_utc) {
    RunRecord record;
    record.state = RunRecord::State::Running;
    record.origin_utc = origin_utc.toUTC();
    record.software_version = QCoreApplication::applicationVersion();
    record.settings = plan.record;
    const QList<int>& pixels = plan.device.pixels;
    const QStringList paths = save.filePaths();
    // Pixels and paths are paired by position and the shorter list sets the end. If that leaves a
    // pixel without a file, examine() later refuses to continue the run.
    for (qsizetype i = 0; i < std::min(pixels.size(), paths.size()); ++i)
        record.data_files.append({pixels[i], QFileInfo(paths[i]).fileName()});
    // Stored relative to the save folder instead of as a bare name, so a settings file in another
    // folder keeps its way there.
    if (!save.settingsFile().isEmpty())
        record.settings_file = QDir(record.directory()).relativeFilePath(save.settingsFile());
    // Empty when the save names no summary; resume() and complete() then derive the name from the
    // data files' number.
    record.summary_file = QFileInfo(save.summaryFile()).fileName();
    m_record = record;
    m_path = save.runRecordFile().isEmpty() ? RunRecord::path(record.directory(), record.device())
                                            : save.runRecordFile();
    m_warned = false;
    // The lock comes before the first write. A record that says Running with no lock beside it
    // looks interrupted to another instance.
    lock();
    write();
}

void LifetimeRunKeeper::setOrigin(const QDateTime& origin_utc) {
    // An unchanged origin returns early and spares a write to disk.
    if (!m_record || !origin_utc.isValid() || m_record->origin_utc == origin_utc.toUTC())
        return;
    m_record->origin_utc = origin_utc.toUTC();
    write();
}

void LifetimeRunKeeper::addSnapshot(const RunRecord::Snapshot& snapshot) {
    if (!m_record || snapshot.files.isEmpty())
        return;
    m_record->snapshots.append(snapshot);
    write();
}

void LifetimeRunKeeper::end(End how, const QDateTime& end_utc) {
    if (!m_record)
        return;
    // Whatever is neither Completed nor Stopped is recorded as Failed, the one ended state that
    // examine() still lets continue while the duration has not passed.
    m_record->state = how == End::Completed ? RunRecord::State::Completed
                      : how == End::Stopped ? RunRecord::State::Stopped
                                            : RunRecord::State::Failed;
    m_record->end_utc = end_utc.toUTC();
    // The record is written before the lock goes. The other way round, another instance could meet
    // a record that still says Running without a lock and offer to continue it.
    write();
    m_lock.reset();
}

// Needs m_record to be set. The whole record is written each time, so a later success also saves
// the changes that a failed write missed.
void LifetimeRunKeeper::write() {
    try {
        m_record->writeTo(m_path);
    } catch (const FileFailure& failure) {
        // A write failure does not stop the measurement. It is reported once per run, since a full
        // disk would otherwise repeat the message at every change.
        if (!m_warned)
            m_sink.printError(QStringLiteral("The run record could not be written (%1): if the "
                                             "run is interrupted it cannot be continued.")
                                  .arg(failure.message()));
        m_warned = true;
    }
}

QList<LifetimeRunKeeper::Found> LifetimeRunKeeper::findInterrupted(const SavePlan& save,
                                                                   const QDateTime& now) {
    const QString& directory = save.directory;
    const QString& device = save.device;
    QList<Found> runs;
    for (const auto& [number, path] : recordFiles(directory, device)) {
        Found found = examine(path, number, directory, device, now);
        // Completed and stopped runs, and those that another program still holds, have neither and
        // drop out here.
        if (found.record || found.interrupted)
            runs.append(found);
    }
    // Sorted again because examine() may have replaced the number from the record's name. Runs
    // with equal numbers keep the order of their record files.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Found& a, const Found& b) { return a.number < b.number; });
    return runs;
}

LifetimeRunKeeper::Found LifetimeRunKeeper::findResumable(const SavePlan& save,
                                                          const QDateTime& now,
                                                          std::optional<qint64> number) {
    const QString& directory = save.directory;
    const QString& device = save.device;
    QList<Found> all;
    for (const auto& [name_number, path] : recordFiles(directory, device))
        all.append(examine(path, name_number, directory, device, now));
    std::stable_sort(all.begin(), all.end(),
                     [](const Found& a, const Found& b) { return a.number < b.number; });
    Found none;
    if (all.isEmpty()) {
        none.refusal =
            QStringLiteral("Nothing to continue: there is no lifetime run of '%1' in %2.")
                .arg(device, directory);
        return none;
    }
    // A run asked for by number is returned whatever its state, so its own refusal can explain why
    // it does not go on.
    if (number) {
        for (const Found& found : all)
            if (found.number == *number)
                return found;
        none.refusal = QStringLiteral("Nothing to continue: there is no lifetime run of '%1' "
                                      "numbered %2 in %3.")
                           .arg(device)
                           .arg(*number)
                           .arg(directory);
        return none;
    }
    // Holds the runs that passed all checks, including those that had ended and need only their
    // summary.
    QList<Found> open;
    for (const Found& found : all)
        if (found.record)
            open.append(found);
    if (open.size() == 1)
        return open.first();
    if (open.size() > 1) {
        QStringList numbers;
        for (const Found& found : open) {
            // With several candidates none is picked: the caller gets the numbers and can ask
            // again with one of them.
            none.choices.append(found.number);
            numbers.append(QString::number(found.number));
        }
        none.interrupted = true;
        none.refusal = QStringLiteral("Several lifetime runs of '%1' in %2 were interrupted: "
                                      "numbers %3.")
                           .arg(device, directory, numbers.join(QStringLiteral(", ")));
        return none;
    }
    // None can go on: why the newest run that was interrupted cannot, else why the newest
    // run needs nothing.
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if (it->interrupted)
            return *it;
    // The list is not empty, as that case returned above, and it is in ascending order, so the
    // last entry has the highest number.
    return all.last();
}

QString LifetimeRunKeeper::offerText(const RunRecord& record, const QDateTime& now) {
    return QStringLiteral("The lifetime run of %1 was interrupted. Continue it?")
        .arg(runText(record, now));
}

QString LifetimeRunKeeper::offerText(const Found& found, const QDateTime& now) {
    // Without a record there is nothing to offer, and the empty text says so; choiceText() does
    // the same.
    if (!found.record)
        return QString();
    if (!found.ended)
        return offerText(*found.record, now);
    return QStringLiteral("The lifetime run of %1 had ended before it was interrupted, but its "
                          "end was not recorded. Complete its summary and record from its files?")
        .arg(runText(*found.record, now));
}

QString LifetimeRunKeeper::choiceText(const Found& found, const QDateTime& now) {
    if (!found.record)
        return QString();
    // Gives "Run 2: 'Device 1' (3.2 h of 24 h), interrupted". The texts go in with one arg() call,
    // so a "%3" inside a device label is not taken for a placeholder.
    return QStringLiteral("Run %1: %2, %3")
        .arg(QString::number(found.number), runText(*found.record, now),
             found.ended ? QStringLiteral("ended, its summary to be completed")
                         : QStringLiteral("interrupted"));
}

QString LifetimeRunKeeper::continuingText(const RunRecord& record, const QDateTime& now) {
    return QStringLiteral("Continuing the lifetime run of %1.").arg(runText(record, now));
}

SettingDict LifetimeRunKeeper::runSettings(const RunRecord& record, const QString& address) {
    // An address of blanks counts as none and keeps the recorded one. Any other text is passed on
    // as given, untrimmed.
    if (address.trimmed().isEmpty())
        return record.settings;
    return withAddress(record.settings, address);
}

LifetimePlan LifetimeRunKeeper::resume(LifetimeSave& save, const RunRecord& record,
                                       const QString& record_path, const QString& address,
                                       const QDateTime& now) {
    m_sink.printMessage(continuingText(record, now));
    QStringList paths;
    for (const RunRecord::DataFile& f : record.data_files) {
        paths.append(record.filePath(f.name));
        // Has to happen before new rows are added, or the first of them would join the partial row
        // on one line and spoil both.
        if (cutPartialRow(paths.last()))
            m_sink.printMessage(QStringLiteral("The last row of \"%1\", cut short by the "
                                               "interruption, was removed.")
                                    .arg(f.name));
    }
    const LifetimePlan plan(runSettings(record, address));
    m_record = record;
    m_path = record_path;
    // Filled in before continueDataFiles(), which is given the summary's path, and kept in the
    // record for a later interruption.
    if (m_record->summary_file.isEmpty())
        m_record->summary_file = summaryName(record);
    save.continueDataFiles(plan, paths,
                           record.settings_file.isEmpty() ? QString()
                                                          : record.filePath(record.settings_file),
                           record.filePath(m_record->summary_file));
    // A failed run goes back to Running and loses its end time, while origin_utc stays, so elapsed
    // time still counts from the first start.
    m_record->state = RunRecord::State::Running;
    m_record->end_utc = QDateTime();
    // The plan may carry a new address; storing its settings lets a further continuation start
    // from that one.
    m_record->settings = plan.record;
    m_record->resumed_utc.append(now.toUTC());
    m_warned = false;
    // As in begin(), the lock is taken before the record on disk says Running.
    lock();
    write();
    return plan;
}

LifetimeAnalysis LifetimeRunKeeper::earlierRows(const RunRecord& record) {
    LifetimeAnalysis analysis;
    // The result for a file is not looked at here, unlike in complete(), which gives up when a
    // file cannot be read.
    for (const RunRecord::DataFile& file : record.data_files)
        addDataFileRows(analysis, file.pixel, record.filePath(file.name));
    return analysis;
}

LifetimeRunKeeper::Completion LifetimeRunKeeper::complete(const Found& found) {
    Completion completion;
    // Both are needed: a run that can still go on has a record too, but completing it would close
    // it early.
    if (!found.record || !found.ended) {
        completion.error = QStringLiteral("Nothing to complete.");
        return completion;
    }
    // Works on a copy, so the run held in m_record is not touched.
    RunRecord record = *found.record;
    const QString device = record.device();
    std::optional<double> last_s;
    for (const RunRecord::DataFile& f : record.data_files) {
        const QString path = record.filePath(f.name);
        if (cutPartialRow(path))
            completion.notes.append(QStringLiteral("The last row of \"%1\", cut short by the "
                                                   "interruption, was removed.")
                                        .arg(f.name));
        // Keeps the latest time over all files: last rows at 3598.2 s and 3601.5 s give 3601.5. A
        // file without a row time does not count.
        if (const std::optional<double> t = lastRowTime(path); t && (!last_s || *t > *last_s))
            last_s = t;
    }
    // The figures a normal end writes: the run's pixels in order, every row of their files.
    LifetimeAnalysis analysis(LifetimePlan(record.settings).device.pixels);
    for (const RunRecord::DataFile& f : record.data_files)
        if (!addDataFileRows(analysis, f.pixel, record.filePath(f.name))) {
            completion.error = QStringLiteral("The lifetime run of '%1' could not be completed: "
                                              "its data file \"%2\" cannot be read.")
                                   .arg(device, f.name);
            return completion;
        }
    if (record.summary_file.isEmpty())
        record.summary_file = summaryName(record);
    const std::optional<LifetimeLevel> stopped = everyPixelStopped(record);
    try {
        // The summary goes first. If it fails, the record on disk still says Running and the run
        // can be completed on another try; a record marked Completed first would hide a missing
        // summary.
        writeDurably(record.filePath(record.summary_file), lifetimeSummaryBytes(analysis.figures()),
                     WriteMode::Replace);
        record.state = RunRecord::State::Completed;
        // The run ended with its last row; without a row, when its duration ended.
        record.end_utc =
            last_s ? record.origin_utc.addMSecs(qint64(*last_s * 1000.0))
                   : record.origin_utc.addMSecs(qint64(record.durationSeconds() * 1000.0));
        record.writeTo(found.path);
    } catch (const FileFailure& failure) {
        completion.error = QStringLiteral("The lifetime run of '%1' could not be completed: %2")
                               .arg(device, failure.message());
        return completion;
    }
    // The stop level is named as the reason whenever all pixels reached it, even if the duration
    // has passed as well.
    completion.done =
        QStringLiteral("The lifetime run of '%1' had ended before it was interrupted (%2): its "
                       "summary and record are now complete.")
            .arg(device, stopped
                             ? QStringLiteral("every pixel had reached %1").arg(levelName(*stopped))
                             : QStringLiteral("its duration of %1 h had passed")
                                   .arg(hoursText(record.durationSeconds(), 'g', 6)));
    return completion;
}

} // namespace lucivolt
