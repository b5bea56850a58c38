#pragma once

#include "analysis/LifetimeAnalysis.h"
#include "core/SettingDict.h"
#include "files/MessageSink.h"
#include "files/RunRecord.h"

#include <QDateTime>
#include <QLockFile>
#include <memory>
#include <optional>

namespace lucivolt {

class LifetimeSave;

// Keeps the run record of a lifetime run that saves its data, and continues an interrupted run
// on its own files. Used by the lifetime presenter and the headless runner alike; the engine is
// told the record's origin by its caller (LifeMeasurement::resumeFrom).
//
// A new run: begin() once its files exist, setOrigin() when the engine's origin is known,
// end() when it ends. Continuing: findResumable() and then resume() in place of creating files.
//
// While a run goes on, a lock file beside its record ("{device} Lifetime Run.lock", held by this
// process) tells other instances that it is not interrupted, so that no two programs append to
// the same files; a lock left behind by a process that no longer exists does not count.
class LifetimeRunKeeper {
public:
    enum class End { Completed, Stopped, Failed };

    explicit LifetimeRunKeeper(MessageSink& sink);
    ~LifetimeRunKeeper();

    // A new run whose files `save` has just created: writes its record ("running") with
    // `origin_utc` (the start, until setOrigin gives the engine's own).
    void begin(const LifetimeSave& save, const SettingDict& settings, const QDateTime& origin_utc);
    // The engine's origin of the current run: written to the record when it differs.
    void setOrigin(const QDateTime& origin_utc);
    // The current run ended; completed and stopped runs are not offered for continuing, a failed
    // one (the instrument stayed away, say) is, while it has time left.
    void end(End how);
    // The record of the current (or last) run; no value when no record is kept.
    const std::optional<RunRecord>& record() const { return m_record; }

    // The run that the SAVE directory and device of `settings` name, when it may be continued at
    // `now`: its record says it did not complete and was not stopped, time is left, and every
    // data file is there and starts with the lifetime header. Otherwise the message that says
    // why not.
    struct Found {
        std::optional<RunRecord> record; // the run to continue
        QString refusal;                 // why there is none
        bool interrupted = false;        // a run was interrupted, but cannot be continued
    };
    static Found findResumable(const SettingDict& settings, const QDateTime& now);
    // The figures of the rows already in the data files of `record` (the rows measured before
    // the interruption). Reads the files: call it off the user-interface thread.
    static LifetimeAnalysis earlierRows(const RunRecord& record);
    // The settings a continued run runs with: the run's own, with SYSTEM `address` replaced by
    // `address` when that is not empty (the instrument may come back under another port name).
    static SettingDict runSettings(const RunRecord& record, const QString& address);
    // "The lifetime run of 'Device 1' (3.2 h of 24 h) was interrupted. Continue it?"
    static QString offerText(const RunRecord& record, const QDateTime& now);
    // "Continuing the lifetime run of 'Device 1' (3.2 h of 24 h)."
    static QString continuingText(const RunRecord& record, const QDateTime& now);
    // Continues `record` (from findResumable), saying so (continuingText): `save` appends to its
    // data files (a row cut short by a power cut is removed first, and said) and keeps its
    // summary file (the record's; for a record that names none, the summary's name under the
    // run's number), and the record is marked running again. The settings to run with
    // (runSettings).
    SettingDict resume(LifetimeSave& save, const RunRecord& record, const QString& address,
                       const QDateTime& now);

private:
    void write();
    void lock();

    MessageSink& m_sink;
    std::optional<RunRecord> m_record;
    std::unique_ptr<QLockFile> m_lock;
    bool m_warned = false;
};

} // namespace lucivolt
