// Long lifetime runs against q410-sim over its pseudo-terminal: the CPU the engine's thread uses
// while it waits between cycles, the cost of per-pixel ranging per cycle, and the time from the
// instrument coming back after an outage to the next measured row.

#include "BenchCommon.h"
#include "models/LifeMeasurement.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <thread>

using namespace lucivolt;
using clock_type = std::chrono::steady_clock;

namespace {

double now() {
    return std::chrono::duration<double>(clock_type::now().time_since_epoch()).count();
}

SettingDict lifeSettings(const QString& port, const QList<int>& pixels, int range,
                         double duration_s, double interval_min, double hold_v) {
    SettingDict s = enginebench::baseSettings(port);
    s.set("SYSTEM", "led_i_range", range);
    s.set("LIFETIME", "duration", duration_s / 3600);
    s.set("LIFETIME", "interval", interval_min);
    s.set("LIFETIME", "hold_v", hold_v);
    s.set("DEVICE", "pixel_list", QVariant::fromValue(pixels));
    s.set("DEVICE", "pixel_area", 0.1);
    s.set("DEVICE", "inverted", 0);
    return s;
}

struct Run {
    QList<double> row_times; // steady-clock seconds at which each record arrived
    double wall = 0;
};

// One run on a QThread (the serial port needs a Qt thread); `during` runs on the calling thread
// once the first record has come, with the engine thread's id.
template <typename During>
Run runOnThread(LifeMeasurement& engine, const SettingDict& s, During during) {
    Run run;
    std::mutex mutex;
    std::condition_variable changed;
    bool first = false; // the first record came, or the run ended without one
    std::atomic<pthread_t> thread{};
    const auto note = [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        first = true;
        changed.notify_all();
    };
    QThread* runner = QThread::create([&] {
        thread.store(pthread_self());
        const double w0 = now();
        engine.measurement(s, {}, [&](const QVariant&) {
            run.row_times.append(now());
            note();
        });
        run.wall = now() - w0;
        note();
    });
    runner->start();
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return first; });
    }
    during(thread.load());
    runner->wait();
    delete runner;
    return run;
}

double threadCpu(pthread_t t) {
    clockid_t id;
    pthread_getcpuclockid(t, &id);
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double wait_s = argc > 1 ? std::atof(argv[1]) : 10.0;

    // 1. Waiting: one pixel, one cycle, then a long wait that is measured and stopped.
    {
        simtest::SimProcess sim(simtest::loopbackAddress(1));
        LifeMeasurement engine;
        double share = 0;
        runOnThread(engine, lifeSettings(sim.ptyPath(), {1}, 2, 3600, 30, 4.0), [&](pthread_t t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const double c0 = threadCpu(t), w0 = now();
            std::this_thread::sleep_for(std::chrono::duration<double>(wait_s));
            share = (threadCpu(t) - c0) / (now() - w0);
            engine.setStop();
        });
        std::printf("waiting cpu: %.5f %% of a core\n", 100 * share);
    }

    // 2. Ranging: two pixels whose currents differ some 35 times, back to back, under
    // "Autorange" (each cycle sets two ranges) and on a fixed range.
    {
        simtest::SimProcess sim(simtest::loopbackAddress(2), {"--pixel-scale", "2=0.01"});
        double per_cycle[2] = {0, 0};
        int commands[2] = {0, 0};
        for (int fixed = 0; fixed < 2; ++fixed) {
            LifeMeasurement engine;
            sim.clearLog();
            const Run r =
                runOnThread(engine, lifeSettings(sim.ptyPath(), {1, 2}, fixed ? 3 : 0, 20, 0, 3.5),
                            [](pthread_t) {});
            // From the first record to the last: the cycles only.
            per_cycle[fixed] =
                (r.row_times.last() - r.row_times.first()) / double(r.row_times.size() - 1);
            int between = 0;
            for (const auto& e : sim.log())
                between += e.time > r.row_times.first() && e.time < r.row_times.last();
            commands[fixed] = between / int(r.row_times.size() - 1);
        }
        std::printf("cycle of two pixels, autorange: %.1f ms\n", per_cycle[0] * 1e3);
        std::printf("cycle of two pixels, fixed range: %.1f ms\n", per_cycle[1] * 1e3);
        std::printf("per-pixel ranging per cycle: %.1f ms\n", (per_cycle[0] - per_cycle[1]) * 1e3);
        std::printf("per-pixel ranging commands per cycle: %d\n", commands[0] - commands[1]);
    }

    // 3. Reconnecting: the instrument goes away for 3 s after the oneshot of the fifth cycle.
    {
        QTemporaryDir dir;
        const QString link = dir.filePath("q410");
        const int after = 9 + 20 + 4 * 3 + 1;
        simtest::SimProcess sim(
            simtest::loopbackAddress(3),
            {"--link", link, "--outage-after", QString::number(after), "--outage-ms", "3000"});
        LifeMeasurement engine;
        engine.setReconnectWindow(60);
        const Run r = runOnThread(engine, lifeSettings(link, {1}, 2, 15, 0, 4.0), [](pthread_t) {});
        const auto log = sim.log();
        const double back = log.at(after - 1).time + 3.0;
        double next = 0;
        for (double t : r.row_times)
            if (t > back) {
                next = t;
                break;
            }
        std::printf("link back to next row: %.3f s\n", next - back);
    }
    return 0;
}
