// Time of one awaited command ("product id") against the simulated instrument, median of 200,
// over TCP and over the pseudo-terminal, divided by the floor that the protocol itself sets:
// the 1 ms pause before every command, plus the 0.07 s silence that ends a TCP reply.
// For orientation it also prints the serial exchange without the pause (the simulator's and
// the system's own share). The last line is the main figure: the larger of the two ratios.

#include "SimProcess.h"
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

Figure measure(quorbane::Device& device, int n, const quorbane::CallOptions& options = {}) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 5; ++i)
        device.select("product", "id").call({}, options);
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto start = Clock::now();
        const quorbane::Reply reply = device.select("product", "id").call({}, options);
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!reply.isText() || reply.text() != QLatin1String("Q-410")) {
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
    {
        quorbane::Device device(sim.ptyPath());
        serial = measure(device, n);
        quorbane::CallOptions noPause;
        noPause.sleep_time = std::nullopt;
        serialNoPause = measure(device, n, noPause);
    }
    const double tcpRatio = print("tcp", tcp, 0.071);
    const double serialRatio = print("serial", serial, 0.001);
    std::printf("%-22s median %8.3f ms  p90 %8.3f ms\n", "serial, without pause",
                serialNoPause.median * 1e3, serialNoPause.p90 * 1e3);
    std::printf("client latency ratio (worst of tcp, serial): %.4f\n",
                std::max(tcpRatio, serialRatio));
    return 0;
}
