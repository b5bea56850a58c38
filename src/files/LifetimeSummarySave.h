#pragma once

#include "analysis/LifetimeAnalysis.h"
#include "core/Measure.h"
#include "core/RunPlan.h"
#include "files/MessageSink.h"

#include <QList>
#include <QString>
#include <QThread>
#include <QTimer>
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
// periodic write is a QTimer). Used by the lifetime presenter and the headless runner.
class LifetimeSummarySave {
public:
    static constexpr std::chrono::milliseconds kDefaultPeriod = std::chrono::hours(1);

    explicit LifetimeSummarySave(MessageSink& sink,
                                 std::chrono::milliseconds period = kDefaultPeriod);
    ~LifetimeSummarySave();
    LifetimeSummarySave(const LifetimeSummarySave&) = delete;
    LifetimeSummarySave& operator=(const LifetimeSummarySave&) = delete;

    // Starts the figures of a run over DEVICE `pixel_list`. When `save` keeps the run's data
    // files in the folder, the summary goes to its summaryFile(): the figures start from the rows
    // already in those files (none for a new run, the rows before the interruption for a
    // continued one), the file is written and the periodic replacement starts. Rows already
    // there are read on a thread of their own, so that a long run's files keep no one waiting:
    // until they are read, the figures are empty, the cycles that arrive wait, and the file is
    // not written; then the figures hold every row, the file is written and `seeded` is called.
    void beginRun(const LifetimePlan& plan, const LifetimeSave& save);
    // Called on the owning thread once the rows already in a continued run's files are read.
    void setSeededHandler(std::function<void()> seeded) { m_seeded = std::move(seeded); }
    // Adds a cycle's luminances to the figures.
    void addCycle(const CycleRecord& cycle);
    // The run has ended: the periodic replacement stops and the file is written once more.
    // Returns whether the file holds the run's final figures (true when no file is kept).
    bool endRun();
    // For a run not saved during the measurement, once `save` has written its data files into
    // the folder (saveCopies): the summary goes beside them, to its summaryFile(). Returns
    // whether it was written.
    bool saveCopy(const LifetimeSave& save);

    const LifetimeAnalysis& analysis() const { return m_analysis; }
    // The summary file of the run; empty when it keeps none.
    const QString& path() const { return m_path; }

private:
    struct Seed;
    bool write(const QString& path);
    void writeIfChanged();
    // Waits for the reading of the rows already there (when it goes on) and takes its figures,
    // followed by the cycles that waited. True when there was one.
    bool takeSeed();

    MessageSink& m_sink;
    LifetimeAnalysis m_analysis;
    std::shared_ptr<Seed> m_seed;      // the reading that goes on, if any
    std::unique_ptr<QThread> m_seeder; // its thread
    QList<CycleRecord> m_pending;      // cycles that arrived while it goes on
    std::function<void()> m_seeded;
    QString m_path;
    QTimer m_timer;
    bool m_to_folder = false;
    bool m_voltage_rise = false; // a constant-current run
    bool m_changed = false;
    bool m_failing = false;
};

} // namespace lucivolt
