#include "models/Worker.h"

#include "core/Errors.h"
#include "core/Measure.h"
#include "core/SettingDict.h"
#include "models/Diagnostics.h"

#include <QMetaObject>
#include <atomic>

namespace lucivolt {

namespace {
// The pool hands a worker from the thread that built it to one of its threads under a lock of
// its own, inside Qt, where ThreadSanitizer does not see it. This counter orders everything
// written before a worker was built (its routine's arguments, the engine's state) before its
// run in a way that the sanitizer sees: released when a worker is built, acquired when one
// runs. A static is used because the worker's own memory is new to the pool thread.
std::atomic<unsigned> g_handover{0};
} // namespace

void registerMeasurementMetaTypes() {
    qRegisterMetaType<Point>();
    qRegisterMetaType<Series>();
    qRegisterMetaType<PixelSeries>();
    qRegisterMetaType<IvlResult>();
    qRegisterMetaType<CycleRecord>();
    qRegisterMetaType<SettingDict>();
    qRegisterMetaType<LifetimeRunHeader>();
    qRegisterMetaType<IvlPlan>();
    qRegisterMetaType<LifetimePlan>();
    qRegisterMetaType<SnapshotRecord>();
}

void WorkerSignals::post(std::function<void()> emitter) {
    // The delivery is scheduled while the lock is held. The emitter can only be taken from the
    // queue once the lock is released, and the last emitter of a run deletes this object; so
    // no post may touch the object after unlocking. A delivery that is still queued when the
    // object goes is discarded with it.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(std::move(emitter));
    QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void WorkerSignals::deliver() {
    for (;;) {
        std::function<void()> next;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_pending.empty())
                return;
            next = std::move(m_pending.front());
            m_pending.pop_front();
        }
        next();
    }
}

Worker::Worker(Routine func) : m_func(std::move(func)), m_signals(new WorkerSignals) {
    registerMeasurementMetaTypes();
    setAutoDelete(true);
    g_handover.fetch_add(1, std::memory_order_release);
}

Worker::~Worker() {
    // A worker that never ran still owns its signals object.
    if (!m_ran && m_signals)
        m_signals->deleteLater();
}

void Worker::run() {
    (void)g_handover.load(std::memory_order_acquire);
    m_ran = true;
    WorkerSignals* s = m_signals;
    // Each report is posted to the signals object's thread and emitted there, in posting order,
    // with its value captured by copy.
    const auto post = [s](std::function<void()> emitter) { s->post(std::move(emitter)); };
    RunReports reports;
    reports.message = [post, s](const QString& text) {
        post([s, text] { emit s->message(text); });
    };
    reports.point = [post, s](int pixel, const Point& point) {
        post([s, pixel, point] { emit s->point(pixel, point); });
    };
    reports.cycle = [post, s](const CycleRecord& cycle) {
        post([s, cycle] { emit s->cycle(cycle); });
    };
    reports.next = [post, s](const QString& pixel) {
        post([s, pixel] { emit s->next_signal(pixel); });
    };
    reports.header = [post, s](const LifetimeRunHeader& header) {
        post([s, header] { emit s->lifetimeHeader(header); });
    };
    reports.snapshot = [post, s](const SnapshotRecord& snapshot) {
        post([s, snapshot] { emit s->lifetimeSnapshot(snapshot); });
    };

    try {
        QVariant value = m_func(reports);
        post([s, value] { emit s->result(value); });
    } catch (const ValueFailure& e) {
        const QString text = e.message();
        post([s, text] { emit s->error(text); });
    } catch (const Failure& e) {
        reportFailure("Measurement", e);
        const QString text = e.message();
        post([s, text] { emit s->error(text); });
    } catch (const std::exception& e) {
        reportFailure("Measurement", e);
        const QString text = QString::fromLocal8Bit(e.what());
        post([s, text] { emit s->error(text); });
    } catch (...) {
        reportUnknownFailure("Measurement");
        post([s] { emit s->error(QStringLiteral("Unknown failure.")); });
    }
    post([s] {
        emit s->finished();
        s->deleteLater();
    });
}

} // namespace lucivolt
