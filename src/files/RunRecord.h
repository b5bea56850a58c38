#pragma once

#include "core/RunFeed.h"
#include "core/SettingDict.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace lucivolt {

// The record of one run, kept beside its data files in the save folder. A lifetime run's record
// is "{device} Lifetime Run.json", an I-V run's "{device} IVL Run.json", each under the run's
// number ("(2)") like the run's other files; an I-V record is written once when its data are
// saved. A lifetime record is written when the run starts and
// again when it ends, each time as a whole file replaced atomically and synced (a power cut leaves
// the old record or the new one). A record still "running" when no run is going on tells of a run
// that was killed, crashed or lost its power: that run may be continued. Its fields:
// - state: running (or interrupted), or how the run ended (completed, stopped, failed);
// - origin: the start of the run's time base, in UTC (row times are seconds since it);
// - the data files, one per pixel, and the settings file, by name relative to the save folder;
// - the summary file, by name in the save folder (optional: older records have none);
// - the I-V snapshots of a lifetime run, each with its elapsed hours and its I-V files by name
//   (written only when the run took any);
// - the run's settings, typed so that they read back exactly.
struct RunRecord {
    enum class State { Running, Completed, Stopped, Failed };
    enum class Kind { Lifetime, Ivl };

    struct DataFile {
        int pixel = 0;
        QString name; // relative to the save folder
        bool operator==(const DataFile&) const = default;
    };
    // An I-V snapshot of a lifetime run: hours since the origin, and one I-V file per pixel.
    struct Snapshot {
        double hours = 0.0;
        QList<DataFile> files;
        bool operator==(const Snapshot&) const = default;
    };

    Kind kind = Kind::Lifetime;
    State state = State::Running;
    QDateTime origin_utc; // the start of the run
    // Written only when known, so that records without them keep their bytes:
    QDateTime end_utc;        // when the run ended
    QString software_version; // of the program that made the run
    QString serial_word;      // the instrument's serial-number word
    QList<DataFile> data_files;
    QString settings_file; // relative to the save folder; empty when none was written
    QString summary_file;  // name in the save folder; empty when the record names none
    SettingDict settings;
    QList<QDateTime> resumed_utc; // when the run was continued, oldest first
    QList<Snapshot> snapshots;    // in the order they were taken

    // "{device} Lifetime Run.json" in `directory`, under the run's `number` ("{device} Lifetime
    // Run (2).json"): the record takes the number of the run's other files.
    static QString path(const QString& directory, const QString& device, qint64 number = 1);
    // "{device} Lifetime Run.json" (before its number is chosen).
    static QString lifetimeFileName(const QString& device);
    // "{device} IVL Run.json" (before its number is chosen).
    static QString ivlFileName(const QString& device);

    // The folder and label of the run (SAVE directory and device of its settings).
    QString directory() const;
    QString device() const;
    // LIFETIME duration in seconds (0 when missing).
    double durationSeconds() const;
    // The data files with their paths, in the record's order.
    QList<PixelFile> dataFilePaths() const;
    // The full path of a file the record names.
    QString filePath(const QString& name) const;

    QByteArray toJson() const;
    // Fails with ValueFailure when the text is not a record of this kind.
    static RunRecord fromJson(const QByteArray& json);

    // Writes the record to path(directory(), device()) (the name of a run numbered 1),
    // replacing the earlier one atomically. Fails with FileFailure.
    void write() const;
    // Writes the record to `path`, replacing a file there atomically. Fails with FileFailure.
    void writeTo(const QString& path) const;
    // The record at `path`; no value when there is none. Fails with ValueFailure when the file
    // is there but cannot be read or is not a record.
    static std::optional<RunRecord> read(const QString& path);

    bool operator==(const RunRecord&) const = default;
};

// "running", "completed", "stopped", "failed".
QString runStateText(RunRecord::State state);

// The record of a saved I-V run: its data files (full paths, in pixel order, with the pixels
// they hold), its settings file (full path, may be empty), the run's settings and times, and
// the version of the program. Written to `record_path` (the record's name under the run's
// number); fails with FileFailure.
struct IvlRunFacts {
    QDateTime start_utc;
    QDateTime end_utc;
    RunRecord::State state = RunRecord::State::Completed;
    QString serial_word;
};
void writeIvlRunRecord(const QString& record_path, const QList<int>& pixels,
                       const QStringList& data_paths, const QString& settings_path,
                       const SettingDict& run_settings, const IvlRunFacts& facts);

} // namespace lucivolt
