/*
 * Turns measurement results and run settings into CSV files, for two kinds of run. An I-V result
 * is written in one go after the run, while a lifetime run gets its files first and then a row per
 * pixel and cycle. In both, the names of a run's files are built together and share one free
 * number, and the settings file comes after the data files, so its failure is reported but does
 * not undo saved data. Failed data writes become messages and return values, or rows that wait in
 * memory. Lifetime points need a preceding createDataFiles, continueDataFiles or
 * createHoldingFiles, which set up the targets.
 */
#include "files/SaveSequences.h"

#include "core/Errors.h"
#include "core/SnapshotPlan.h"
#include "files/FileFailure.h"
#include "files/FilePathCheck.h"
#include "files/FilePlatform.h"
#include "files/LifetimeSummary.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

namespace lucivolt {

namespace {

CellList textColumn(const QStringList& texts) {
    CellList column;
    for (const QString& t : texts)
        column.append(t);
    return column;
}

// The header row: one column per heading, one cell each.
QList<CellList> headerColumns(const QStringList& header) {
    QList<CellList> columns;
    for (const QString& h : header)
        columns.append(CellList{h});
    return columns;
}

// The columns go out in the order of series.columns. Nothing here pairs a column with its heading,
// so that order has to match ivlDataHeader.
QList<CellList> seriesColumns(const Series& series) {
    QList<CellList> columns;
    for (const QVector<double>& values : series.columns) {
        CellList column;
        column.reserve(values.size());
        for (double v : values)
            column.append(v);
        columns.append(column);
    }
    return columns;
}

// One row of a lifetime file, as columns of one cell each. The time comes first because
// lifetimeDataHeader puts its heading before the I-V headings.
QList<CellList> cycleColumns(const CyclePoint& point) {
    QList<CellList> columns{CellList{point.time}};
    for (double v : point.point.values)
        columns.append(CellList{v});
    return columns;
}

// Rows 1 to 6, shared by both settings files.
void commonSettingsRows(const SettingDict& s, QStringList& names, CellList& values) {
    const QString system = QStringLiteral("SYSTEM");
    const QString device = QStringLiteral("DEVICE");
    const int osr = s.toInt(system, QStringLiteral("osr"));
    // Must come before the shift below: the bounds keep the shift count osr + 7 between 0 and 61,
    // which fits a qint64. A negative or larger count could be undefined or overflow.
    if (osr < -7 || osr > 54)
        throw ValueFailure(QStringLiteral("Sampling rate index out of range"));
    names << QStringLiteral("Current Range") << QStringLiteral("Lux Range")
          << QStringLiteral("Sampling Rate") << QStringLiteral("Pixels to Measure")
          << QStringLiteral("Pixel Area (cm^2)") << QStringLiteral("Inverted Device");
    // Names and values are matched by position alone, so both lists must keep the same order. The
    // lux range is written one higher than it is stored, so 0 appears as 1. The sampling rate is
    // written as a power of two: an osr of 3 gives 1 << 10 = 1024.
    values << s.toInt(system, QStringLiteral("led_i_range"))
           << s.toInt(system, QStringLiteral("lux_range")) + 1 << (qint64(1) << (osr + 7))
           << QVariant::fromValue(s.toIntList(device, QStringLiteral("pixel_list")))
           << s.toDouble(device, QStringLiteral("pixel_area"))
           << (s.toInt(device, QStringLiteral("inverted")) != 0);
}

// The free name for `name` in `directory`, checked; reports the check's message and gives no
// value when it fails.
std::optional<QString> freeCheckedPath(const QString& directory, const QString& name,
                                       MessageSink& sink) {
    const QString path = checkExisting(joinPath(directory, name));
    // The check looks at the free path and not at the name asked for, because the free path is the
    // one that will be written.
    const PathCheck check = validFullPathCheck(path);
    if (!check.valid) {
        sink.printError(check.message);
        return std::nullopt;
    }
    return path;
}

// The paths of the files of one save or run, all with the same free number: the data files in
// `directory`, then the files beside them named in `beside_names` (summary, run record), then the
// settings file in its "Settings" folder (last).
QStringList runFilePaths(const QString& directory, const QStringList& data_names,
                         const QString& settings_name, const QStringList& beside_names) {
    // Callers pick the paths by position. With three data names and one name beside them, indexes
    // 0 to 2 are the data files, 3 is the run record and 4 the settings file. A change of this
    // order has to be followed in both classes below.
    QStringList paths;
    for (const QString& name : data_names)
        paths.append(joinPath(directory, name));
    for (const QString& name : beside_names)
        paths.append(joinPath(directory, name));
    paths.append(joinPath(joinPath(directory, QStringLiteral("Settings")), settings_name));
    // One call for the whole list is what gives the files a common number; a call per path could
    // number them differently.
    return checkExisting(paths);
}

// The paths of a lifetime run's files: one data file per name, the summary, the run record, the
// settings file. The record takes the run's number like the others, so that a new run never
// replaces the record of an earlier one (which may be an interrupted run still to be continued).
QStringList lifetimeRunPaths(const QString& directory, const QString& device,
                             const QStringList& data_names) {
    return runFilePaths(directory, data_names, lifetimeSettingsFileName(device),
                        {lifetimeSummaryFileName(device), RunRecord::lifetimeFileName(device)});
}

QString fileNameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

// Creates the "Settings" folder (one level) and picks the settings file's free, checked path.
// Reports and gives no value on failure.
std::optional<QString> settingsPath(const QString& directory, const QString& file_name,
                                    MessageSink& sink) {
    const QString folder = joinPath(directory, QStringLiteral("Settings"));
    if (!QFileInfo(folder).isDir()) {
        // An empty path makes QDir use the working directory, so without the first test the folder
        // would be created there. mkdir makes no parent folders, so a missing save folder ends in
        // the message instead of being created.
        if (directory.isEmpty() || !QDir(directory).mkdir(QStringLiteral("Settings"))) {
            sink.printError(QStringLiteral("Error saving settings"));
            return std::nullopt;
        }
    }
    // runFilePaths picks names but does not validate them, so the settings path gets its check
    // here, even when the name passed in already carries the run's number.
    return freeCheckedPath(folder, file_name, sink);
}

} // namespace

const QStringList& ivlDataHeader() {
    static const QStringList header = {QStringLiteral("V (V)"),
                                       QStringLiteral("I (A)"),
                                       QStringLiteral("Illuminance (lx)"),
                                       QStringLiteral("Luminance (cd/m^2)"),
                                       QStringLiteral("White Count"),
                                       QStringLiteral("CE (cd/A)"),
                                       QStringLiteral("PE (lm/W)")};
    return header;
}

const QStringList& lifetimeDataHeader() {
    static const QStringList header = QStringList{QStringLiteral("Time (s)")} + ivlDataHeader();
    return header;
}

QByteArray ivlDataBytes(const Series& series) {
    // The header columns have one cell each and the series columns one per point, so the two parts
    // are encoded separately and joined, header first.
    return csvBytes(headerColumns(ivlDataHeader())) + csvBytes(seriesColumns(series));
}

QString ivlDataFileName(const QString& device, int pixel) {
    return QStringLiteral("%1 Pixel %2.csv").arg(device).arg(pixel);
}

QString lifetimeDataFileName(const QString& device, int pixel) {
    return QStringLiteral("%1 Pixel %2 Lifetime.csv").arg(device).arg(pixel);
}

QString ivlSettingsFileName(const QString& device) {
    return device + QStringLiteral(" IVL Settings.csv");
}

QString lifetimeSettingsFileName(const QString& device) {
    return device + QStringLiteral(" Lifetime Settings.csv");
}

QList<CellList> ivlSettingsColumns(const SettingDict& s) {
    QStringList names;
    CellList values;
    commonSettingsRows(s, names, values);
    const QString ivl = QStringLiteral("IVL");
    names << QStringLiteral("Measure Light") << QStringLiteral("Start Voltage (V)")
          << QStringLiteral("End Voltage (V)") << QStringLiteral("Voltage Increment (V)")
          << QStringLiteral("Settle Time (s)") << QStringLiteral("Hysteresis I-V");
    values << (s.toInt(ivl, QStringLiteral("meas_light")) != 0)
           << s.toDouble(ivl, QStringLiteral("start_v")) << s.toDouble(ivl, QStringLiteral("end_v"))
           << s.toDouble(ivl, QStringLiteral("inc_v"))
           << s.toDouble(ivl, QStringLiteral("settle_time"))
           << (s.toInt(ivl, QStringLiteral("hysteresis")) != 0);
    return {textColumn(names), values};
}

// A plain run gives nine rows: the six common ones and three for the lifetime settings. The
// optional blocks add one row for a stop condition, four for constant current and two for
// snapshots, so sixteen at most. Each block must add as many values as names, or the later rows
// would be paired wrongly.
QList<CellList> lifetimeSettingsColumns(const SettingDict& s) {
    QStringList names;
    CellList values;
    commonSettingsRows(s, names, values);
    const QString life = QStringLiteral("LIFETIME");
    names << QStringLiteral("Duration (Hours)") << QStringLiteral("Interval (mins)")
          << QStringLiteral("Hold Voltage (V)");
    values << s.toDouble(life, QStringLiteral("duration"))
           << s.toDouble(life, QStringLiteral("interval"))
           << s.toDouble(life, QStringLiteral("hold_v"));
    // "Stop At" is written only when set, so that the files of runs without it stay as they were.
    const int stop_at =
        s.contains(life, QStringLiteral("stop_at")) ? s.toInt(life, QStringLiteral("stop_at")) : 0;
    // A record without the setting counts as 0, and both leave the row out. The key is looked up
    // first because reading a missing setting fails with ValueFailure.
    if (stop_at != 0) {
        names << QStringLiteral("Stop At");
        // The stored number is an index into the setting's items, and the file gets the item it
        // selects.
        values << settingSpec(SettingsTab::Lifetime, life, QStringLiteral("stop_at"))
                      .items.value(stop_at);
    }
    // The constant-current settings, only for such a run.
    if (constantCurrentDrive(s)) {
        names << QStringLiteral("Drive") << QStringLiteral("Hold Current (mA)")
              << QStringLiteral("Start Luminance (cd/m^2)") << QStringLiteral("Voltage Limit (V)");
        values << QStringLiteral("Constant Current") << s.toDouble(life, QStringLiteral("hold_i"))
               << s.toDouble(life, QStringLiteral("start_luminance"))
               << s.toDouble(life, QStringLiteral("v_limit"));
    }
    // The I-V snapshots, only for a run that takes them.
    if (const SnapshotPlan snapshots = snapshotPlan(s); snapshots.on()) {
        names << QStringLiteral("I-V Before and After") << QStringLiteral("I-V Every (h)");
        values << snapshots.profile << snapshots.every_h;
    }
    return {textColumn(names), values};
}

std::optional<QString> checkSaveFields(const SavePlan& save) {
    const bool no_directory = save.directory.isEmpty();
    const bool no_device = save.device.isEmpty();
    // The case of both fields missing has to be tested first, since either of the single tests
    // below would also match it and name just one field.
    if (no_directory && no_device)
        return QStringLiteral("No save directory or device label entered");
    if (no_directory)
        return QStringLiteral("No save directory entered");
    if (no_device)
        return QStringLiteral("No device label entered");
    return std::nullopt;
}

QString deviceLabelMessage() {
    QStringList chars;
    // Built from the same character list that checkSaveTarget tests against, so the message and
    // the test stay in step when the list changes.
    for (QChar c : forbiddenFileNameCharacters())
        chars.append(QString(c));
    return QStringLiteral("Device label not valid, cannot contain ") + chars.join(u' ');
}

std::optional<QString> checkSaveTarget(const SavePlan& save, const QList<int>& pixels,
                                       SettingsTab tab) {
    if (std::optional<QString> message = checkSaveFields(save))
        return message;
    const QString& directory = save.directory;
    const QString& device = save.device;
    // Tested before any path is built, because a slash in the label would otherwise be read as a
    // folder separator when the name is joined to the directory.
    for (QChar c : forbiddenFileNameCharacters())
        if (device.contains(c))
            return deviceLabelMessage();
    // The first pixel whose name fails decides the message. With an empty pixel list the loop is
    // skipped, and only the save fields and the label have been checked.
    for (int pixel : pixels) {
        const QString name = tab == SettingsTab::Ivl ? ivlDataFileName(device, pixel)
                                                     : lifetimeDataFileName(device, pixel);
        const PathCheck check = validSaveCheck(directory, name);
        if (check.valid)
            continue;
        // A folder that is there and writable, and a name the system refuses: the label makes
        // the name too long.
        if (QFileInfo(directory).isDir() && pathCreatable(joinPath(directory, name)) &&
            !pathnameValid(joinPath(directory, name)))
            return QStringLiteral("Device label not valid: the file names would be too long");
        return check.message;
    }
    return std::nullopt;
}

bool IvlSave::saveData(const IvlResult& result, const SavePlan& target, const IvlPlan& run) {
    // Cleared before the first return, so that the getters describe this call even when there was
    // nothing to save, and never mix in files of an earlier save.
    m_written.clear();
    m_unwritten.clear();
    m_settings_path.clear();
    m_record_path.clear();
    if (result.isEmpty()) {
        m_sink.printError(QStringLiteral("No data to save."));
        return false;
    }
    const QString& directory = target.directory;
    const QString& device = target.device;
    // Ends the save at index `from`: that pixel and those after it count as unwritten. If index 2
    // of four pixels fails, pixels 2 and 3 of the list are unwritten, while the first two files
    // stay on disk and in m_written. It returns false so that a caller can return its result
    // directly.
    const auto stop = [&](qsizetype from, const QString& message) {
        for (qsizetype i = from; i < result.size(); ++i)
            m_unwritten.append(result[i].pixel);
        m_sink.printError(message);
        return false;
    };
    QStringList names;
    for (const PixelSeries& pixel : result)
        names.append(ivlDataFileName(device, pixel.pixel));
    // The run record takes the run's number with the data and settings files.
    const QStringList paths = runFilePaths(directory, names, ivlSettingsFileName(device),
                                           {RunRecord::ivlFileName(device)});
    for (qsizetype i = 0; i < result.size(); ++i) {
        const PixelSeries& pixel = result[i];
        const QString& path = paths[i];
        const PathCheck check = validFullPathCheck(path);
        if (!check.valid)
            return stop(i, check.message);
        try {
            // Header and points in one whole-file write: the file is complete or not there.
            writeDurably(path, ivlDataBytes(pixel.series), WriteMode::Replace);
        } catch (const FileFailure&) {
            return stop(i, QStringLiteral("Error saving data."));
        }
        m_written.append(path);
    }
    // The settings file is written before the run record because the record names its path, which
    // is left empty if the write failed. Only the file name is passed on, since settingsPath adds
    // the "Settings" folder itself.
    const bool settings_written = writeSettings(directory, run, fileNameOf(paths.last()));
    writeRunRecord(result, paths[result.size()], settings_written ? m_settings_path : QString(),
                   run);
    // Reached also when the settings file or the run record failed: each has reported its own
    // error, and the save counts as complete once the data files are written.
    m_sink.dataSaved();
    m_sink.printMessage(QStringLiteral("Data saved to %1").arg(directory));
    return true;
}

void IvlSave::writeRunRecord(const IvlResult& result, const QString& record_path,
                             const QString& settings_path, const IvlPlan& run) {
    // Works on a copy, so that the end time filled in below does not stay in m_facts and turn up
    // as the end of a later save.
    IvlRunFacts facts = m_facts;
    if (!facts.end_utc.isValid())
        facts.end_utc = QDateTime::currentDateTimeUtc();
    QList<int> pixels;
    for (const PixelSeries& pixel : result)
        pixels.append(pixel.pixel);
    try {
        // m_written also ends with the settings file when that was written. For three pixels it
        // may hold four paths, and the cut to three leaves the data files, which match `pixels` by
        // position.
        writeIvlRunRecord(record_path, pixels, m_written.mid(0, result.size()), settings_path,
                          run.record, facts);
        m_record_path = record_path;
    } catch (const FileFailure&) {
        m_sink.printError(QStringLiteral("Error saving run record."));
    }
}

bool IvlSave::saveMeasurementSettings(const SavePlan& target, const IvlPlan& run) {
    return writeSettings(target.directory, run, ivlSettingsFileName(target.device));
}

bool IvlSave::writeSettings(const QString& directory, const IvlPlan& run,
                            const QString& file_name) {
    const std::optional<QString> path = settingsPath(directory, file_name, m_sink);
    if (!path)
        return false;
    // The columns are built before the file is opened for writing, so a missing or unreadable
    // setting leaves no settings file behind.
    QList<CellList> columns;
    try {
        columns = ivlSettingsColumns(run.record);
    } catch (const ValueFailure&) {
        m_sink.printError(QStringLiteral("Error saving settings"));
        return false;
    }
    try {
        saveToCsv(columns, *path);
    } catch (const FileFailure&) {
        m_sink.printError(QStringLiteral("Error saving settings."));
        return false;
    }
    m_written.append(*path);
    m_settings_path = *path;
    return true;
}

LifetimeSave::LifetimeSave(MessageSink& sink) : m_sink(sink) {}

// Defined here and not in the header, where QTemporaryDir is only declared: the unique_ptr needs
// the complete type to delete the folder object.
LifetimeSave::~LifetimeSave() = default;

void LifetimeSave::discard() {
    m_targets.clear();
    // Destroying the QTemporaryDir removes the folder with its holding files. Together with the
    // cleared targets this drops the rows of a run that was not saved, so saveCopies has to come
    // before it.
    m_holding.reset();
    m_settings_file.clear();
    m_summary_file.clear();
    m_record_file.clear();
    m_to_folder = false;
    m_warned = false;
    m_full = false;
    m_rows = 0;
}

bool LifetimeSave::createDataFiles(const LifetimePlan& plan) {
    if (const std::optional<QString> message = checkSaveFields(plan.save)) {
        m_sink.printError(*message);
        return false;
    }
    const QString& directory = plan.save.directory;
    const QString& device = plan.save.device;
    if (!plan.device.pixels_readable) {
        m_sink.printError(QStringLiteral("Error saving data."));
        return false;
    }
    const QList<int>& pixels = plan.device.pixels;
    // The earlier run's files are kept until the new ones exist.
    QList<Target> targets;
    const QList<CellList> header = headerColumns(lifetimeDataHeader());
    QStringList names;
    for (int pixel : pixels)
        names.append(lifetimeDataFileName(device, pixel));
    const QStringList paths = lifetimeRunPaths(directory, device, names);
    // The summary, written by LifetimeSummarySave, and the run record, written by
    // LifetimeRunKeeper, carry the run's number too.
    const QString& summary = paths[pixels.size()];
    const QString& record = paths[pixels.size() + 1];
    // The summary is written later by another class, so its path is checked now, before any data
    // file is created, and a bad path refuses the run at the start.
    if (const PathCheck check = validFullPathCheck(summary); !check.valid) {
        m_sink.printError(check.message);
        return false;
    }
    for (qsizetype i = 0; i < pixels.size(); ++i) {
        const PathCheck check = validFullPathCheck(paths[i]);
        if (!check.valid) {
            m_sink.printError(check.message);
            return false;
        }
        try {
            saveToCsv(header, paths[i]);
        } catch (const FileFailure&) {
            m_sink.printError(QStringLiteral("Error saving data."));
            return false;
        }
        targets.append(Target{pixels[i], paths[i], {}, 0});
    }
    // Has to stand before the assignments below, because it clears the same members. Up to this
    // point a failure returns with the previous run's targets and waiting rows unchanged.
    discard();
    m_run = plan;
    m_to_folder = true;
    m_targets = targets;
    m_summary_file = summary;
    m_record_file = record;
    // The result is not used: a settings file that cannot be written is reported, but the run may
    // still start.
    saveSettingsFile(directory, plan, fileNameOf(paths.last()));
    return true;
}

void LifetimeSave::continueDataFiles(const LifetimePlan& plan, const QStringList& paths,
                                     const QString& settings_file, const QString& summary_file) {
    discard();
    m_run = plan;
    m_to_folder = true;
    const QList<int>& pixels = plan.device.pixels;
    // Pixels and paths are paired by index up to the shorter list. A pixel left without a path
    // gets no target, so saveData skips its points.
    for (qsizetype i = 0; i < std::min(pixels.size(), paths.size()); ++i)
        m_targets.append(Target{pixels[i], paths[i], {}, 0});
    m_settings_file = settings_file;
    m_summary_file = summary_file;
}

void LifetimeSave::createHoldingFiles(const LifetimePlan& plan) {
    discard();
    m_run = plan;
    const QList<int>& pixels = plan.device.pixels;
    m_holding = std::make_unique<QTemporaryDir>(
        joinPath(QDir::tempPath(), QStringLiteral("lucivolt-run-XXXXXX")));
    const bool folder = m_holding->isValid();
    const QList<CellList> header = headerColumns(lifetimeDataHeader());
    for (int pixel : pixels) {
        // Starts without a path, which means kept in memory. The path is set only once the header
        // is on disk, so a file that cannot be created sends just its own pixel to memory.
        Target target{pixel, QString(), {}, 0};
        if (folder) {
            const QString path =
                m_holding->filePath(lifetimeDataFileName(QStringLiteral("Held"), pixel));
            try {
                saveToCsv(header, path);
                target.path = path;
            } catch (const FileFailure&) {
            }
        }
        m_targets.append(target);
    }
}

bool LifetimeSave::write(Target& target, const QByteArray& rows, qsizetype count) {
    // The rows that waited go in front of the new ones, which keeps the file in the order of
    // measurement.
    QByteArray bytes = target.waiting + rows;
    try {
        // A target without a file takes the same route as a failed write, so its rows collect in
        // `waiting`. The reason Other keeps m_full from being set for it.
        if (target.path.isEmpty())
            throw FileFailure(FileFailure::Reason::Other, QStringLiteral("kept in memory"));
        writeDurably(target.path, bytes, WriteMode::Append);
    } catch (const FileFailure& failure) {
        m_full = m_full || failure.reason() == FileFailure::Reason::NoSpace;
        // `bytes` already contains the rows that waited, so it replaces them, while the counter
        // grows by the new rows alone. Two rows waiting and one new one that fails give three rows
        // in `waiting` and a count of 2 + 1 = 3.
        target.waiting = std::move(bytes);
        target.waiting_rows += count;
        return false;
    }
    target.waiting.clear();
    target.waiting_rows = 0;
    return true;
}

void LifetimeSave::saveData(const CycleRecord& cycle) {
    // A cycle holds only the pixels still in the run, so a point goes to the file of its own
    // pixel, never to the file at its position.
    bool failed = false;
    for (const CyclePoint& point : cycle) {
        const auto target = std::find_if(m_targets.begin(), m_targets.end(),
                                         [&](const Target& t) { return t.pixel == point.pixel; });
        if (target == m_targets.end())
            continue;
        // Counts a point once it has a target, whether its row reaches the file or has to wait.
        ++m_rows;
        // The call to write must stay to the left of the ||. On the right it would be skipped
        // after the first failure, and the remaining points of the cycle would be lost.
        failed = !write(*target, csvBytes(cycleColumns(point)), 1) || failed;
    }
    reportWaiting(failed);
}

bool LifetimeSave::retryWaiting() {
    bool failed = false;
    // An empty row block with a count of 0 makes write send just what waits. Targets kept in
    // memory fail again here, so the result stays false while they hold rows.
    for (Target& target : m_targets)
        if (target.waiting_rows > 0)
            failed = !write(target, QByteArray(), 0) || failed;
    reportWaiting(failed);
    return waitingRows() == 0;
}

// One warning when rows start to wait, one note when they are all written again.
void LifetimeSave::reportWaiting(bool failed) {
    const qsizetype waiting = waitingRows();
    if (failed && !m_warned) {
        m_warned = true;
        if (!m_to_folder) {
            m_sink.printError(
                QStringLiteral("The temporary folder cannot be written: the data of this run are "
                               "kept in memory until they are saved."));
            return;
        }
        m_sink.printError(QStringLiteral("Error saving data. %1%2 waiting to be written; trying "
                                         "again at every cycle.")
                              .arg(m_full ? QStringLiteral("The disk is full: ") : QString(),
                                   waiting == 1 ? QStringLiteral("1 row is")
                                                : QStringLiteral("%1 rows are").arg(waiting)));
    } else if (!failed && m_warned && waiting == 0) {
        // Needs no failure and also nothing waiting: a cycle without a point for a waiting pixel
        // does not fail, yet that pixel's rows are still in memory. Clearing the flag here lets
        // the next failure warn again.
        m_warned = false;
        m_full = false;
        if (m_to_folder)
            m_sink.printMessage(
                QStringLiteral("Saving data again: the rows that waited are written."));
    }
}

qsizetype LifetimeSave::waitingRows() const {
    qsizetype n = 0;
    for (const Target& t : m_targets)
        n += t.waiting_rows;
    return n;
}

QStringList LifetimeSave::filePaths() const {
    if (!m_to_folder)
        return {};
    QStringList paths;
    for (const Target& t : m_targets)
        paths.append(t.path);
    return paths;
}

QString LifetimeSave::directory() const {
    // Read from m_run, which discard does not clear, so the folder of the last run is still given
    // after it.
    return m_run.save.directory;
}

bool LifetimeSave::saveCopies(const SavePlan& target) {
    if (const std::optional<QString> message = checkSaveFields(target)) {
        m_sink.printError(*message);
        return false;
    }
    // Both names are bound before the loops, whose own variable `target` hides the parameter.
    const QString& directory = target.directory;
    const QString& device = target.device;
    const QByteArray header = csvBytes(headerColumns(lifetimeDataHeader()));
    QStringList names;
    for (const Target& target : m_targets)
        names.append(lifetimeDataFileName(device, target.pixel));
    const QStringList paths = lifetimeRunPaths(directory, device, names);
    // A failure returns at once. Copies already made stay, and the targets keep their files and
    // waiting rows, so the save can be tried again.
    for (qsizetype i = 0; i < m_targets.size(); ++i) {
        Target& target = m_targets[i];
        const PathCheck check = validFullPathCheck(paths[i]);
        if (!check.valid) {
            m_sink.printError(check.message);
            return false;
        }
        try {
            // A target in memory has no header on disk, so the header is put in front of its rows.
            // A target with a file already has one there, and its waiting rows are passed along to
            // complete the copy. The waiting rows are not cleared in either case.
            if (target.path.isEmpty())
                writeDurably(paths[i], header + target.waiting, WriteMode::Replace);
            else
                copyDurably(target.path, target.waiting, paths[i]);
        } catch (const FileFailure&) {
            m_sink.printError(QStringLiteral("Error saving data."));
            return false;
        }
    }
    m_summary_file = paths[m_targets.size()];
    // The settings come from the run that was measured; only the folder and the label are taken
    // from the parameter.
    saveSettingsFile(directory, m_run, fileNameOf(paths.last()));
    m_sink.dataSaved();
    m_sink.printMessage(QStringLiteral("Data saved to %1").arg(directory));
    return true;
}

bool LifetimeSave::saveMeasurementSettings(const LifetimePlan& plan) {
    return saveSettingsFile(plan.save.directory, plan, lifetimeSettingsFileName(plan.save.device));
}

bool LifetimeSave::saveSettingsFile(const QString& directory, const LifetimePlan& run,
                                    const QString& file_name) {
    const std::optional<QString> path = settingsPath(directory, file_name, m_sink);
    if (!path)
        return false;
    QList<CellList> columns;
    try {
        columns = lifetimeSettingsColumns(run.record);
    } catch (const ValueFailure&) {
        m_sink.printError(QStringLiteral("Error saving measurement settings"));
        return false;
    }
    try {
        saveToCsv(columns, *path);
    } catch (const FileFailure&) {
        m_sink.printError(QStringLiteral("Error saving measurement settings."));
        return false;
    }
    // Set on success only. After a failure the earlier value stays, which is empty in
    // createDataFiles because discard has just cleared it.
    m_settings_file = *path;
    return true;
}

} // namespace lucivolt
