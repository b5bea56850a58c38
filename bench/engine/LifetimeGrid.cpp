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
#include <thread>

using namespace lucivolt;

namespace {
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The platform's own cost of waking every 10 ms: a bare sleep loop, for comparison.
double bareWakeupShare(double seconds) {
    const double c0 = threadCpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - w0 < std::chrono::duration<double>(seconds))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return (threadCpuSeconds() - c0) / seconds;
}

struct Run {
    QList<double> times; // the records' cycle start times
    double cpu = 0;      // CPU time of the engine's thread
    double wall = 0;
};

// One lifetime run of pixel 1 on its own thread: a QThread, as on the application's thread
// pool (the serial port needs a Qt thread).
Run runLifetime(const QString& port, double duration_s, double interval_min) {
    SettingDict s = enginebench::baseSettings(port);
    s.set("SYSTEM", "led_i_range", 2);
    s.set("LIFETIME", "duration", duration_s / 3600);
    s.set("LIFETIME", "interval", interval_min);
    s.set("LIFETIME", "hold_v", 4.0);
    s.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{1}));
    s.set("DEVICE", "pixel_area", 0.1);
    s.set("DEVICE", "inverted", 0);
    LifeMeasurement engine;
    Run run;
    QThread* runner = QThread::create([&] {
        const double c0 = threadCpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        engine.measurement(s, {}, [&](const CycleRecord& c) { run.times.append(c.first().time); });
        run.cpu = threadCpuSeconds() - c0;
        run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    });
    runner->start();
    runner->wait();
    delete runner;
    return run;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 200;
    const double interval = 0.02 * 60;
    simtest::SimProcess sim(simtest::loopbackAddress(1));
    const Run main = runLifetime(sim.ptyPath(), (cycles - 1) * interval + interval / 2, 0.02);
    const QList<double>& times = main.times;
    const double cpu = main.cpu, wall = main.wall;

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
    // The cycles' own cost, from a run whose cycles follow one another without waiting; the
    // rest of the first run's CPU time is the waiting.
    sim.clearLog();
    const Run busy = runLifetime(sim.ptyPath(), 10.0, 0.0);
    const double cpuPerCycle = busy.cpu / busy.times.size();
    const double wallPerCycle = busy.wall / busy.times.size();
    const double waitCpu = cpu - cpuPerCycle * times.size();
    const double waitWall = wall - wallPerCycle * times.size();
    std::printf("back-to-back cycles: %.3f ms CPU and %.3f ms wall per cycle (%d cycles)\n",
                cpuPerCycle * 1e3, wallPerCycle * 1e3, int(busy.times.size()));
    std::printf("while waiting: %.3f s CPU over %.1f s: %.3f %% of a core\n", waitCpu, waitWall,
                100 * waitCpu / waitWall);
    std::printf("for comparison, a bare 10 ms sleep loop: %.3f %% of a core\n",
                100 * bareWakeupShare(5.0));
    std::printf("lifetime grid: largest deviation %.3f ms\n",
                std::max(worstRecord, worstLog) * 1e3);
    return 0;
}
