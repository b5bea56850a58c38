#pragma once

#include "core/RunPlan.h"
#include "files/LifetimeResume.h"
#include "models/RunProgress.h"

#include <QObject>
#include <QTimer>
#include <optional>

namespace lucivolt {

class LifeMeasurement;
class MeasurementView;
class WorkerSignals;

// What the lifetime tab keeps beside a run's session: the continuing of an interrupted run (the
// engine told the run's origin), how the run ended, and the progress shown below the buttons
// (hours elapsed of the duration and the end time of day, refreshed at every cycle and every few
// seconds).
class LifeRunTracker : public QObject {
    Q_OBJECT
public:
    LifeRunTracker(MeasurementView* view, LifeMeasurement* model, QObject* parent = nullptr);

    // The run that the next start continues, whose record is the file at `record_path`;
    // cleared by clearResume.
    void setResume(const RunRecord& record, const QString& record_path) {
        m_resume = record;
        m_resume_path = record_path;
    }
    void clearResume() { m_resume.reset(); }
    bool resuming() const { return m_resume.has_value(); }

    const std::optional<RunRecord>& resumed() const { return m_resume; }
    const QString& resumedRecordPath() const { return m_resume_path; }

    // A run is about to start: the engine is told the origin of a continued one, and progress
    // begins.
    void begin(const LifetimePlan& plan, WorkerSignals* signals_);
    // The run's header arrived: progress counts from its origin.
    void runStarted(const QDateTime& origin_utc);
    // A cycle arrived.
    void cycle();
    // The run ended (its `finished` arrived): the progress line says how; returned for its
    // record.
    LifetimeRunKeeper::End end(bool stop_requested);
    // How the latest run ended, and what a stopped one kept ("12 cycles kept").
    RunEnd lastEnd() const { return m_end; }
    QString keptText() const;

private:
    void showProgress();

    MeasurementView* m_view;
    LifeMeasurement* m_model;
    LifetimeProgress m_progress;
    std::optional<RunRecord> m_resume;
    QString m_resume_path;
    QTimer m_ticker;
    bool m_completed = false;
    RunEnd m_end = RunEnd::Completed;
    qsizetype m_cycles = 0;
};

} // namespace lucivolt
