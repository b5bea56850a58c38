#pragma once

#include "core/SettingDict.h"
#include "models/Callbacks.h"

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QVariant>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lucivolt {

// The signals of one Worker. The object lives on the thread that built the worker (the
// user-interface thread), and every signal is emitted there: the routine's reports are posted
// to that thread and emitted in the order they were made, each carrying a copy of its value.
// So receivers may connect with any connection type and always run on that thread.
//
// One run emits, in order: the lifetime engine's header (once, before its first cycle), any number
// of message / point / cycle / next_signal, then exactly one of error or result, then finished. The
// object deletes itself (deleteLater) after finished has been emitted; connect to it before the
// worker is started and do not keep the pointer beyond the handling of finished.
class WorkerSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // From any thread: runs `emitter` (which emits one of the signals) on this object's
    // thread, after every emitter posted before it.
    void post(std::function<void()> emitter);

signals:
    // The routine has ended, whatever the outcome; always the last signal of a run.
    void finished();
    // The routine failed; the failure's text.
    void error(const QString& text);
    // The routine returned; its value (lucivolt::IvlResult for the I-V engine, bool for the
    // lifetime engine).
    void result(const QVariant& value);
    // I-V: the newest point of the pixel being swept, with its pixel number.
    void point(int pixel, const lucivolt::Point& point);
    // Lifetime: one cycle, each point with its pixel's number.
    void cycle(const lucivolt::CycleRecord& cycle);
    // A message for the message area.
    void message(const QString& text);
    // A new pixel's turn begins: the pixel number as text.
    void next_signal(const QString& pixel);
    // Lifetime: the run's header, before its first cycle.
    void lifetimeHeader(const lucivolt::LifetimeRunHeader& header);
    // Lifetime: an I-V snapshot of the run's pixels.
    void lifetimeSnapshot(const lucivolt::SnapshotRecord& snapshot);

private:
    Q_INVOKABLE void deliver();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_pending;
};

// The callbacks a routine reports through; a worker's callbacks emit its signals.
struct RunReports {
    MessageCallback message;
    PointCallback point;
    CycleCallback cycle;
    NextCallback next;
    HeaderCallback header;
    SnapshotCallback snapshot;
};

// A task for a QThreadPool that runs one measurement routine. The routine gets the worker's
// callbacks (RunReports), which emit message, point, cycle, next_signal, lifetimeHeader and lifetimeSnapshot. A
// run of an engine is requested with measurementWorker (below):
//
//   Worker* worker = measurementWorker(*engine, settings);
//   connect(worker->workerSignals(), &WorkerSignals::result, ...);
//   pool->start(worker); // the pool owns and deletes the worker
//
// A routine that throws ValueFailure gives error with its text; any other failure is first
// reported on stderr (kind, text, where), then gives error; a return gives result. finished
// follows in every case.
class Worker : public QRunnable {
public:
    using Routine = std::function<QVariant(const RunReports& reports)>;

    explicit Worker(Routine func);
    ~Worker() override;

    WorkerSignals* workerSignals() const { return m_signals; }
    void run() override;

private:
    Routine m_func;
    WorkerSignals* m_signals;
    bool m_ran = false;
};

// The worker for one run of `engine` (IVLMeasurement or LifeMeasurement) with `plan` (its
// IvlPlan or LifetimePlan, or a record read into one); the engine must outlive the run.
// Requesting the run clears the engine's stop flag here, so a stop asked for from now on ends
// the run, even one asked for before a pool thread takes it up.
template <class Engine, class Plan> Worker* measurementWorker(Engine& engine, const Plan& plan) {
    engine.clearStop();
    return new Worker([&engine, plan](const RunReports& r) {
        if constexpr (requires {
                          engine.measurement(plan, r.message, r.cycle, r.next, r.header, r.snapshot);
                      })
            return QVariant::fromValue(
                engine.measurement(plan, r.message, r.cycle, r.next, r.header, r.snapshot));
        else
            return QVariant::fromValue(engine.measurement(plan, r.message, r.point, r.next));
    });
}

// Registers the value types that travel in the worker's signals (done by every Worker; call it
// directly where those types are queued elsewhere).
void registerMeasurementMetaTypes();

} // namespace lucivolt
