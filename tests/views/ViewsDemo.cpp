// Shows the two tabs filled with made-up data, for looking at the layout and the plots.
// Usage: views_demo [tab-index] [--disabled]

#include "core/Measure.h"
#include "views/IVLView.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "views/Resources.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <cmath>

using namespace lucivolt;

namespace {

// The current follows an exponential diode law, zero at 0 V, up to a ceiling that grows with the
// pixel number. Pixel 1 reaches its 0.022 at about 2.13 V and stays flat from there.
Point diodePoint(double v, int pixel) {
    Point p;
    const double is = 1e-12 * (1 + 0.1 * pixel);
    const double current = std::max(0.0, is * (std::exp(v / 0.09) - 1));
    const double i = std::min(current, 0.02 + 0.002 * pixel);
    p[Quantity::Voltage] = v;
    p[Quantity::Current] = i;
    // The quadratic term makes luminance rise less than in proportion to current: 0.022 gives
    // 60000 * 0.022 * 0.78, about 1030, instead of 1320.
    p[Quantity::Luminance] = 60000.0 * i * (1.0 - 10.0 * i);
    p[Quantity::Illuminance] = 3000.0 * i;
    p[Quantity::WhiteCount] = 40000.0 * i;
    p[Quantity::CurrentEfficiency] = i > 0 ? 60.0 : 0.0;
    // The 0.1 V floor bounds the quotient near the start of the sweep: at 0.01 V it gives about
    // 1885, not 18850.
    p[Quantity::PowerEfficiency] = i > 0 ? 60.0 * M_PI / std::max(v, 0.1) : 0.0;
    return p;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    registerResources();
    app.setStyleSheet(applicationStyleSheet());

    QMainWindow window;
    auto* view = new MainView(&window);
    window.setCentralWidget(view);
    window.resize(1440, 960);

    IVLView* ivl = view->ivl_view;
    ivl->setAddresses({QStringLiteral("COM3"), QStringLiteral("127.0.0.5")});
    ivl->setProfiles({QStringLiteral("Green OLED"), QStringLiteral("Last Used")},
                     QStringLiteral("Last Used"));
    ivl->printMessage(QStringLiteral("Measurement started"));
    ivl->printError(QStringLiteral("Settings profile not found."));
    const QList<int> pixels = {1, 2, 3};
    ivl->resetPlot(pixels, true);
    IvlResult result;
    for (int pixel : pixels) {
        ivl->addCurve(QString::number(pixel));
        Series s;
        // 301 points from 0 to 3.00 V, handed to the plot one at a time as a sweep would deliver
        // them.
        for (int k = 0; k <= 300; ++k) {
            s.append(diodePoint(k * 0.01, pixel));
            ivl->plotData(s.point(k));
        }
        result.append({pixel, s});
    }
    ivl->printMessage(QStringLiteral("Measurement finished"));
    view->setIVLUnsaved();
    view->updateAvailable(QStringLiteral("3.0.1"), QStringLiteral("https://example.invalid/"));

    LifetimeView* life = view->lifetime_view;
    life->setAddresses({QStringLiteral("COM3")});
    life->setProfiles({QStringLiteral("Last Used")}, QStringLiteral("Last Used"));
    const QList<int> lifePixels = {1, 2, 3, 4, 5, 6, 7, 8};
    life->resetPlot(lifePixels);
    // Captures the view pointer and a copy of the pixel list, so the timer's closure below can
    // keep its own copy. Cycles lie 300 s apart: cycle 12 is 1 h, where pixel 1 has decayed from
    // 840 to 840 * exp(-1/21), about 801.
    auto lifeCycle = [life, lifePixels](int cycle) {
        CycleRecord record;
        for (int pixel : lifePixels) {
            CyclePoint cp;
            cp.pixel = pixel;
            cp.time = cycle * 300.0;
            const double hours = cp.time / 3600.0;
            cp.point[Quantity::Current] = 0.004 + 0.0002 * pixel;
            cp.point[Quantity::Luminance] = (800 + 40 * pixel) * std::exp(-hours / (20.0 + pixel));
            record.append(cp);
        }
        life->plotData(record);
    };
    // With --live, the second half of the run arrives after the window is shown, cycle by
    // cycle, as during a measurement.
    const bool live = QCoreApplication::arguments().contains(QStringLiteral("--live"));
    // Both ends are included: cycles 0 to 200 at once, or 0 to 100 with the timer going on at 101.
    for (int cycle = 0; cycle <= (live ? 100 : 200); ++cycle)
        lifeCycle(cycle);
    if (live) {
        auto* timer = new QTimer(&window);
        // On the heap because the count must outlive this block, and the closure, which copies its
        // captures as const, can still advance it through the pointer.
        auto* next = new int(101);
        QObject::connect(timer, &QTimer::timeout, [=] {
            if (*next > 200)
                return timer->stop();
            lifeCycle((*next)++);
        });
        timer->start(5);
    }
    life->printMessage(QStringLiteral("Measuring pixel 8"));

    const QStringList args = app.arguments();
    // The tab index must come first. Text that is no number converts to 0, so a flag in that place
    // opens the first tab.
    if (args.size() > 1)
        view->setCurrentIndex(args.at(1).toInt());
    if (args.contains(QStringLiteral("--disabled"))) {
        ivl->enableUI(false);
        life->enableUI(false);
    }
    window.show();
    return app.exec();
}
