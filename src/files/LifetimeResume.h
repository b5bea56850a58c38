#pragma once

#include "analysis/LifetimeAnalysis.h"
#include "core/RunPlan.h"
#include "core/SettingDict.h"
#include "files/MessageSink.h"
#include "files/RunRecord.h"

#include <QDateTime>
#include <QList>
#include <QLockFile>
#include <QStringList>
#include <memory>
#include <optional>

namespace lucivolt {

class LifetimeSave;

// Keeps the run record of a lifetime run that saves its data, and continues an interrupted run
// on its own files. Used by the lifetime presenter and the headless runner alike; the engine is
// told the record's origin by its caller (LifeMeasurement::resumeFrom).
//
// A new run: begin() once its files exist, setOrigin() when the engine's origin is known,
// end() when it ends. Continuing: findResumable() (or findInterrupted() and a choice) and then
// resume() in place of creating files; a run found `ended` is finished by complete() instead.
//
// While a run goes on, a lock file beside its record ("{device} Lifetime Run.lock", under the
// run's number like the record, held by this process) tells other instances that it is not
// interrupted, so that no two programs append to the same files; a lock left behind by a process
// that no longer exists does not count.
class LifetimeRunKeeper {
public:
    enum class End { Completed, Stopped, Failed };

    explicit LifetimeRunKeeper(MessageSink& sink);
    ~LifetimeRunKeeper();

    // A new run whose files `save` has just created: writes its record ("running", under the
    // run's number: LifetimeSave::runRecordFile) with `origin_utc` (the start, until setOrigin
    // gives the engine's own).
    void begin(const LifetimeSave& save, const LifetimePlan& plan, const QDateTime& origin_utc);
    // The engine's origin of the current run: written to the record when it differs.
    void setOrigin(const QDateTime& origin_utc);
    // An I-V snapshot of the current run, its files written: listed in the record.
    void addSnapshot(const RunRecord::Snapshot& snapshot);
    // The current run ended at `end_utc`; completed and stopped runs are not offered for
    // continuing, a failed one (the instrument stayed away, say) is, while it has time left.
    void end(End how, const QDateTime& end_utc = QDateTime::currentDateTimeUtc());
    // The record of the current (or last) run; no value when no record is kept.
    const std::optional<RunRecord>& record() const { return m_record; }

    // An interrupted run of the folder and label of some settings, as findResumable and
    // findInterrupted find it.
    struct Found {
        std::optional<RunRecord> record; // the run to continue (or to complete, when `ended`)
        QString path;                    // its record's file
        qint64 number = 1;               // the run's number in its file names ("(2)")
        QString refusal;                 // why there is none
        bool interrupted = false;        // a run was interrupted, but cannot be continued
        // The run had reached its end before it was interrupted (its duration passed, or every
        // pixel reached its "Stop At" level), but its end was not recorded: nothing is left to
        // measure, and complete() finishes its summary and record from its files.
        bool ended = false;
        QList<qint64> choices; // the numbers of several interrupted runs, none chosen
    };
    // The run that the save folder and device label of `save` name, when it may be continued at
    // `now`: its record says it did not complete and was not stopped, time is left, and every
    // data file is there, starts with the lifetime header and holds sound rows. A run whose
    // record still says running but that had reached its end is found with `ended`. Otherwise
    // the message that says why not. The folder may hold several runs of the label, each under
    // its number: `number` chooses one; without it, the one interrupted run is taken, and
    // several are refused with their numbers in `choices`. Reads the files: call it off the
    // user-interface thread.
    static Found findResumable(const SavePlan& save, const QDateTime& now,
                               std::optional<qint64> number = std::nullopt);
    // Every run of the folder and label of `save` whose record says it was interrupted, in
    // the order of their numbers: those that may be continued or completed (with `record`), and
    // those that cannot (`interrupted`, with the refusal). Reads the files: call it off the
    // user-interface thread.
    static QList<Found> findInterrupted(const SavePlan& save, const QDateTime& now);
    // The figures of the rows already in the data files of `record` (the rows measured before
    // the interruption). Reads the files: call it off the user-interface thread.
    static LifetimeAnalysis earlierRows(const RunRecord& record);
    // The settings a continued run runs with: the run's own, with the instrument address
    // replaced by `address` when that is not empty (the instrument may come back under another
    // port name).
    static SettingDict runSettings(const RunRecord& record, const QString& address);
    // "The lifetime run of 'Device 1' (3.2 h of 24 h) was interrupted. Continue it?"; for a run
    // that had ended, the offer to complete it.
    static QString offerText(const Found& found, const QDateTime& now);
    static QString offerText(const RunRecord& record, const QDateTime& now);
    // One line per run for a choice among several: "Run 2: 'Device 1' (3.2 h of 24 h),
    // interrupted".
    static QString choiceText(const Found& found, const QDateTime& now);
    // "Continuing the lifetime run of 'Device 1' (3.2 h of 24 h)."
    static QString continuingText(const RunRecord& record, const QDateTime& now);
    // Continues `record` (from findResumable), whose record file is `record_path`, saying so
    // (continuingText): `save` appends to its data files (a row cut short by a power cut is
    // removed first, and said) and keeps its summary file (the record's; for a record that names
    // none, the summary's name under the run's number), and the record is marked running again.
    // The plan to run with (of runSettings).
    LifetimePlan resume(LifetimeSave& save, const RunRecord& record, const QString& record_path,
                        const QString& address, const QDateTime& now);

    // What completing an ended run did: notes (a row cut short, removed), then one line that
    // says it was completed, or the error that kept it from being so.
    struct Completion {
        QStringList notes;
        QString done;
        QString error;
    };
    // Completes a run found `ended` as its own end would have: a last row cut short by the
    // interruption is removed, the summary file gets the figures of every row in the data
    // files, and the record says "completed", with the time of its last row as its end. Reads
    // and writes files: call it off the user-interface thread.
    static Completion complete(const Found& found);

private:
    void write();
    void lock();

    MessageSink& m_sink;
    std::optional<RunRecord> m_record;
    QString m_path; // the record's file
    std::unique_ptr<QLockFile> m_lock;
    bool m_warned = false;
};

} // namespace lucivolt
