#pragma once

#include "core/Measure.h"
#include "core/SettingDict.h"
#include "files/LifetimeResume.h"
#include "files/LifetimeSummarySave.h"
#include "files/MessageSink.h"
#include "files/SaveSequences.h"
#include "files/SnapshotFiles.h"
#include "runs/ForwardingSink.h"
#include "runs/WriterThread.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

namespace lucivolt {

// Everything one lifetime run keeps beside the engine, for the window and the headless runner
// alike: its data files (or holding files), the rows waiting for disk space, its run record and
// its summary. The caller feeds it the run as it goes (beginRun, setOrigin, addCycle, endRun)
// and says the outcome in its own words; the session does the bookkeeping once.
//
// A new run: createDataFiles (when it saves into the folder), then beginRun. A continued run:
// continueRun in place of createDataFiles, then beginRun. Each cycle goes to addCycle; rows are
// matched to their files by pixel number.
//
// The rows of the cycles are written, and synced, on a writer thread of the session's own, in
// the order the cycles arrive: addCycle only hands the cycle over, so the thread that feeds the
// session (the user-interface thread) does not wait for the disk while the run goes on. What
// the writer reports reaches the sink on the session's thread. The other calls, and the
// figures, belong to the session's thread; endRun and the calls that read or write the files
// first let the writer finish the cycles handed over.
class LifetimeRunSession {
public:
    // Where a run's rows go.
    enum class Keep {
        Folder,  // data files in the save folder, with run record and summary file
        Holding, // holding files in a temporary folder, for "Save Data" afterwards
        Nothing, // no rows are kept (only the figures)
    };

    explicit LifetimeRunSession(MessageSink& sink);
    ~LifetimeRunSession();
    LifetimeRunSession(const LifetimeRunSession&) = delete;
    LifetimeRunSession& operator=(const LifetimeRunSession&) = delete;

    // Creates the data files and settings file of a new run that saves into its folder. False
    // when the start is refused (said through the sink).
    bool createDataFiles(const SettingDict& settings);
    // Continues the interrupted run `record` (from LifetimeRunKeeper::findResumable, whose record
    // file is `record_path`) in its own files; returns the settings it runs with.
    SettingDict continueRun(const RunRecord& record, const QString& record_path,
                            const QString& address, const QDateTime& now);
    // The run starts: its holding files are made (Keep::Holding), the record of a new run that
    // saves is written with `now` as its origin until setOrigin gives the engine's, and the
    // figures and summary begin.
    void beginRun(const SettingDict& settings, Keep keep, const QDateTime& now);
    // The engine's origin of the run, known before its first cycle.
    void setOrigin(const QDateTime& origin_utc);
    // One cycle: its luminances go to the figures at once, its rows to the writer, which
    // appends them to their pixels' files (when the run has files).
    void addCycle(const CycleRecord& cycle);
    // An I-V snapshot: its I-V files are written into the run's folder by the writer, then the
    // run record lists them. A run that keeps no files in the folder keeps no snapshot files.
    void addSnapshot(const SnapshotRecord& snapshot);

    // The run ended (`how` goes into the record of a run that saves): the writer finishes, and
    // the waiting rows are tried once more. Returns the rows still not in their files.
    qsizetype endRun(LifetimeRunKeeper::End how);
    // Then the summary is written a last time; whether the file holds the final figures (true
    // when none is kept). A summary that cannot be written has been reported, but does not take
    // back what the data files hold.
    bool endSummary() { return m_summary.endRun(); }

    // Writes the rows that wait; true when none is left.
    bool retryWaiting();
    // "Save Data" for a run not saved during the measurement: its data files and summary into
    // the folder and under the label of `panel_settings`.
    bool saveCopies(const SettingDict& panel_settings);
    // Writes the lifetime settings file in "{directory}/Settings".
    bool saveMeasurementSettings(const SettingDict& settings);

    // The run's data files, one per selected pixel, in pixel-list order (empty when the run
    // keeps no files in the folder).
    const QStringList& filePaths() const { return m_paths; }
    // The folder of the run's data files.
    const QString& directory() const { return m_directory; }
    // The run's settings file, empty when it could not be written.
    QString settingsFile() const;
    // Whether the run's files are data files in the user's folder (not holding files).
    bool savesToFolder() const { return m_to_folder; }
    // Rows handed to the files, and rows received but not yet in their files (the writer's
    // count so far).
    qsizetype rowsReceived() const { return m_rows.load(); }
    qsizetype waitingRows() const { return m_waiting.load(); }

    Keep keep() const { return m_keep; }
    const LifetimeSummarySave& summary() const { return m_summary; }
    LifetimeSummarySave& summary() { return m_summary; }

private:
    // Passes on at once what the writer has reported so far (before the caller's own report).
    void deliverReports();
    // Takes note of the files' names and counts (on the session's thread, the writer idle).
    void noteFiles();
    // Waits until the writer has written every cycle handed over. Only the session's thread
    // hands cycles over, so the writer then stays idle until the next addCycle: the files are
    // the session's thread's until then.
    void drain() const { m_writer.waitIdle(); }

    QObject m_context; // on the session's thread: where the writer's reports are delivered
    ForwardingSink m_forward;
    LifetimeSave m_save; // the writer's while it writes (see drain)
    LifetimeSummarySave m_summary;
    LifetimeRunKeeper m_keeper;
    Keep m_keep = Keep::Nothing;
    bool m_continued = false;
    bool m_keeping = false;
    // The snapshot files of a run that saves into its folder (the writer's while it writes).
    std::optional<SnapshotFiles> m_snapshot_files;
    QStringList m_paths;
    QString m_directory;
    bool m_to_folder = false;
    std::atomic<qsizetype> m_rows{0};
    std::atomic<qsizetype> m_waiting{0};

    WriterThread m_writer; // last: gone (its cycles written) before what it writes with
};

} // namespace lucivolt
