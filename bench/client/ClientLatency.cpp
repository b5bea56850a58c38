// Time of one awaited command ("product id") against the simulated instrument, median of 200,
// over TCP and over the pseudo-terminal, divided by the floor that the protocol itself sets:
// the 1 ms pause before every command, plus the 0.07 s silence that ends a TCP reply, plus on
// serial the reply gap (the silence that ends a serial reply).
// Then, per reply shape, the cost of an awaited command above its line time, on the
// pseudo-terminal with replies at 9600 baud and on TCP, with and without line ends: a reply
// ends by its learned line end, by its shape, or after the silence.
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

QByteArray loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed() : QByteArray("?");
}

QList<quorbane::Item> itemsOf(const QStringList& words) {
    QList<quorbane::Item> items;
    for (const QString& w : words)
        items.append(quorbane::Item(w));
    return items;
}

struct Figure {
    double median;
    double p90;
};

Figure measure(quorbane::Device& device, int n, const quorbane::CallOptions& options = {},
               const QStringList& words = {"product", "id"},
               const quorbane::Reply& expected = quorbane::Reply(QStringLiteral("Q-410"))) {
    using Clock = std::chrono::steady_clock;
    const QList<quorbane::Item> items = itemsOf(words);
    for (int i = 0; i < 5; ++i)
        device.call(items, options);
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const auto start = Clock::now();
        const quorbane::Reply reply = device.call(items, options);
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (reply.isText() != expected.isText() ||
            (words.first() != "smu1" && words.first() != "smartio" && reply != expected)) {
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

    // Cost above the line time, per reply shape: what an awaited command takes beyond the time
    // its reply's bytes need on the line (the simulator paces only the replies), with and
    // without line ends, on the pseudo-terminal at 9600 baud and on unpaced TCP. The first
    // reply on a link, which learns the line end, is left out (measure() warms up first).
    struct Shape {
        const char* name;
        QStringList words;
    };
    const Shape shapes[] = {
        {"matrix (smu1 oneshot)", {"smu1", "oneshot", "1.0"}},
        {"flag (smu1 get error)", {"smu1", "get", "error"}},
        {"number (smartio get lux)", {"smartio", "get", "lux", "1"}},
        {"short text (product id)", {"product", "id"}},
        {"word (serial)", {"serial"}},
        {"lines (smartio get rbid)", {"smartio", "get", "rbid"}},
    };
    int slot = 2;
    for (const char* lineEnd : {"none", "lf"}) {
        for (bool serialLink : {true, false}) {
            QStringList args{"--line-end", lineEnd};
            if (serialLink)
                args << "--baud"
                     << "9600"
                     << "--no-tcp";
            simtest::SimProcess paced(simtest::loopbackAddress(slot++), args);
            quorbane::Device device(serialLink ? paced.ptyPath() : paced.address(),
                                    serialLink ? 0 : 8888);
            quorbane::CallOptions raw;
            raw.format = QString();
            for (const Shape& shape : shapes) {
                const quorbane::Reply reply = device.call(itemsOf(shape.words), raw);
                const double byte = serialLink ? 10.0 / 9600 : 0.0;
                const double lineTime = reply.isText() ? reply.text().toUtf8().size() * byte : 0;
                const Figure f = measure(device, n / 4, raw, shape.words, reply);
                std::printf("awaited command above line time, %s, line end %s, %s: %.2f ms "
                            "(load %s)\n",
                            serialLink ? "pty 9600 baud" : "tcp", lineEnd, shape.name,
                            (f.median - lineTime) * 1e3, loadAverage().constData());
            }
        }
    }
    std::printf("serial reply gap: %.1f ms\n", gap * 1e3);
    std::printf("client latency ratio (worst of tcp, serial): %.4f\n",
                std::max(tcpRatio, serialRatio));
    return 0;
}
