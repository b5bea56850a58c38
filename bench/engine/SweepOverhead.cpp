// Sweep overhead: one pixel, 51 points, autoranging and light on, against q410-sim over TCP
// and over its pseudo-terminal, with replies that end in a line end and without. Prints the
// run's wall time divided by the protocol floor without silences, which the command log
// shows: the 1 ms pause before every command, the 0.05 s pause after every setting command
// and after each light sensor of the switch-off, and the settle wait of every point (the
// simulator answers at once and unpaced, so its answering and byte times are nil). One line
// per combination, then the worst of them; also the time that a 12-pixel, 101-point sweep
// takes, modelled from the run (pixels x points x the run's time per point), and the machine's
// load average with each figure. BENCH_FULL=1 also runs that sweep for real over the
// pseudo-terminal with line ends.

#include "BenchCommon.h"
#include "models/IVLMeasurement.h"
#include "quorbane/Connection.h"
#include "quorbane/Device.h"

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>

using namespace lucivolt;

namespace {

constexpr double kSettle = 0.01;

struct Figure {
    double wall = 0, floor = 0;
    int commands = 0, points = 0, links = 0;
    double linkCost = 0; // mean time to open and close one link
};

QByteArray loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed() : QByteArray("?");
}

// The mean time to open and close a link, which every step of a run pays once: the floor
// above does not include it.
double linkCost(const QString& address, int port) {
    constexpr int n = 20;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        quorbane::Device dev(address, port);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
}

Figure runOnce(const QString& simAddress, bool tcp, const QString& lineEnd, int pixels = 1,
               double endV = 5.0) {
    simtest::SimProcess sim(simAddress, {"--line-end", lineEnd});
    SettingDict s = enginebench::baseSettings(tcp ? sim.address() : sim.ptyPath());
    s.set("IVL", "meas_light", 1);
    s.set("IVL", "start_v", 0.0);
    s.set("IVL", "end_v", endV);
    s.set("IVL", "inc_v", 0.1);
    s.set("IVL", "settle_time", kSettle);
    s.set("IVL", "hysteresis", 0);
    QList<int> pixelList;
    for (int p = 1; p <= pixels; ++p)
        pixelList.append(p);
    s.set("DEVICE", "pixel_list", QVariant::fromValue(pixelList));
    s.set("DEVICE", "pixel_area", 0.1);
    s.set("DEVICE", "inverted", 0);

    IVLMeasurement engine;
    const auto t0 = std::chrono::steady_clock::now();
    const IvlResult result = engine.measurement(s, {}, {}, {});
    const auto t1 = std::chrono::steady_clock::now();

    if (qEnvironmentVariableIsSet("BENCH_DUMP_LOG"))
        for (const auto& e : sim.log())
            std::printf("%.6f\t%s\n", e.time, qPrintable(e.command));
    Figure f;
    f.wall = std::chrono::duration<double>(t1 - t0).count();
    for (const auto& e : sim.log()) {
        ++f.commands;
        f.floor += 0.001;
        if (enginebench::isSettingCommand(e.command))
            f.floor += 0.05;
        // The switch-off pauses after disabling each light sensor.
        if (e.command.startsWith("smartio set luxenable") && e.command.endsWith(" 0"))
            f.floor += 0.05;
        if (e.command.startsWith("smartio get lux"))
            ++f.points; // one settle wait per recorded point with light
        if (e.command == "smu1 get error")
            ++f.links; // each range step has its own link, and so has the reading after it
    }
    // Set-up, the search's first link, two per range step (search or point) and the
    // switch-off: links = 2 x range steps + 1 in all.
    f.links = 2 * f.links + 1;
    f.linkCost = tcp ? linkCost(sim.address(), 8888) : linkCost(sim.ptyPath(), 0);
    f.floor += f.points * kSettle;
    if (result.size() != pixels) {
        std::fprintf(stderr, "unexpected result: %d pixels\n", int(result.size()));
        std::exit(1);
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double worst = 0;
    int n = 1;
    for (const char* lineEnd : {"none", "lf"}) {
        for (bool tcp : {false, true}) {
            const Figure f = runOnce(simtest::loopbackAddress(n++), tcp, lineEnd);
            const double ratio = f.wall / f.floor;
            worst = std::max(worst, ratio);
            const char* link = tcp ? "tcp" : "pty";
            std::printf("sweep %s, line end %s: %d commands, %d points, wall %.3f s, floor %.3f s "
                        "(load %s)\n",
                        link, lineEnd, f.commands, f.points, f.wall, f.floor,
                        loadAverage().constData());
            std::printf("sweep wall time / protocol floor, %s, line end %s: %.4f ratio\n", link,
                        lineEnd, ratio);
            const double withLinks = f.floor + f.links * f.linkCost;
            std::printf("sweep wall time / floor with %d link openings at %.2f ms, %s, line end "
                        "%s: %.4f ratio\n",
                        f.links, f.linkCost * 1e3, link, lineEnd, f.wall / withLinks);
            std::printf("12-pixel 101-point sweep, modelled, %s, line end %s: %.1f s\n", link,
                        lineEnd, f.wall / f.points * 101 * 12);
        }
    }
    if (qEnvironmentVariableIsSet("BENCH_FULL")) {
        const Figure f = runOnce(simtest::loopbackAddress(n++), false, "lf", 12, 10.0);
        std::printf("12-pixel 101-point sweep, run, pty, line end lf: %.1f s (%d points, "
                    "load %s)\n",
                    f.wall, f.points, loadAverage().constData());
    }
    std::printf("sweep wall time / protocol floor, worst of pty and tcp, line end none and lf: "
                "%.4f ratio\n",
                worst);
    return 0;
}
