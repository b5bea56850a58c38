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
    QList<std::pair<int, Point>> points;
    QList<CycleRecord> cycles;
    QVariant result;
    bool allOnMainThread = true;
};

Recording runWorker(Worker::Routine routine, Qt::ConnectionType type = Qt::AutoConnection) {
    QThreadPool pool;
    Recording rec;
    auto* worker = new Worker(std::move(routine));
    WorkerSignals* s = worker->workerSignals();
    QEventLoop loop;
    QObject context;
    const auto note = [&rec](const QString& e) {
        rec.events.append(e);
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            rec.allOnMainThread = false;
    };
    QObject::connect(
        s, &WorkerSignals::message, &context, [&](const QString& t) { note("message:" + t); },
        type);
    QObject::connect(
        s, &WorkerSignals::next_signal, &context, [&](const QString& t) { note("next:" + t); },
        type);
    QObject::connect(
        s, &WorkerSignals::point, &context,
        [&](int pixel, const Point& p) {
            note(QString("point:%1").arg(pixel));
            rec.points.append({pixel, p});
        },
        type);
    QObject::connect(
        s, &WorkerSignals::cycle, &context,
        [&](const CycleRecord& c) {
            note("cycle");
            rec.cycles.append(c);
        },
        type);
    QObject::connect(
        s, &WorkerSignals::lifetimeHeader, &context,
        [&](const LifetimeRunHeader& h) { note("header:" + h.plan.save.device); }, type);
    QObject::connect(
        s, &WorkerSignals::error, &context, [&](const QString& t) { note("error:" + t); }, type);
    QObject::connect(
        s, &WorkerSignals::result, &context,
        [&](const QVariant& v) {
            note("result");
            rec.result = v;
        },
        type);
    QObject::connect(
        s, &WorkerSignals::finished, &context,
        [&] {
            note("finished");
            loop.quit();
        },
        type);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    pool.start(worker);
    loop.exec();
    pool.waitForDone();
    return rec;
}

// The routine keeps changing what it reported after each report, as the engines do with their
// own state: every report arrives as the copy it was.
QVariant changingReports(const RunReports& r) {
    LifetimeRunHeader header;
    header.plan.save.device = "Dev";
    r.header(header);
    header.plan.save.device = "changed";
    r.next("3");
    Series series;
    Point p;
    for (int i = 0; i < 50; ++i) {
        p[Quantity::Voltage] = i;
        series.append(p);
        r.point(3, p);
    }
    p[Quantity::Voltage] = -1;
    CycleRecord cycle{CyclePoint{5, 2.0, p}};
    r.cycle(cycle);
    cycle[0].pixel = 7;
    r.message("done");
    IvlResult result{{3, series}};
    series.columns[0].clear();
    return QVariant::fromValue(result);
}

TEST(Worker, ReportsInOrderAsCopiesThenResult) {
    for (auto type : {Qt::AutoConnection, Qt::DirectConnection}) {
        const Recording rec = runWorker(changingReports, type);
        ASSERT_EQ(rec.events.size(), 1 + 1 + 50 + 1 + 1 + 2);
        EXPECT_EQ(rec.events.first(), "header:Dev");
        EXPECT_EQ(rec.events.at(1), "next:3");
        EXPECT_EQ(rec.events.at(2), "point:3");
        EXPECT_EQ(rec.events.at(52), "cycle");
        EXPECT_EQ(rec.events.at(53), "message:done");
        EXPECT_EQ(rec.events.at(54), "result");
        EXPECT_EQ(rec.events.last(), "finished");
        EXPECT_TRUE(rec.allOnMainThread);
        ASSERT_EQ(rec.points.size(), 50);
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(rec.points.at(i).first, 3);
            EXPECT_EQ(rec.points.at(i).second[Quantity::Voltage], i)
                << "each report carries the point as it stood";
        }
        ASSERT_EQ(rec.cycles.size(), 1);
        EXPECT_EQ(rec.cycles[0][0].pixel, 5);
        const IvlResult result = rec.result.value<IvlResult>();
        ASSERT_EQ(result.size(), 1);
        EXPECT_EQ(result.first().series.size(), 50);
    }
}

TEST(Worker, EmptyResultStillDelivered) {
    const Recording rec =
        runWorker([](const RunReports&) { return QVariant::fromValue(IvlResult{}); });
    EXPECT_EQ(rec.events, (QStringList{"result", "finished"}));
    EXPECT_TRUE(rec.result.canConvert<IvlResult>());
    EXPECT_TRUE(rec.result.value<IvlResult>().isEmpty());
    const Recording falseRec = runWorker([](const RunReports&) { return QVariant(false); });
    EXPECT_EQ(falseRec.events, (QStringList{"result", "finished"}));
    EXPECT_EQ(falseRec.result, QVariant(false));
}

TEST(Worker, ValueFailureGivesErrorWithoutDiagnostic) {
    testing::internal::CaptureStderr();
    const Recording rec = runWorker([](const RunReports& r) -> QVariant {
        r.message("before");
        throw ValueFailure("Voltage increment cannot be zero.");
    });
    const std::string err = testing::internal::GetCapturedStderr();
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
        const Recording rec = runWorker([&c](const RunReports&) -> QVariant {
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
    auto* worker = new Worker([](const RunReports&) { return QVariant(true); });
    QPointer<WorkerSignals> s = worker->workerSignals();
    QEventLoop loop;
    QObject::connect(s, &WorkerSignals::finished, &loop, &QEventLoop::quit);
    pool.start(worker);
    loop.exec();
    pool.waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(s.isNull());
}

// A report's scheduling step looks the delivery slot up through metaObject() on the posting
// thread. Once armed, that look-up holds on until the emitter being posted has run, or half a
// second has passed, and notes whether the emitter ran meanwhile.
class WatchedSignals : public WorkerSignals {
public:
    const QMetaObject* metaObject() const override {
        if (armed.exchange(false)) {
            std::unique_lock<std::mutex> lock(mutex);
            scheduling = true;
            changed.notify_all();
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
        s.armed = true;
        poster = std::thread([&] { s.post([&] { s.setRan(); }); });
        s.waitScheduling();
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return s.hasRun(); }));
    poster.join();
    const std::lock_guard<std::mutex> lock(s.mutex);
    EXPECT_FALSE(s.ranWhileScheduling);
}

} // namespace
