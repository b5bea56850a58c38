// Time of one awaited command ("product id") against the simulated instrument, median of 200,
// over TCP and over the pseudo-terminal, divided by the floor that the protocol itself sets:
// the 1 ms pause before every command, plus the 0.07 s silence that ends a TCP reply, plus on
// serial the reply gap (the silence that ends a serial reply).
// Serial figures: the cost of an awaited command above its line time, unpaced and with the
// simulator sending its replies at 9600 baud: for "product id" (a reply that ends by the gap)
// and "smartio get rbid" (a bracketed reply, which ends at its closing bracket; the gap then
// falls on the next command, which waits out the reply's trailing bytes).
// For orientation it also prints the serial exchange without the pause. The last line is the
// main figure: the larger of the two ratios.

#include "SimProcess.h"
#include "quorbane/Connection.h"
#include "quorbane/Device.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

struct Figure {
    double median;
    double p90;
};

Figure measure(quorbane::Device& device, int n, const quorbane::CallOptions& options = {},
               const QStringList& words = {"product", "id"},
               const quorbane::Reply& expected = quorbane::Reply(QStringLiteral("Q-410"))) {
    using Clock = std::chrono::steady_clock;
    QList<quorbane::Item> items;
    for (const QString& w : words)
        items.append(quorbane::Item(w));
    for (int i = 0; i < 5; ++i)
        device.call(items, options);
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto start = Clock::now();
        const quorbane::Reply reply = device.call(items, options);
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (reply != expected) {
            std::fprintf(stderr, "unexpected reply\n");
            std::exit(1);
        }
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[static_cast<std::size_t>(q * (n - 1))]; };
    return {at(0.5), at(0.9)};
}

double print(const char* name, const Figure& f, double floor) {
    std::printf("%-22s median %8.3f ms  p90 %8.3f ms  floor %7.3f ms  ratio %.4f\n", name,
                f.median * 1e3, f.p90 * 1e3, floor * 1e3, f.median / floor);
    return f.median / floor;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = 200;
    simtest::SimProcess sim(simtest::loopbackAddress(1));

    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("load average: %s", loadavg.readLine().constData());
    std::printf("one awaited command, median of %d\n", n);

    Figure tcp{}, serial{}, serialNoPause{};
    {
        quorbane::Device device(sim.address(), 8888);
        tcp = measure(device, n);
    }
    const double gap = quorbane::LinkLimits{}.reply_gap;
    {
        quorbane::Device device(sim.ptyPath());
        serial = measure(device, n);
        quorbane::CallOptions noPause;
        noPause.sleep_time = std::nullopt;
        serialNoPause = measure(device, n, noPause);
    }
    const double tcpRatio = print("tcp", tcp, 0.071);
    const double serialRatio = print("serial", serial, 0.001 + gap);
    std::printf("%-22s median %8.3f ms  p90 %8.3f ms\n", "serial, without pause",
                serialNoPause.median * 1e3, serialNoPause.p90 * 1e3);

    // Cost above the line time: what an awaited command takes beyond the time its reply's bytes
    // need on the line (the simulator paces only the replies).
    const quorbane::Reply rbid(QVector<double>{70.0});
    const auto serialCost = [&](const char* name, const QStringList& args, int baud, int slot) {
        simtest::SimProcess paced(simtest::loopbackAddress(slot), QStringList{"--no-tcp"} + args);
        quorbane::Device device(paced.ptyPath());
        const Figure product = measure(device, n / 2);
        const Figure bracket = measure(device, n / 2, {}, {"smartio", "get", "rbid"}, rbid);
        const double byte = baud > 0 ? 10.0 / baud : 0.0;
        std::printf("serial awaited command above line time, %s, gap-ended reply: %.2f ms\n", name,
                    (product.median - 5 * byte) * 1e3);
        std::printf("serial awaited command above line time, %s, bracketed reply: %.2f ms\n", name,
                    (bracket.median - 4 * byte) * 1e3);
    };
    serialCost("unpaced", {}, 0, 2);
    serialCost("9600 baud", {"--baud", "9600"}, 9600, 3);
    std::printf("serial reply gap: %.1f ms\n", gap * 1e3);
    std::printf("client latency ratio (worst of tcp, serial): %.4f\n",
                std::max(tcpRatio, serialRatio));
    return 0;
}
