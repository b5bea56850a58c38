// Plot costs at the window size of the application (1440 x 960), offscreen. All times are CPU
// time of the process (the event loop runs the replot and the paint).
//
//   plot_bench ivl     live I-V sweep of 2,101 points on one pixel, each point appended as the
//                      engine sends it: append and the frame that follows, per point
//   plot_bench life8   lifetime plot, 8 pixels, both axes, 100,000 points per curve
//   plot_bench life1   the same with 1 pixel and 1,000,000 noisy points per curve
//   plot_bench week    1 pixel and 10^8 points per curve (a week at an interval of 0): memory
//                      stays bounded, frames stay within their aims
//   plot_bench         all four, each in a process of its own so that memory is its own
//
// Each lifetime scene prints the median cost of appending one cycle and drawing it, the cost of
// a full redraw after an axis change, and the memory the stored points take (resident memory
// growth over the points stored; a stored point is one point of one curve, the figure that
// earlier runs printed, and each pixel's point keeps the time and all six quantities). The last
// line is the main figure: the worst ratio of a figure to its aim.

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
#include <random>
#include <vector>

using namespace lucivolt;

namespace {

constexpr double kFrameAim = 16.0; // ms, full redraw
constexpr double kAppendAim = 2.0; // ms, append and replot
constexpr double kBytesAim = 40.0; // per stored point
constexpr double kMemoryAim = 300; // MB resident after 10^8 points

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / v.size();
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

double cpuMs() {
    return 1e3 * double(std::clock()) / CLOCKS_PER_SEC;
}

// Runs the event loop until the queued frame (and the paint it asks for) is done.
void settle() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The worst ratio of a figure to its aim; printed last.
double g_worst = 0;
void against(double figure, double aim) {
    g_worst = std::max(g_worst, figure / aim);
}

// A replot after the bottom axis moved: every curve drawn again. Median of five.
double fullRedraw(DoubleYPlot* plot) {
    std::vector<double> full;
    const int reps =
        qEnvironmentVariableIsSet("REDRAWS") ? qEnvironmentVariableIntValue("REDRAWS") : 5;
    for (int k = 0; k < reps; ++k) {
        const QCPRange r = plot->xAxis->range();
        plot->xAxis->setRange(r.lower, r.upper + r.size() * 0.001);
        const double c0 = cpuMs();
        plot->replot();
        settle();
        full.push_back(cpuMs() - c0);
    }
    return median(full);
}

void benchIvl() {
    IVLPlot plot;
    plot.resize(1440, 960);
    plot.show();
    settle();
    plot.resetPlot({1}, true);
    plot.enableUI(false); // as during a run
    plot.addCurve(QStringLiteral("1"));
    settle();
    std::vector<double> wall, cpu;
    const int points = 2101;
    QElapsedTimer timer;
    for (int i = 0; i < points; ++i) {
        const double v = -10.5 + i * 0.01;
        Point p;
        p[Quantity::Voltage] = v;
        p[Quantity::Current] = 1e-9 * std::exp(std::min(v, 3.0) / 0.1);
        p[Quantity::Luminance] = 5e4 * p[Quantity::Current];
        timer.start();
        const double c0 = cpuMs();
        plot.addPoint(p);
        settle();
        cpu.push_back(cpuMs() - c0);
        wall.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double last = median(std::vector<double>(cpu.end() - 100, cpu.end()));
    std::printf("ivl: %d points, append + replot, median of the last 100 points: %.3f ms CPU "
                "(mean over the sweep %.3f ms CPU, median wall %.3f ms)\n",
                points, last, mean(cpu), median(std::vector<double>(wall.end() - 100, wall.end())));
    const double full = fullRedraw(plot.graph_iv);
    std::printf("ivl: full redraw after an axis change: %.3f ms\n", full);
    against(last, kAppendAim);
    against(full, kFrameAim);
}

struct LifeScene {
    const char* name;
    int pixels;
    qint64 perCurve;
    double noise; // relative spread of the current
};

void benchLife(const LifeScene& scene) {
    LifetimePlot plot;
    plot.resize(1440, 960);
    plot.show();
    settle();
    QList<int> list;
    for (int p = 1; p <= scene.pixels; ++p)
        list.append(p);
    plot.resetPlot(list);
    settle();
    // The window and its drawing buffers exist by now: what grows from here is the points.
    const qint64 before = procStatus("VmRSS");
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0.0, 1.0);
    CycleRecord record(scene.pixels);
    auto fill = [&](qint64 cycle) {
        for (int k = 0; k < scene.pixels; ++k) {
            CyclePoint& cp = record[k];
            const int p = k + 1;
            cp.pixel = p;
            cp.time = cycle * 60.0;
            const double hours = cp.time / 3600.0;
            cp.point[Quantity::Current] = (0.004 + 1e-5 * p + 1e-6 * std::sin(cycle * 0.01)) *
                                          (1 + scene.noise * gauss(random));
            cp.point[Quantity::Luminance] = (900 + p) * std::exp(-hours / 5000.0);
        }
    };
    const int measured = 50;
    const qint64 total = scene.perCurve;
    const double f0 = cpuMs();
    qint64 cycle = 0;
    for (; cycle < total - measured; ++cycle) {
        fill(cycle);
        plot.updatePlot(record);
    }
    settle();
    const double fillMs = cpuMs() - f0;
    const qint64 grown = procStatus("VmRSS") - before;

    std::vector<double> wall, cpu;
    QElapsedTimer timer;
    for (; cycle < total; ++cycle) {
        fill(cycle);
        timer.start();
        const double c0 = cpuMs();
        plot.updatePlot(record);
        settle();
        cpu.push_back(cpuMs() - c0);
        wall.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double append = median(cpu);
    const double full = fullRedraw(plot.graph_life);
    std::printf("%s: %d pixels x 2 curves x %lld points, append + replot: %.3f ms CPU "
                "(median of %d; wall %.3f ms; filling took %.1f s CPU)\n",
                scene.name, scene.pixels, static_cast<long long>(total), append, measured,
                median(wall), fillMs / 1e3);
    std::printf("%s: full redraw after an axis change: %.3f ms\n", scene.name, full);
    against(append, kAppendAim);
    against(full, kFrameAim);
    if (grown <= 0)
        return;
    const double curvePoints = 2.0 * scene.pixels * total;
    if (scene.perCurve >= 100'000'000) {
        const double resident = procStatus("VmRSS") / 1e6;
        std::printf("%s: resident memory after 10^8 points on one pixel: %.1f MB\n", scene.name,
                    resident);
        against(resident, kMemoryAim);
    } else {
        const double bytes = grown / curvePoints;
        std::printf("%s: bytes per stored point: %.1f B (%.1f B per pixel point with the time "
                    "and six quantities; growth %.1f MB)\n",
                    scene.name, bytes, 2 * bytes, grown / 1e6);
        against(bytes, kBytesAim);
    }
}

const LifeScene kScenes[] = {
    {"life8", 8, 100'000, 0.0},
    {"life1", 1, 1'000'000, 0.02},
    {"week", 1, 100'000'000, 0.02},
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setPlotDefaults(Qt::white, Qt::black);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (mode == QLatin1String("ivl")) {
        benchIvl();
        std::printf("worst ratio to an aim: %.2f\n", g_worst);
        return 0;
    }
    for (const LifeScene& scene : kScenes)
        if (mode == QLatin1String(scene.name)) {
            benchLife(scene);
            std::printf("worst ratio to an aim: %.2f\n", g_worst);
            return 0;
        }
    if (!mode.isEmpty()) {
        std::fprintf(stderr, "usage: plot_bench [ivl|life8|life1|week]\n");
        return 2;
    }
    double worst = 0;
    for (const char* m : {"ivl", "life8", "life1", "week"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(m)});
        child.waitForFinished(-1);
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        QStringList lines = out.trimmed().split(QLatin1Char('\n'));
        const QString last = lines.isEmpty() ? QString() : lines.takeLast();
        for (const QString& line : lines)
            std::printf("%s\n", qPrintable(line));
        worst = std::max(worst, last.section(QLatin1Char(' '), -1).toDouble());
    }
    std::printf("worst ratio of a figure to its aim (<= 1 meets every aim): %.2f\n", worst);
    return 0;
}
