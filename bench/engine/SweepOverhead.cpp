// Sweep overhead: one pixel, 51 points, autoranging and light on, against q410-sim over TCP
// and over its pseudo-terminal. Prints the run's wall time divided by the floor that the
// command log shows the protocol imposes: the 1 ms pause before every command, the 70 ms
// silence that ends every TCP read, the 0.05 s pause after every setting command and after
// each light sensor of the switch-off, the settle wait of every point.
// On the pseudo-terminal the reply gap (the silence that ends a serial reply, also waited out
// after a bracketed reply before the next command) is counted apart: the sweep runs once more
// with a gap of 1 ms, which an unpaced simulator allows, and the difference is what the gap
// costs. The ratio then divides the wall time by the floor plus that cost.

#include "BenchCommon.h"
#include "models/IVLMeasurement.h"
#include "quorbane/Connection.h"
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

Figure runOnce(const QString& simAddress, bool tcp, double gap = quorbane::LinkLimits{}.reply_gap) {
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
    quorbane::LinkLimits limits;
    limits.reply_gap = gap;
    engine.rules().setLinkLimits(limits);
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
    if (result.size() != 1 || result[0].series.size() != 51)
        std::fprintf(stderr, "unexpected result: %d pixels\n", int(result.size()));
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double worst = 0;
    int n = 1;
    Figure pty{};
    for (bool tcp : {false, true}) {
        const Figure f = runOnce(simtest::loopbackAddress(n++), tcp);
        const double ratio = f.wall / f.floor;
        if (tcp)
            worst = std::max(worst, ratio);
        else
            pty = f;
        std::printf("%-4s: %d commands, %d points, wall %.3f s, floor %.3f s, ratio %.4f\n",
                    tcp ? "tcp" : "pty", f.commands, f.points, f.wall, f.floor, ratio);
        const double withLinks = f.floor + f.links * f.linkCost;
        std::printf("      %d links at %.2f ms each: floor with link opening %.3f s, ratio %.4f\n",
                    f.links, f.linkCost * 1e3, withLinks, f.wall / withLinks);
    }
    // The reply gap's share on the pseudo-terminal.
    const Figure short_gap = runOnce(simtest::loopbackAddress(n++), false, 0.001);
    const double gapCost = std::max(0.0, pty.wall - short_gap.wall);
    const double ptyRatio = pty.wall / (pty.floor + gapCost);
    worst = std::max(worst, ptyRatio);
    std::printf("pty sweep wall time with a 1 ms gap: %.3f s\n", short_gap.wall);
    std::printf("pty reply gap cost per sweep point: %.1f ms\n", gapCost / pty.points * 1e3);
    std::printf("pty sweep wall time / (protocol floor + gap cost): %.4f\n", ptyRatio);
    std::printf("sweep wall time / protocol floor (worst of pty with the gap apart, tcp): %.4f\n",
                worst);
    return 0;
}
