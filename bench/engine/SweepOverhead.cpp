// Sweep overhead: one pixel, 51 points, autoranging and light on, against q410-sim over TCP
// and over its pseudo-terminal. Prints the run's wall time divided by the floor that the
// command log shows the protocol imposes: the 1 ms pause before every command, the 70 ms
// silence that ends every TCP read, the 0.05 s pause after every setting command, the settle
// wait of every point.

#include "BenchCommon.h"
#include "models/IVLMeasurement.h"
#include "quorbane/Device.h"

#include <QCoreApplication>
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

// The mean time to open and close a link, which every step of a run pays once: the floor
// above does not include it.
double linkCost(const QString& address, int port) {
    constexpr int n = 20;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        quorbane::Device dev(address, port);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
}

Figure runOnce(const QString& simAddress, bool tcp) {
    simtest::SimProcess sim(simAddress);
    SettingDict s = enginebench::baseSettings(tcp ? sim.address() : sim.ptyPath());
    s.set("IVL", "meas_light", 1);
    s.set("IVL", "start_v", 0.0);
    s.set("IVL", "end_v", 5.0);
    s.set("IVL", "inc_v", 0.1);
    s.set("IVL", "settle_time", kSettle);
    s.set("IVL", "hysteresis", 0);
    s.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{1}));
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
        if (tcp)
            f.floor += 0.07;
        if (enginebench::isSettingCommand(e.command))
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
    if (result.size() != 1 || result[0].series.size() != 51)
        std::fprintf(stderr, "unexpected result: %d pixels\n", int(result.size()));
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double worst = 0;
    int n = 1;
    for (bool tcp : {false, true}) {
        const Figure f = runOnce(simtest::loopbackAddress(n++), tcp);
        const double ratio = f.wall / f.floor;
        worst = std::max(worst, ratio);
        std::printf("%-4s: %d commands, %d points, wall %.3f s, floor %.3f s, ratio %.4f\n",
                    tcp ? "tcp" : "pty", f.commands, f.points, f.wall, f.floor, ratio);
        const double withLinks = f.floor + f.links * f.linkCost;
        std::printf("      %d links at %.2f ms each: floor with link opening %.3f s, ratio %.4f\n",
                    f.links, f.linkCost * 1e3, withLinks, f.wall / withLinks);
    }
    std::printf("sweep wall time / protocol floor (worst of pty, tcp): %.4f\n", worst);
    return 0;
}
