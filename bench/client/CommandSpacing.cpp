// How far apart two commands must be for the simulated instrument to read them apart: setting
// commands sent back to back at a given minimum spacing, over the pseudo-terminal and TCP; the
// simulator's log (--log-bursts) shows which of them arrived in one read. Prints, per spacing,
// the share of neighbouring commands that merged, with the machine's load average. The last
// line is the main figure: merges at the default spacing.

#include "SimProcess.h"
#include "quorbane/Connection.h"
#include "quorbane/Device.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace {

QByteArray loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed() : QByteArray("?");
}

// Neighbouring commands that arrived in one read, out of n - 1 pairs; -1 when commands were
// lost.
int merges(simtest::SimProcess& sim, bool serial, double spacing, int n) {
    sim.clearLog();
    quorbane::Device dev(serial ? sim.ptyPath() : sim.address(), serial ? 0 : 8888);
    quorbane::LinkLimits limits;
    limits.command_spacing = spacing;
    dev.setLimits(limits);
    quorbane::CallOptions noWait;
    noWait.response = false;
    noWait.sleep_time = std::nullopt;
    noWait.pause_after = 0.0;
    for (int i = 0; i < n; ++i)
        dev.select("smu1", "set", "voltage").call({i}, noWait);
    if (!sim.waitForCommands(n, 10000))
        return -1;
    const auto log = sim.log();
    int merged = 0;
    for (qsizetype i = 1; i < log.size(); ++i)
        merged += log[i].burst == log[i - 1].burst ? 1 : 0;
    return merged;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    simtest::SimProcess sim(simtest::loopbackAddress(1), {"--log-bursts"});
    const int n = 200;
    const double defaultSpacing = quorbane::LinkLimits{}.command_spacing;
    int atDefault = 0;
    for (double spacing : {0.0, 0.001, 0.002, 0.005, 0.01, 0.02, defaultSpacing}) {
        for (bool serial : {true, false}) {
            const int m = merges(sim, serial, spacing, n);
            if (m < 0) {
                std::fprintf(stderr, "commands were lost\n");
                return 1;
            }
            if (spacing == defaultSpacing)
                atDefault += m;
            std::printf("merged command pairs, %s, spacing %.1f ms: %d of %d (load %s)\n",
                        serial ? "pty" : "tcp", spacing * 1e3, m, n - 1, loadAverage().constData());
        }
    }
    std::printf("merged command pairs at the default spacing of %.1f ms: %d count\n",
                defaultSpacing * 1e3, atDefault);
    return 0;
}
