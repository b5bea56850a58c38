// Plot update cost at the window size of the application (1440 x 960), offscreen.
//
//   plot_bench ivl     live I-V sweep of 2,101 points on one pixel: updatePlot and the replot
//                      that follows, per point; median over the last 100 points
//   plot_bench life8   lifetime plot, 8 pixels, both axes, 100,000 points per curve: one cycle
//                      appended and replotted; median
//   plot_bench life1   the same with 1 pixel and 1,000,000 points per curve
//   plot_bench         all three, each in a process of its own so that peak memory is its own
//
// Each lifetime run also prints its peak memory growth per stored point (Linux: VmHWM).
// The last line is the main figure: the slowest of the three medians against its aim.

#include "core/Measure.h"
#include "views/DoubleYPlot.h"
#include "views/IVLPlot.h"
#include "views/LifetimePlot.h"
#include "views/PlotDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace lucivolt;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Resident-set figures of this process in bytes (0 where /proc is not there).
qint64 procStatus(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QString text = QString::fromLatin1(f.readAll());
    const QRegularExpression re(QStringLiteral("%1:\\s+(\\d+) kB").arg(QLatin1String(key)));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() * 1024 : 0;
}

// Runs the event loop until the queued replot (and the paint it asks for) is done.
void settle() {
    QCoreApplication::processEvents();
}

double benchIvl() {
    IVLPlot plot;
    plot.resize(1440, 960);
    plot.show();
    settle();
    plot.resetPlot({1}, true);
    plot.addCurve(QStringLiteral("1"));
    settle();
    Series s;
    std::vector<double> times, cpu;
    const int points = 2101;
    QElapsedTimer timer;
    for (int i = 0; i < points; ++i) {
        const double v = -10.5 + i * 0.01;
        Point p;
        p[Quantity::Voltage] = v;
        p[Quantity::Current] = 1e-9 * std::exp(std::min(v, 3.0) / 0.1);
        p[Quantity::Luminance] = 5e4 * p[Quantity::Current];
        s.append(p);
        timer.start();
        const std::clock_t c0 = std::clock();
        plot.updatePlot(s);
        settle();
        cpu.push_back(1e3 * double(std::clock() - c0) / CLOCKS_PER_SEC);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double wall = median(std::vector<double>(times.end() - 100, times.end()));
    const double m = median(std::vector<double>(cpu.end() - 100, cpu.end()));
    std::printf("ivl: %d points, median of the last 100 updates + replots: %.3f ms CPU "
                "(%.3f ms wall)\n",
                points, m, wall);
    return m;
}

double benchLife(int pixels, int perCurve) {
    const qint64 before = procStatus("VmRSS");
    LifetimePlot plot;
    plot.resize(1440, 960);
    plot.show();
    settle();
    QList<int> list;
    for (int p = 1; p <= pixels; ++p)
        list.append(p);
    plot.resetPlot(list);
    auto record = [&](int cycle) {
        CycleRecord r;
        r.reserve(pixels);
        for (int p : list) {
            CyclePoint cp;
            cp.pixel = p;
            cp.time = cycle * 60.0;
            const double hours = cp.time / 3600.0;
            cp.point[Quantity::Current] = 0.004 + 1e-5 * p + 1e-6 * std::sin(cycle * 0.01);
            cp.point[Quantity::Luminance] = (900 + p) * std::exp(-hours / 5000.0);
            r.append(cp);
        }
        return r;
    };
    const int measured = 50;
    int cycle = 0;
    for (; cycle < perCurve - measured; ++cycle)
        plot.updatePlot(record(cycle));
    settle();
    std::vector<double> times, cpu;
    QElapsedTimer timer;
    for (; cycle < perCurve; ++cycle) {
        const CycleRecord r = record(cycle);
        timer.start();
        const std::clock_t c0 = std::clock();
        plot.updatePlot(r);
        settle();
        cpu.push_back(1e3 * double(std::clock() - c0) / CLOCKS_PER_SEC);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double m = median(cpu);
    const double wall = median(times);
    // A replot after the axes moved draws every point again (the range refits with headroom,
    // so this happens once per 10 % growth of the data's span).
    std::vector<double> full;
    for (int k = 0; k < 5; ++k) {
        const QCPRange r = plot.graph_life->xAxis->range();
        plot.graph_life->xAxis->setRange(r.lower, r.upper * 1.001);
        const std::clock_t c0 = std::clock();
        plot.graph_life->replot();
        settle();
        full.push_back(1e3 * double(std::clock() - c0) / CLOCKS_PER_SEC);
    }
    const qint64 peak = procStatus("VmHWM");
    const double stored = 2.0 * pixels * perCurve;
    std::printf("life%d: %d pixels x 2 curves x %d points, median append + replot: %.3f ms CPU "
                "(%.3f ms wall)\n",
                pixels, pixels, perCurve, m, wall);
    std::printf("life%d: full redraw after an axis change: %.3f ms CPU (median of 5)\n", pixels,
                median(full));
    if (peak > 0)
        std::printf("life%d: peak memory growth %.1f MB, %.1f bytes per stored point\n", pixels,
                    (peak - before) / 1e6, (peak - before) / stored);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setPlotDefaults(Qt::white, Qt::black);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (mode == QLatin1String("ivl")) {
        std::printf("ratio to the 5 ms aim: %.2f\n", benchIvl() / 5.0);
        return 0;
    }
    if (mode == QLatin1String("life8")) {
        std::printf("ratio to the 16 ms aim: %.2f\n", benchLife(8, 100000) / 16.0);
        return 0;
    }
    if (mode == QLatin1String("life1")) {
        std::printf("ratio to the 16 ms aim: %.2f\n", benchLife(1, 1000000) / 16.0);
        return 0;
    }
    double worst = 0;
    for (const char* m : {"ivl", "life8", "life1"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(m)});
        child.waitForFinished(-1);
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        std::fputs(out.toLocal8Bit().constData(), stdout);
        const QStringList lines = out.trimmed().split(QLatin1Char('\n'));
        worst = std::max(worst, lines.last().section(QLatin1Char(' '), -1).toDouble());
    }
    std::printf("worst ratio of median to aim (<= 1 meets every aim): %.2f\n", worst);
    return 0;
}
