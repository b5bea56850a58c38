#pragma once

#include "analysis/LifetimeAnalysis.h"
#include "core/Measure.h"
#include "core/SettingDict.h"
#include "files/MessageSink.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace lucivolt {

// Adds the rows in the first `size` bytes of the lifetime data file at `path` to `pixel`'s
// figures (time and luminance, found by their headings); rows that do not parse are skipped.
// False when the file cannot be read or lacks a column.
bool addDataFileRows(LifetimeAnalysis& analysis, int pixel, const QString& path,
                     qint64 size = std::numeric_limits<qint64>::max());

class LifetimeSave;

// The lifetime figures of a run and its summary file "{device} Lifetime Summary.csv" beside the
// data files (lifetimeSummaryBytes). The summary is one of the run's files: LifetimeSave picks
// its name with the data files, under the run's number, and a continued run keeps it. The
// figures follow every cycle; the file is written when a run that saves into the folder starts,
// replaced whenever `period` has passed with new rows, and written a last time when the run
// ends, however it ends. Every write replaces the whole file atomically, so the file always
// holds one complete summary. A failed write is a warning in the error colour: the run and its
// data files go on, and the next write tries again. Runs on the thread that owns it (the
// periodic write is a QTimer); the file writes themselves may be handed to a writer thread
// (setWriter), in order with the run's other writes, so that the owning thread never waits for
// the disk. Used by the run session of the lifetime tab and the headless runner.
class LifetimeSummarySave {
public:
    static constexpr std::chrono::milliseconds kDefaultPeriod = std::chrono::hours(1);

    explicit LifetimeSummarySave(MessageSink& sink,
                                 std::chrono::milliseconds period = kDefaultPeriod);
    ~LifetimeSummarySave();
    LifetimeSummarySave(const LifetimeSummarySave&) = delete;
    LifetimeSummarySave& operator=(const LifetimeSummarySave&) = delete;

    // Where the file writes are made: `post` runs each one, in the order handed over, on a thread
    // of its own (the sink must then take reports from there). Without it they are made at once.
    // Only the summary's bytes travel: the figures stay on the owning thread.
    using Post = std::function<void(std::function<void()>)>;
    void setWriter(Post post) { m_post = std::move(post); }

    // The files of a run, as its summary needs them.
    struct RunFiles {
        bool to_folder = false; // data files in the save folder (not holding files)
        QString summary_file;   // the summary's path, when to_folder
        QStringList data_files; // one per pixel of the pixel list, in its order
    };
    static RunFiles runFiles(const LifetimeSave& save);

    // Starts the figures of a run over DEVICE `pixel_list`. When `save` keeps the run's data
    // files in the folder, the summary goes to its summaryFile(): the figures start from the rows
    // already in those files (none for a new run, the rows before the interruption for a
    // continued one), the file is written and the periodic replacement starts. Rows already
    // there are read on a thread of their own, so that a long run's files keep no one waiting:
    // until they are read, the figures are empty, the cycles that arrive wait, and the file is
    // not written; then the figures hold every row, the file is written and `seeded` is called.
    void beginRun(const SettingDict& settings, const LifetimeSave& save) {
        beginRun(settings, runFiles(save));
    }
    void beginRun(const SettingDict& settings, const RunFiles& files);
    // Called on the owning thread once the rows already in a continued run's files are read.
    void setSeededHandler(std::function<void()> seeded) { m_seeded = std::move(seeded); }
    // Adds a cycle's luminances to the figures.
    void addCycle(const CycleRecord& cycle);
    // The run has ended: the periodic replacement stops and the file is written once more.
    // `done` gets whether the file holds the run's final figures (true when no file is kept),
    // where the write was made (on the writer, when there is one), after it. A continued run
    // whose earlier rows are still being read ends once they are, without waiting for them.
    void endRun(std::function<void(bool final)> done);
    // The same without a writer: returns whether the file holds the final figures (waits for
    // the reading of earlier rows).
    bool endRun();
    // For a run not saved during the measurement, once `save` has written its data files into
    // the folder (saveCopies): the summary goes beside them, to its summaryFile(). Returns
    // whether it was written. Without a writer.
    bool saveCopy(const LifetimeSave& save);
    // The same in parts, for a copy written elsewhere: the summary's bytes for the figures now,
    // their write to `path` (a failure said through `sink`), and the copy's path taken as the
    // run's summary file once written.
    QByteArray bytes() const;
    static bool writeCopy(const QString& path, const QByteArray& bytes, MessageSink& sink);
    void setPath(const QString& path) { m_path = path; }

    const LifetimeAnalysis& analysis() const { return m_analysis; }
    // The summary file of the run; empty when it keeps none.
    const QString& path() const { return m_path; }

private:
    struct Seed;
    // Runs `task` where the file writes are made.
    void post(std::function<void()> task);
    // Writes the figures now to `path` where the writes are made; then `after` there, with
    // whether it was written and whether the write before it had failed.
    void write(const QString& path, std::function<void(bool written, bool was_failing)> after);
    static bool writeFile(const QString& path, const QByteArray& bytes);
    void writeIfChanged();
    void finishEnd(std::function<void(bool final)> done);
    // Waits for the reading of the rows already there (when it goes on) and takes its figures,
    // followed by the cycles that waited. True when there was one.
    bool takeSeed();

    MessageSink& m_sink;
    LifetimeAnalysis m_analysis;
    std::shared_ptr<Seed> m_seed;      // the reading that goes on, if any
    std::unique_ptr<QThread> m_seeder; // its thread
    QList<CycleRecord> m_pending;      // cycles that arrived while it goes on
    std::function<void()> m_seeded;
    std::function<void(bool)> m_end; // an end that waits for the reading of earlier rows
    Post m_post;
    QString m_path;
    QTimer m_timer;
    bool m_to_folder = false;
    bool m_voltage_rise = false; // a constant-current run
    bool m_changed = false;
    std::atomic<bool> m_failing{false}; // the last write failed (set where writes are made)
};

} // namespace lucivolt
