#pragma once

#include "core/SettingDict.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace lucivolt {

// The record of one lifetime run, kept beside its data files as "{device} Lifetime Run.json" in
// the save folder. It is written when the run starts and again when it ends, each time as a
// whole file replaced atomically and synced (a power cut leaves the old record or the new one).
// A record still "running" when no run is going on tells of a run that was killed, crashed or
// lost its power: that run may be continued. Its fields:
// - state: running (or interrupted), or how the run ended (completed, stopped, failed);
// - origin: the start of the run's time base, in UTC (row times are seconds since it);
// - the data files, one per pixel, and the settings file, by name relative to the save folder;
// - the summary file, by name in the save folder (optional: older records have none);
// - the run's settings, typed so that they read back exactly.
struct RunRecord {
    enum class State { Running, Completed, Stopped, Failed };

    struct DataFile {
        int pixel = 0;
        QString name; // relative to the save folder
        bool operator==(const DataFile&) const = default;
    };

    State state = State::Running;
    QDateTime origin_utc;
    QList<DataFile> data_files;
    QString settings_file; // relative to the save folder; empty when none was written
    QString summary_file;  // name in the save folder; empty when the record names none
    SettingDict settings;
    QList<QDateTime> resumed_utc; // when the run was continued, oldest first

    // "{device} Lifetime Run.json" in `directory`.
    static QString path(const QString& directory, const QString& device);

    // The folder and label of the run (SAVE directory and device of its settings).
    QString directory() const;
    QString device() const;
    // LIFETIME duration in seconds (0 when missing).
    double durationSeconds() const;
    // The full path of a file the record names.
    QString filePath(const QString& name) const;

    QByteArray toJson() const;
    // Fails with ValueFailure when the text is not a record of this kind.
    static RunRecord fromJson(const QByteArray& json);

    // Writes the record to path(directory(), device()), replacing the earlier one atomically.
    // Fails with FileFailure.
    void write() const;
    // The record at `path`; no value when there is none. Fails with ValueFailure when the file
    // is there but cannot be read or is not a record.
    static std::optional<RunRecord> read(const QString& path);

    bool operator==(const RunRecord&) const = default;
};

// "running", "completed", "stopped", "failed".
QString runStateText(RunRecord::State state);

} // namespace lucivolt
