#pragma once

#include "analysis/LifetimeAnalysis.h"
#include "core/Measure.h"
#include "core/SettingDict.h"
#include "files/MessageSink.h"

#include <QString>
#include <QTimer>
#include <chrono>

namespace lucivolt {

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

    // Starts the figures of a run over DEVICE `pixel_list`. When `save` keeps the run's data
    // files in the folder, the summary goes to its summaryFile(): the figures start from the rows
    // already in those files (none for a new run, the rows before the interruption for a
    // continued one), the file is written and the periodic replacement starts.
    void beginRun(const SettingDict& settings, const LifetimeSave& save);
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
    bool write(const QString& path);
    void writeIfChanged();

    MessageSink& m_sink;
    LifetimeAnalysis m_analysis;
    QString m_path;
    QTimer m_timer;
    bool m_to_folder = false;
    bool m_changed = false;
    bool m_failing = false;
};

} // namespace lucivolt
