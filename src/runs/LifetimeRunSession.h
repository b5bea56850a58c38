#pragma once

#include "core/Measure.h"
#include "core/RunPlan.h"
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
#include <chrono>
#include <functional>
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
// The file writes of a run (its rows, appended and synced, its run record and its summary file)
// are made on a writer thread of the session's own, in the order they are handed over, so that
// the thread that feeds the session (the user-interface thread) never waits for the disk while
// the run goes on, nor at its end: the calls hand the writes over and return, and what the
// writer reports, and the outcome of an end or a save, reach the sink and the caller on the
// session's thread, in order. The figures (the summary's analysis) belong to the session's
// thread. Only the start of a run (createDataFiles, continueRun), whose outcome decides whether
// the run may start, is made on the session's thread, once the writer has finished what it was
// handed before.
class LifetimeRunSession {
public:
    // Where a run's rows go.
    enum class Keep {
        Folder,  // data files in the save folder, with run record and summary file
        Holding, // holding files in a temporary folder, for "Save Data" afterwards
        Nothing, // no rows are kept (only the figures)
    };

    // The summary file is replaced every `summary_period` while the run has new rows.
    explicit LifetimeRunSession(MessageSink& sink, std::chrono::milliseconds summary_period =
                                                       LifetimeSummarySave::kDefaultPeriod);
    // Lets the writes handed over finish: nothing measured is dropped on the way out.
    ~LifetimeRunSession();
    LifetimeRunSession(const LifetimeRunSession&) = delete;
    LifetimeRunSession& operator=(const LifetimeRunSession&) = delete;

    // Creates the data files and settings file of a new run that saves into its folder. False
    // when the start is refused (said through the sink).
    bool createDataFiles(const LifetimePlan& plan);
    // Continues the interrupted run `record` (from LifetimeRunKeeper::findResumable, whose record
    // file is `record_path`) in its own files; returns the plan it runs with.
    LifetimePlan continueRun(const RunRecord& record, const QString& record_path,
                             const QString& address, const QDateTime& now);
    // The run starts: its holding files are made (Keep::Holding), the record of a new run that
    // saves is written with `now` as its origin until setOrigin gives the engine's, and the
    // figures and summary begin.
    void beginRun(const LifetimePlan& plan, Keep keep, const QDateTime& now);
    // The engine's origin of the run, known before its first cycle.
    void setOrigin(const QDateTime& origin_utc);
    // One cycle: its luminances go to the figures at once, its rows to the writer, which
    // appends them to their pixels' files (when the run has files).
    void addCycle(const CycleRecord& cycle);
    // An I-V snapshot: its I-V files are written into the run's folder by the writer, which then
    // lists them in the run record. A run that keeps no files in the folder keeps no snapshot
    // files.
    void addSnapshot(const SnapshotRecord& snapshot);

    // The run ended (`how` goes into the record of a run that saves): after the rows handed
    // over, the record is closed and the waiting rows are tried once more; then `ended` follows
    // on the session's thread with the rows still not in their files.
    void endRun(LifetimeRunKeeper::End how, std::function<void(qsizetype waiting)> ended);
    // Then the summary is written a last time; `done` follows on the session's thread with
    // whether the file holds the final figures (true when none is kept). A summary that cannot
    // be written has been reported, but does not take back what the data files hold.
    void endSummary(std::function<void(bool final)> done);

    // Writes the rows that wait; `done` follows with whether none is left.
    void retryWaiting(std::function<void(bool written)> done);
    // "Save Data" for a run not saved during the measurement: its data files and summary into
    // the folder and under the label of `target`; `done` follows with whether every data file
    // was written.
    void saveCopies(const SavePlan& target, std::function<void(bool saved)> done = {});
    // Writes the lifetime settings file in "{directory}/Settings".
    void saveMeasurementSettings(const LifetimePlan& plan);

    // The run's data files, one per selected pixel, in pixel-list order (empty when the run
    // keeps no files in the folder), as the writer last reported them.
    const QStringList& filePaths() const { return m_files.paths; }
    // The folder of the run's data files.
    const QString& directory() const { return m_files.directory; }
    // The run's settings file, empty when it could not be written.
    const QString& settingsFile() const { return m_files.settings_file; }
    // Whether the run's files are data files in the user's folder (not holding files).
    bool savesToFolder() const { return m_files.to_folder; }
    // Rows handed to the files, and rows received but not yet in their files (the writer's
    // count so far).
    qsizetype rowsReceived() const { return m_rows.load(); }
    qsizetype waitingRows() const { return m_waiting.load(); }

    Keep keep() const { return m_keep; }
    const LifetimeSummarySave& summary() const { return m_summary; }
    LifetimeSummarySave& summary() { return m_summary; }

private:
    // What the session's thread knows of the files.
    struct Files {
        QStringList paths;
        QString directory;
        QString settings_file;
        QString summary_file;
        bool to_folder = false;
    };
    // On the writer: the files and counts as they are now; the files reach the session's
    // thread after what the writer reported before.
    Files files() const;
    void noteCounts();
    // On the writer, as the run begins: where its snapshots' files go (a run that keeps its
    // files in the folder).
    void startSnapshots(const LifetimePlan& run, bool keeping);
    void reportFiles();
    // Waits until the writer has written everything handed over, and passes on at once what it
    // reported (so that no report of earlier files arrives after the new ones). Only the
    // session's thread hands writes over, so the writer then stays idle until the next one: the
    // files are the session's thread's until then. Only the start of a run waits so.
    void drain();

    QObject m_context; // on the session's thread: where the writer's reports are delivered
    ForwardingSink m_forward;
    LifetimeSave m_save;           // the writer's while it writes (see drain)
    LifetimeSummarySave m_summary; // its file writes go to the writer
    LifetimeRunKeeper m_keeper;    // the writer's while it writes (see drain)
    Keep m_keep = Keep::Nothing;
    bool m_continued = false;
    bool m_keeping = false;
    // The snapshot files of a run that saves into its folder (the writer's).
    std::optional<SnapshotFiles> m_snapshot_files;
    Files m_files;
    std::atomic<qsizetype> m_rows{0};
    std::atomic<qsizetype> m_waiting{0};

    WriterThread m_writer; // last: gone (its writes made) before what it writes with
};

} // namespace lucivolt
