// Constant current against q410-sim over its pseudo-terminal: one pixel held at 5 mA while it
// ages fast, so that the voltage it needs keeps rising.
//
// The simulator ages the pixel `time scale` times faster than the run's own clock: a run of
// `seconds` (default 120 s) with time scale 15 ages the pixel as 30 minutes would (at 90 % of
// its light per ampere lost per hour of on-time, the voltage it needs rises by about 0.27 V).
// Prints, over all rows, the median and 99th percentile of |I - I_target| / I_target, the
// regulation readings (correction readings, rows not counted) per hour of run, and the time
// from the start of a run to its first row, with a hold current and with "Start Luminance".
// A run that fails prints no figure and exits non-zero.
//
// Usage: bench_engine_constant_current [seconds] [interval_min] [time_scale]

#include "BenchCommon.h"
#include "models/LifeMeasurement.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace lucivolt;

namespace {

struct Run {
    bool complete = false;
    QList<double> errors; // |I - I_target| / I_target of every row
    double first_row_s = -1;
    double wall_s = 0;
    qint64 readings = 0;
    double hold_i = 0;
    QStringList messages;
};

Run runConstantCurrent(const QString& port, double seconds, double interval_min, double hold_ma,
                       double start_luminance) {
    SettingDict s = enginebench::baseSettings(port);
    s.set("SYSTEM", "lux_range", 1);
    s.set("LIFETIME", "duration", seconds / 3600);
    s.set("LIFETIME", "interval", interval_min);
    s.set("LIFETIME", "hold_v", 4.0);
    s.set("LIFETIME", "drive", 1);
    s.set("LIFETIME", "hold_i", hold_ma);
    s.set("LIFETIME", "start_luminance", start_luminance);
    s.set("LIFETIME", "v_limit", 8.0);
    s.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{1}));
    s.set("DEVICE", "pixel_area", 0.1);
    s.set("DEVICE", "inverted", 0);
    LifeMeasurement engine;
    Run run;
    QList<double> currents;
    QThread* runner = QThread::create([&] {
        const auto w0 = std::chrono::steady_clock::now();
        const auto since = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        };
        try {
            run.complete = engine.measurement(
                s, [&](const QString& m) { run.messages.append(m); },
                [&](const CycleRecord& c) {
                    if (run.first_row_s < 0)
                        run.first_row_s = since();
                    currents.append(c.first().point[Quantity::Current]);
                });
        } catch (const std::exception&) {
            run.complete = false;
        }
        run.wall_s = since();
    });
    runner->start();
    runner->wait();
    delete runner;
    run.readings = engine.regulationReadings();
    run.hold_i = engine.holdCurrent();
    for (double i : currents)
        run.errors.append(std::abs(i - run.hold_i) / run.hold_i);
    return run;
}

double percentile(QList<double> v, double p) {
    std::sort(v.begin(), v.end());
    const double at = p * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<qsizetype>(std::floor(at));
    const auto hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (at - static_cast<double>(lo)) * (v[hi] - v[lo]);
}

bool failed(const Run& run, const char* what) {
    if (run.complete && !run.errors.isEmpty())
        return false;
    std::fprintf(stderr, "%s run failed: %s\n", what, qPrintable(run.messages.join("; ")));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 120.0;
    const double interval_min = argc > 2 ? std::atof(argv[2]) : 0.0;
    const QString scale = argc > 3 ? QString::fromLatin1(argv[3]) : QStringLiteral("15");

    simtest::SimProcess aging(simtest::loopbackAddress(2),
                              {"--aging", "0.9", "--time-scale", scale});
    const Run held = runConstantCurrent(aging.ptyPath(), seconds, interval_min, 5.0, 0.0);
    if (failed(held, "hold current"))
        return 1;
    simtest::SimProcess fresh(simtest::loopbackAddress(3));
    const Run lit = runConstantCurrent(fresh.ptyPath(), 3.0, 0.0, 0.0, 1000.0);
    if (failed(lit, "start luminance"))
        return 1;

    std::printf("cc_rows: %lld rows\n", static_cast<long long>(held.errors.size()));
    std::printf("cc_run_length: %.0f s (aging x%s, %.1f simulated min)\n", held.wall_s,
                qPrintable(scale), held.wall_s * scale.toDouble() / 60.0);
    std::printf("cc_interval: %g min\n", interval_min);
    std::printf("cc_first_row_hold_current: %.3f s\n", held.first_row_s);
    std::printf("cc_first_row_start_luminance: %.3f s\n", lit.first_row_s);
    std::printf("cc_regulation_readings_per_hour: %.0f /h\n",
                static_cast<double>(held.readings) / (held.wall_s / 3600.0));
    std::printf("cc_current_error_median: %.4f %%\n", 100 * percentile(held.errors, 0.5));
    std::printf("cc_current_error_p99: %.4f %%\n", 100 * percentile(held.errors, 0.99));
    return 0;
}
