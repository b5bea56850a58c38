#pragma once

#include "core/Measure.h"
#include "core/SettingDict.h"
#include "files/LifetimeResume.h"
#include "files/LifetimeSummarySave.h"
#include "files/MessageSink.h"
#include "files/SaveSequences.h"

#include <QDateTime>

namespace lucivolt {

// Everything one lifetime run keeps beside the engine, for the window and the headless runner
// alike: its data files (or holding files), the rows waiting for disk space, its run record and
// its summary. The caller feeds it the run as it goes (beginRun, setOrigin, addCycle, endRun)
// and says the outcome in its own words; the session does the bookkeeping once.
//
// A new run: createDataFiles (when it saves into the folder), then beginRun. A continued run:
// continueRun in place of createDataFiles, then beginRun. Each cycle goes to addCycle; rows are
// matched to their files by pixel number.
class LifetimeRunSession {
public:
    // Where a run's rows go.
    enum class Keep {
        Folder,  // data files in the save folder, with run record and summary file
        Holding, // holding files in a temporary folder, for "Save Data" afterwards
        Nothing, // no rows are kept (only the figures)
    };

    explicit LifetimeRunSession(MessageSink& sink);

    // Creates the data files and settings file of a new run that saves into its folder. False
    // when the start is refused (said through the sink).
    bool createDataFiles(const SettingDict& settings);
    // Continues the interrupted run `record` (from LifetimeRunKeeper::findResumable) in its own
    // files; returns the settings it runs with.
    SettingDict continueRun(const RunRecord& record, const QString& address, const QDateTime& now);
    // The run starts: its holding files are made (Keep::Holding), the record of a new run that
    // saves is written with `now` as its origin until setOrigin gives the engine's, and the
    // figures and summary begin.
    void beginRun(const SettingDict& settings, Keep keep, const QDateTime& now);
    // The engine's origin of the run, known before its first cycle.
    void setOrigin(const QDateTime& origin_utc);
    // One cycle: its rows to their pixels' files (when the run has files), its luminances to
    // the figures.
    void addCycle(const CycleRecord& cycle);

    // The run ended (`how` goes into the record of a run that saves): the waiting rows are tried
    // once more. Returns the rows still not in their files.
    qsizetype endRun(LifetimeRunKeeper::End how);
    // Then the summary is written a last time; whether the file holds the final figures (true
    // when none is kept). A summary that cannot be written has been reported, but does not take
    // back what the data files hold.
    bool endSummary() { return m_summary.endRun(); }

    // Writes the rows that wait; true when none is left.
    bool retryWaiting() { return m_save.retryWaiting(); }
    // "Save Data" for a run not saved during the measurement: its data files and summary into
    // the folder and under the label of `panel_settings`.
    bool saveCopies(const SettingDict& panel_settings);

    Keep keep() const { return m_keep; }
    bool continued() const { return m_continued; }
    const LifetimeSave& save() const { return m_save; }
    LifetimeSave& save() { return m_save; }
    const LifetimeSummarySave& summary() const { return m_summary; }
    LifetimeSummarySave& summary() { return m_summary; }

private:
    LifetimeSave m_save;
    LifetimeSummarySave m_summary;
    LifetimeRunKeeper m_keeper;
    Keep m_keep = Keep::Nothing;
    bool m_continued = false;
    bool m_keeping = false;
};

} // namespace lucivolt
