#pragma once

#include "core/SettingDict.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace lucivolt {

enum class RunKind { Ivl, Lifetime };
// "I-V", "Lifetime".
QString runKindText(RunKind kind);

// Where a saved run stands.
enum class RunState {
    RunningHere,      // this program holds its lock
    RunningElsewhere, // another program (on this station or another) holds its lock
    Interrupted,      // its record says running, but no one holds its lock: it may be continued
    Completed,
    Stopped,
    Failed,
    Unrecorded, // data files without a run record: how the run ended is not known
};
// "running here", "running on another station", "interrupted", "completed", "stopped",
// "failed", "no record".
QString runStateText(RunState state);

// One data file of a run.
struct CatalogueFile {
    int pixel = 0;
    QString path;
    qint64 size = 0;
    QDateTime modified_utc;
    bool operator==(const CatalogueFile&) const = default;
};

// One saved run, as found in a folder: from its run record, or from data files whose names
// belong together (same kind, device label and number) when no record names them.
struct CatalogueRun {
    RunKind kind = RunKind::Ivl;
    RunState state = RunState::Unrecorded;
    QString folder;
    QString device;
    qint64 number = 1;                 // the run's number in its file names (1 for the base names)
    QString record_path;               // empty for a run found by its file names
    QDateTime start_utc;               // from the record; else the oldest file time
    QDateTime end_utc;                 // from the record, when it has ended
    QList<CatalogueFile> files;        // in pixel order
    QString settings_path;             // empty when none was found
    SettingDict settings;              // the record's settings; empty without a record
    double pixel_area_cm2 = 0.0;       // 0 when not known
    double duration_h = 0.0;           // lifetime: the set duration; 0 when not known
    double elapsed_h = -1.0;           // lifetime: time of the last row read; -1 when none
    double start_v = 0.0, end_v = 0.0; // I-V: the sweep's ends, when known
    bool sweep_known = false;
    QString operator_name, batch, notes;
    QString lock_holder;     // "host, process pid" of a held lock
    bool lock_local = false; // the lock's holder is another program on this station
    QStringList problems;    // what could not be read, one sentence each

    // A text that names the run uniquely among all folders.
    QString key() const;
    QList<int> pixels() const;
    qint64 totalBytes() const;
    // The first line of the notes.
    QString notesFirstLine() const;
    // The state as the run list says it: runStateText, except that a run another program on
    // this station holds is "running in another program".
    QString stateText() const;
    // "3.2 h of 24 h", "0.0 V to 8.0 V", or the number of files.
    QString lengthText() const;
    // The time of the newest file, for noticing growth.
    QDateTime lastModified() const;
};

// The runs in `folder` (its files, not its sub-folders; settings files in its "Settings"
// folder), newest start first. Reads run records, the tails of lifetime data files and
// settings files; never changes a file and never fails: what cannot be read is said in the run's
// problems, and a folder that cannot be listed gives no runs. `problems` receives notes about
// the folder itself. Reads files: call it off the user-interface thread.
QList<CatalogueRun> scanFolder(const QString& folder, QStringList* problems = nullptr);

} // namespace lucivolt

Q_DECLARE_METATYPE(lucivolt::CatalogueRun)
