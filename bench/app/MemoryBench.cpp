// Resident memory of the application's lifetime tab after a run that plotted 100,000 points
// per curve on 8 pixels. The cycles are fed to the tab as the lifetime presenter does (the
// view's plotData once per cycle), offscreen at 1440 x 960 with the event loop running between
// cycles so that the plot redraws as it would during a run. Prints the resident set before and
// after, and last the resident memory after the run.
#include "gui/LucivoltApplication.h"
#include "gui/MainWindow.h"
#include "presenters/LifePresenter.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Resident set size in MiB (Linux /proc).
double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("LOCALAPPDATA", home.filePath(QStringLiteral("appdata")).toLocal8Bit());
    lucivolt::LucivoltApplication app(argc, argv);
    const double atStart = residentMiB();

    lucivolt::MainWindow::Options options;
    options.checkForUpdates = false;
    options.searchDevices = false;
    lucivolt::MainWindow window(options);
    window.showNormal();
    window.resize(1440, 960);
    window.getMainView()->setCurrentIndex(1);
    lucivolt::LifetimeView* view = window.getMainView()->lifetime_view;
    QCoreApplication::processEvents();
    const double withWindow = residentMiB();

    constexpr int kPixels = 8;
    constexpr int kCycles = 100000;
    QList<int> pixels;
    for (int p = 1; p <= kPixels; ++p)
        pixels.append(p);
    view->resetPlot(pixels);
    QElapsedTimer timer;
    timer.start();
    for (int c = 0; c < kCycles; ++c) {
        lucivolt::CycleRecord cycle;
        for (int p : pixels) {
            lucivolt::Point point;
            point[lucivolt::Quantity::Voltage] = 3.0;
            point[lucivolt::Quantity::Current] = 1e-3 * p * (1.0 - 1e-6 * c);
            point[lucivolt::Quantity::Luminance] = 100.0 * p * (1.0 - 2e-6 * c);
            point[lucivolt::Quantity::Illuminance] = 5.0 * p;
            point[lucivolt::Quantity::WhiteCount] = 1000 + c % 7;
            point[lucivolt::Quantity::CurrentEfficiency] = 10.0;
            point[lucivolt::Quantity::PowerEfficiency] = 3.0;
            cycle.append({p, 60.0 * c, point});
        }
        view->plotData(cycle);
        if (c % 100 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const double feedSeconds = timer.nsecsElapsed() / 1e9;
    const double afterRun = residentMiB();

    std::printf("resident at start: %.1f MiB\n", atStart);
    std::printf("resident with the main window shown: %.1f MiB\n", withWindow);
    std::printf("feeding %d cycles x %d pixels: %.2f s (%.1f us per cycle)\n", kCycles, kPixels,
                feedSeconds, feedSeconds * 1e6 / kCycles);
    std::printf("growth over the run: %.1f MiB (%.0f bytes per plotted point and curve)\n",
                afterRun - withWindow,
                (afterRun - withWindow) * 1048576.0 / (2.0 * kPixels * kCycles));
    std::printf("resident memory after 100000 points per curve on 8 pixels: %.1f MiB\n", afterRun);
    return 0;
}
