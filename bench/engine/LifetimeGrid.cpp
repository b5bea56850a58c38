// Lifetime grid: one pixel, interval 0.02 min, 200 cycles, against q410-sim over its
// pseudo-terminal. Prints the largest difference between a cycle's start and its grid time
// (from the engine's records and from the simulator's command log), the drift from the first
// cycle to the last, and the CPU time of the engine's thread as a share of one core.

#include "BenchCommon.h"
#include "models/LifeMeasurement.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

using namespace lucivolt;

namespace {
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 200;
    const double interval = 0.02 * 60;
    simtest::SimProcess sim(simtest::loopbackAddress(1));
    SettingDict s = enginebench::baseSettings(sim.ptyPath());
    s.set("SYSTEM", "led_i_range", 2);
    s.set("LIFETIME", "duration", ((cycles - 1) * interval + interval / 2) / 3600);
    s.set("LIFETIME", "interval", 0.02);
    s.set("LIFETIME", "hold_v", 4.0);
    s.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{1}));
    s.set("DEVICE", "pixel_area", 0.1);
    s.set("DEVICE", "inverted", 0);

    LifeMeasurement engine;
    QList<double> times;
    double cpu = 0, wall = 0;
    // The engine runs on a QThread, as on the application's thread pool (the serial port
    // needs a Qt thread).
    QThread* runner = QThread::create([&] {
        const double c0 = threadCpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        engine.measurement(
            s, {}, [&](const QVariant& v) { times.append(v.value<CycleRecord>().first().time); });
        cpu = threadCpuSeconds() - c0;
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    });
    runner->start();
    runner->wait();
    delete runner;

    double worstRecord = 0;
    for (int k = 0; k < times.size(); ++k)
        worstRecord = std::max(worstRecord, std::fabs(times[k] - k * interval));
    const double recordDrift = (times.last() - (times.size() - 1) * interval) - times.first();

    // From the log: every cycle begins with "smu1 oneshot"; compare with the first cycle's.
    QList<double> starts;
    for (const auto& e : sim.log())
        if (e.command.startsWith("smu1 oneshot"))
            starts.append(e.time);
    double worstLog = 0;
    for (int k = 0; k < starts.size(); ++k)
        worstLog = std::max(worstLog, std::fabs(starts[k] - starts.first() - k * interval));
    const double logDrift = starts.last() - starts.first() - (starts.size() - 1) * interval;

    std::printf("cycles %d (records %d), interval %.3f s\n", int(starts.size()), int(times.size()),
                interval);
    std::printf("records: largest |start - grid| %.3f ms, drift first to last %.3f ms\n",
                worstRecord * 1e3, recordDrift * 1e3);
    std::printf("command log: largest |start - grid| %.3f ms, drift first to last %.3f ms\n",
                worstLog * 1e3, logDrift * 1e3);
    std::printf("engine thread CPU %.3f s over %.1f s wall (cycles included): %.3f %% of a core\n",
                cpu, wall, 100 * cpu / wall);
    std::printf("lifetime grid: largest deviation %.3f ms\n",
                std::max(worstRecord, worstLog) * 1e3);
    return 0;
}
