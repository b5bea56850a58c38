#pragma once

#include "core/Measure.h"
#include "presenters/ContinuedRunFeed.h"
#include "presenters/LifeRunTracker.h"
#include "presenters/MeasurementPresenter.h"
#include "runs/LifetimeRunSession.h"

#include <functional>

class QThread;

namespace lucivolt {

class LifeMeasurement;
class LifetimeView;

// Joins the lifetime tab to the lifetime engine. With "Save During Measurement" on, the run's
// data files and settings file are created before the run starts and every point is appended
// to its pixel's file the moment it arrives; rows that cannot be written wait in memory and are
// written at the next cycle. With it off, the points go to holding files in a temporary folder,
// and "Save Data" writes the data files after the run. Data that no file in the user's folder
// holds mark the tab unsaved. The run's lifetime figures follow every cycle into the tab, and
// into the summary file beside the data files (LifetimeSummarySave), which "Save Data" writes
// too for a run not saved during the measurement. The files are written by the run session's
// writer thread: the tab never waits for the disk, and a run's end (its closing messages, the
// buttons) waits until its last rows, record and summary are written.
class LifePresenter : public MeasurementPresenter {
    Q_OBJECT
public:
    LifePresenter(LifetimeView* view, LifeMeasurement* model, QThreadPool* thread_pool,
                  Dialogs& dialogs = widgetDialogs(), QObject* parent = nullptr);

    static constexpr char tab[] = "Lifetime";

    // Whether the points of the current run are appended to data files in the user's folder.
    bool autoSave() const { return m_auto_save; }
    // The data files of the current run, one per selected pixel, in pixel-list order.
    QStringList file_path_list() const { return m_session.filePaths(); }

    // One cycle from the engine: plotted, appended to the run's files, and added to the run's
    // lifetime figures (table and fitted curves).
    void getData(const CycleRecord& cycle);
    bool createDataFiles(const SettingDict& settings);
    // "Save Data": the rows still waiting go to the run's files; a run that was not saved
    // during the measurement is written into the folder and under the label the panels show.
    // Made on the session's writer: its messages follow a moment later.
    void saveData() override;
    void saveMeasurementSettings(const SettingDict& settings);
    // The lifetime figures of the current (or last) run and its summary file.
    const LifetimeSummarySave& summary() const { return m_session.summary(); }
    ~LifePresenter() override;

    // Offers to continue the run that the panels' save folder and label name, when it was
    // interrupted (killed, crashed, a power cut) and time is left; continues it on "Yes" with
    // its own settings and files. The folder may hold several interrupted runs of the label:
    // a choice among them comes first. A run that had reached its end before the interruption
    // is offered for completing instead: its summary and record are written from its files.
    // The records and files are read off the user-interface thread, so the offer comes a
    // moment later; resumeOffered() follows once it is over, whatever the answer. Called once
    // the window is shown.
    void offerResume();

signals:
    // The offer of offerResume is over (nothing to offer, declined, the run started, or the
    // ended run completed).
    void resumeOffered();

protected:
    std::optional<QString> completeRunSettings(SettingDict& settings) override;
    bool prepareRun(const SettingDict& settings) override;
    void discardData() override;
    void beginRun(const SettingDict& settings, WorkerSignals* signals_) override;
    void endRun() override;
    bool lastUsedBeforeCheck() const override { return true; }
    RunEnd runEnd() const override { return m_tracker.lastEnd(); }
    QString failureReason() const override;
    QString keptText() const override { return m_tracker.keptText(); }

private:
    LifetimeView* lifeView() const;
    // The interrupted runs found by offerResume: the offer itself, on the user-interface thread.
    void offerFound(const QList<LifetimeRunKeeper::Found>& runs);
    // Completes an ended run off the user-interface thread, then says how it went.
    void completeEnded(const LifetimeRunKeeper::Found& found);
    // Runs `work` on a thread of its own, then `done` here; one at a time.
    void offThread(std::function<void()> work, std::function<void()> done);

    LifeMeasurement* m_model;
    LifetimeRunSession m_session;
    LifeRunTracker m_tracker;
    // What the plot shows: a continued run's earlier rows, read back from its files, then the
    // new cycles.
    ContinuedRunFeed m_plot_feed;
    // The plan of the current (or last) run, read as its start is prepared.
    LifetimePlan m_plan;
    bool m_auto_save = true;
    qsizetype m_waiting_at_end = 0;    // rows the run that just ended left waiting
    bool m_saving = false;             // a "Save Data" goes on
    QThread* m_offer_thread = nullptr; // reading or completing for the offer, when it goes on
};

} // namespace lucivolt
