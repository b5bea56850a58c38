/*
 * Runs routines on a pool thread through Worker and checks what its signals deliver, in which
 * order and on which thread. runWorker() connects a recorder, starts the worker and turns a local
 * event loop until finished arrives; the tests then compare the record. A routine that returns
 * gives result and then finished, one that throws gives error and then finished. The last two
 * tests look at the signals object itself: that it is released after the run, and that a report is
 * not emitted while the call that posted it is still using the object.
 */
#include "models/Worker.h"
#include "core/Errors.h"
#include "core/Measure.h"

#include "Wait.h"
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace lucivolt;

namespace {

// Everything the signals delivered, in delivery order, with the thread they arrived on.
struct Recording {
    QStringList events;
    QList<QVariant> data;
    QVariant result;
    // Starts true and can only be cleared, so a single delivery on another thread is enough to
    // fail the check.
    bool allOnMainThread = true;
};

// Blocks until the run is over. The connection type decides where the slots run: with a direct
// connection, on whichever thread emits the signal.
Recording runWorker(Worker::Routine routine, Qt::ConnectionType type = Qt::AutoConnection) {
    QThreadPool pool;
    Recording rec;
    auto* worker = new Worker(std::move(routine));
    WorkerSignals* s = worker->workerSignals();
    QEventLoop loop;
    // The receiver of the connections, living on the calling thread. Declared after the record and
    // the loop, it is destroyed before them, which cuts the connections whose slots refer to both.
    QObject context;
    const auto note = [&rec](const QString& e) {
        rec.events.append(e);
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            rec.allOnMainThread = false;
    };
    // All connections are made before the worker starts, since a report from a running worker
    // could otherwise be missed.
    QObject::connect(
        s, &WorkerSignals::message, &context, [&](const QString& t) { note("message:" + t); },
        type);
    QObject::connect(
        s, &WorkerSignals::next_signal, &context, [&](const QString& t) { note("next:" + t); },
        type);
    QObject::connect(
        s, &WorkerSignals::measdata, &context,
        [&](const QVariant& v) {
            note("measdata");
            rec.data.append(v);
        },
        type);
    QObject::connect(
        s, &WorkerSignals::error, &context, [&](const QString& t) { note("error:" + t); }, type);
    QObject::connect(
        s, &WorkerSignals::result, &context,
        [&](const QVariant& v) {
            note("result");
            rec.result = v;
        },
        type);
    // finished is the last signal of a run, so leaving the loop here loses no earlier report.
    QObject::connect(
        s, &WorkerSignals::finished, &context,
        [&] {
            note("finished");
            loop.quit();
        },
        type);
    // Leaves the loop after ten seconds if finished does not come; the record then lacks its last
    // event and the test fails on that. waitForDone() below still waits for the routine itself to
    // return.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    pool.start(worker);
    loop.exec();
    pool.waitForDone();
    return rec;
}

// The routine keeps changing its series after each emission, as the I-V engine does.
QVariant growingSeries(const MessageCallback& msg, const DataCallback& data,
                       const NextCallback& next) {
    next("3");
    Series series;
    for (int i = 0; i < 50; ++i) {
        Point p;
        p[Quantity::Voltage] = i;
        series.append(p);
        // fromValue() stores a copy, so the points appended later must not show up in what was
        // already emitted.
        data(QVariant::fromValue(series));
    }
    msg("done");
    IvlResult result{{3, series}};
    // Changed after the result took its copy: the result must still hold 50 points.
    series.columns[0].clear();
    return QVariant::fromValue(result);
}

TEST(Worker, ResultAfterDataInOrderAsCopies) {
    // With the direct connection the slots run on the emitting thread, so allOnMainThread then
    // shows that the signals themselves are emitted on the main thread, not merely queued to it.
    for (auto type : {Qt::AutoConnection, Qt::DirectConnection}) {
        const Recording rec = runWorker(growingSeries, type);
        // One next, 50 data, one message, then result and finished make 54 events: next at 0, data
        // at 1 to 50, the message at 51, the result at 52 and finished at 53.
        ASSERT_EQ(rec.events.size(), 1 + 50 + 1 + 2);
        EXPECT_EQ(rec.events.first(), "next:3");
        EXPECT_EQ(rec.events.at(51), "message:done");
        EXPECT_EQ(rec.events.at(52), "result");
        EXPECT_EQ(rec.events.last(), "finished");
        EXPECT_TRUE(rec.allOnMainThread);
        for (int i = 0; i < 50; ++i) {
            const Series s = rec.data.at(i).value<Series>();
            ASSERT_EQ(s.size(), i + 1) << "each emission carries the series as it stood";
            EXPECT_EQ(s.column(Quantity::Voltage).last(), i);
        }
        const IvlResult result = rec.result.value<IvlResult>();
        ASSERT_EQ(result.size(), 1);
        EXPECT_EQ(result.first().series.size(), 50);
    }
}

TEST(Worker, EmptyResultStillDelivered) {
    const Recording rec =
        runWorker([](auto, auto, auto) { return QVariant::fromValue(IvlResult{}); });
    EXPECT_EQ(rec.events, (QStringList{"result", "finished"}));
    // Tells an empty result of the right type from an invalid QVariant, which would mean that no
    // value came through.
    EXPECT_TRUE(rec.result.canConvert<IvlResult>());
    EXPECT_TRUE(rec.result.value<IvlResult>().isEmpty());
    // A routine that returns false has not failed: the value arrives as a result, with no error
    // event.
    const Recording falseRec = runWorker([](auto, auto, auto) { return QVariant(false); });
    EXPECT_EQ(falseRec.events, (QStringList{"result", "finished"}));
    EXPECT_EQ(falseRec.result, QVariant(false));
}

TEST(Worker, ValueFailureGivesErrorWithoutDiagnostic) {
    testing::internal::CaptureStderr();
    const Recording rec = runWorker([](const MessageCallback& msg, auto, auto) -> QVariant {
        msg("before");
        throw ValueFailure("Voltage increment cannot be zero.");
    });
    const std::string err = testing::internal::GetCapturedStderr();
    // What was reported before the throw still arrives first, and the error takes the place of the
    // result.
    EXPECT_EQ(rec.events, (QStringList{"message:before", "error:Voltage increment cannot be zero.",
                                       "finished"}));
    EXPECT_EQ(err, "");
}

TEST(Worker, OtherFailuresGiveDiagnosticThenError) {
    struct Case {
        std::function<void()> fail;
        QString text;
        std::string kind;
    };
    const Case cases[] = {
        {[] { throw LidOpenFailure(); }, "Warning: sensor lid open.", "LidOpenFailure"},
        {[] { throw ConnectionFailure("Connection refused"); }, "Connection refused",
         "ConnectionFailure"},
        {[] { throw std::runtime_error("boom"); }, "boom", ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // The case can be captured by reference because runWorker() waits for the pool before it
        // returns.
        const Recording rec = runWorker([&c](auto, auto, auto) -> QVariant {
            // Throws in each case, so the return after it only satisfies the lambda's return type.
            c.fail();
            return {};
        });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rec.events, (QStringList{"error:" + c.text, "finished"}));
        EXPECT_NE(err.find(c.text.toStdString()), std::string::npos) << err;
        EXPECT_NE(err.find(c.kind), std::string::npos) << err;
    }
}

TEST(Worker, SignalsObjectReleasedAfterFinished) {
    QThreadPool pool;
    auto* worker = new Worker([](auto, auto, auto) { return QVariant(true); });
    // A QPointer becomes null when its object is deleted, so it can be asked about the object
    // afterwards without touching it.
    QPointer<WorkerSignals> s = worker->workerSignals();
    QEventLoop loop;
    QObject::connect(s, &WorkerSignals::finished, &loop, &QEventLoop::quit);
    pool.start(worker);
    loop.exec();
    pool.waitForDone();
    // Deferred deletions wait for an event loop to take them up, and none is running here any
    // more, so they are carried out explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(s.isNull());
}

// A report's scheduling step looks the delivery slot up through metaObject() on the posting
// thread. Once armed, that look-up holds on until the emitter being posted has run, or half a
// second has passed, and notes whether the emitter ran meanwhile.
class WatchedSignals : public WorkerSignals {
public:
    const QMetaObject* metaObject() const override {
        // The exchange disarms at once, so only one look-up is held and later ones go straight
        // through.
        if (armed.exchange(false)) {
            std::unique_lock<std::mutex> lock(mutex);
            scheduling = true;
            changed.notify_all();
            // Waiting releases the mutex, which lets setRan() get in and end the wait early. If
            // the emitter is rightly held back, the full half second passes and ran is still
            // false.
            changed.wait_for(lock, std::chrono::milliseconds(500), [this] { return ran; });
            ranWhileScheduling = ran;
            scheduling = false;
        }
        return WorkerSignals::metaObject();
    }
    void setRan() {
        const std::lock_guard<std::mutex> lock(mutex);
        ran = true;
        changed.notify_all();
    }
    // Waits (ten seconds at most) until a look-up holds on.
    void waitScheduling() const {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return scheduling; });
    }
    bool hasRun() const {
        const std::lock_guard<std::mutex> lock(mutex);
        return ran;
    }
    // Atomic because it is read before the mutex is taken; the flags below are used under the
    // mutex. The members are mutable because const methods, metaObject() among them, change or
    // lock them.
    mutable std::atomic<bool> armed{false};
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable bool scheduling = false, ran = false, ranWhileScheduling = false;
};

// The last report of a run deletes the signals object when it is emitted. So an emitter must
// never run while the post that queued it still uses the object: here a delivery is already
// under way when the second report is posted from another thread.
TEST(Worker, AReportIsNotEmittedWhileItsPostStillUsesTheSignalsObject) {
    WatchedSignals s;
    std::thread poster;
    s.post([&] {
        // Armed only inside the first emitter, so that the look-up held is the one made for the
        // second report and not one made earlier for the first.
        s.armed = true;
        poster = std::thread([&] { s.post([&] { s.setRan(); }); });
        // The first emitter returns only once the second post is held in its look-up. The delivery
        // under way can then go on while that post is unfinished, which is the moment under test.
        s.waitScheduling();
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return s.hasRun(); }));
    // The posting thread still uses the signals object until its post returns, so it is joined
    // before the flag is read and before the object goes out of scope.
    poster.join();
    const std::lock_guard<std::mutex> lock(s.mutex);
    EXPECT_FALSE(s.ranWhileScheduling);
}

} // namespace
