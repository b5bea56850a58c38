// Saved runs: listing a folder, figures of every pixel, and opening a long lifetime run in the
// Results tab. Prints
//   results_listing_240_files: S s      (20 I-V runs of 12 pixels, 1000 rows each; median of 5)
//   results_figures_240_pixels: S s     (reading the 240 files and their figures; median of 5)
//   results_figures_only_240_pixels: S s (the figures of files already read)
//   results_open_draw_1e6_rows: S s     (a lifetime file of 10^6 rows: chosen in the tab until
//                                        drawn)
//   results_open_longest_stall: T ms    (the longest event-loop stall meanwhile)
// A failed run prints no figure and exits 1.
#include "StallWatch.h"
#include "core/SettingsTable.h"
#include "files/FileFunctions.h"
#include "files/MessageSink.h"
#include "files/SaveSequences.h"
#include "presenters/ResultsPresenter.h"
#include "runs/RunCatalogue.h"
#include "runs/RunFigures.h"
#include "views/ResultsView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace lucivolt;

namespace {

// A sink for the save calls that drops messages and remembers only that an error occurred. The
// flag is never cleared, so one sink shared by several saves reports a failure in any of them.
class Quiet : public MessageSink {
public:
    void printMessage(const QString&) override {}
    void printError(const QString&) override { failed = true; }
    void dataSaved() override {}
    bool failed = false;
};

// Takes the vector by value, so sorting leaves the caller's samples in their measured order. It
// needs at least one sample; of five it returns index 2, and an even count gives the upper of the
// two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Writes 20 runs of 12 pixels, the 240 pixels that main counts after loading. The run and pixel
// counts here must change together with the checks there.
bool writeIvRuns(const QString& dir) {
    Quiet sink;
    for (int run = 1; run <= 20; ++run) {
        IvlResult result;
        for (int p = 1; p <= 12; ++p) {
            PixelSeries s{p, {}};
            for (int k = 0; k < 1000; ++k) {
                Point pt;
                // V rises in 8 mV steps from 0 to 7.992 V and never turns back, so there is no
                // return sweep for the figures to leave out.
                const double v = 8.0 * k / 1000.0;
                pt[Quantity::Voltage] = v;
                pt[Quantity::Current] = 1e-9 * std::exp(v * 3.0 + 0.01 * p);
                // Luminance starts near 1e-4 and passes 100 and 1000 cd/m^2 near 4.6 V and 5.4 V,
                // so both levels are crossed inside the sweep and have to be interpolated.
                pt[Quantity::Luminance] = pt[Quantity::Current] * 1e5;
                pt[Quantity::CurrentEfficiency] = 10.0 + std::sin(v);
                pt[Quantity::PowerEfficiency] = 5.0 + std::cos(v);
                s.series.append(pt);
            }
            result.append(s);
        }
        SettingDict settings = initialSettings(SettingsTab::Ivl);
        settings.set("SAVE", "directory", dir);
        // Each run gets its own device name, which tells the 20 saves in the shared folder apart.
        settings.set("SAVE", "device", QStringLiteral("Run %1").arg(run));
        IvlSave save(sink);
        if (!save.saveData(result, settings, settings))
            return false;
    }
    // An error printed to the sink fails the whole set even when every saveData returned true.
    return !sink.failed;
}

// Writes rows 10 s apart that follow a stretched exponential with L0 = 1000, tau = 2000 h and beta
// = 0.8. With 10^6 rows the time runs to about 2778 h and luminance falls to about 272, passing
// half of L0 near 1265 h.
bool writeLongLifetime(const QString& path, qint64 rows) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QList<CellList> header;
    for (const QString& h : lifetimeDataHeader())
        header.append(CellList{h});
    file.write(csvBytes(header));
    QByteArray block;
    for (qint64 k = 0; k < rows; ++k) {
        const double t = k * 10.0;
        const double l = 1000.0 * std::exp(-std::pow(t / 3600.0 / 2000.0, 0.8));
        block += csvBytes({{t}, {4.0}, {0.001}, {l * 0.5}, {l}, {12.0}, {l / 10.0}, {1.0}});
        // Rows are gathered into blocks of about 1 MiB, so the file is not written once per row
        // and memory stays bounded. The remainder goes out after the loop.
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
    return file.error() == QFileDevice::NoError;
}

} // namespace

int main(int argc, char** argv) {
    // Qt reads the platform when the application object is constructed, so this has to come first.
    // It lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !writeIvRuns(dir.path())) {
        std::fprintf(stderr, "could not write the runs\n");
        return 1;
    }

    std::vector<double> listing, figures, figures_only;
    QList<CatalogueRun> runs;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        runs = scanFolder(dir.path());
        listing.push_back(t.nsecsElapsed() / 1e9);
        // The time is already recorded, so the check costs the figure nothing. The comma
        // expression prints first and then yields 1 as the exit code.
        if (runs.size() != 20)
            return std::fprintf(stderr, "listed %lld runs\n", static_cast<long long>(runs.size())),
                   1;
        t.restart();
        // The loaded runs are kept so that the third timing can repeat the figures without
        // touching the files again.
        QList<LoadedRun> loaded;
        qsizetype pixels = 0;
        for (const CatalogueRun& r : runs) {
            loaded.append(loadRun(r));
            pixels += runFigures(loaded.last(), FigureOptions{}).size();
        }
        figures.push_back(t.nsecsElapsed() / 1e9);
        if (pixels != 240)
            return std::fprintf(stderr, "figures of %lld pixels\n", static_cast<long long>(pixels)),
                   1;
        t.restart();
        for (const LoadedRun& l : loaded)
            runFigures(l, FigureOptions{});
        figures_only.push_back(t.nsecsElapsed() / 1e9);
    }

    // A lifetime file of 10^6 rows, alone in its folder, chosen in the tab.
    QTemporaryDir long_dir;
    // The ini file gets a folder of its own, so the listed folder holds nothing but the lifetime
    // file.
    QTemporaryDir settings_dir;
    if (!writeLongLifetime(long_dir.filePath("Long Pixel 1 Lifetime.csv"), 1'000'000))
        return std::fprintf(stderr, "could not write the long file\n"), 1;
    ResultsView view;
    view.resize(1400, 900);
    view.show();
    view.setPlotKind(ResultsView::PlotKind::RelativeLuminanceTime);
    ResultsPresenter presenter(&view, nullptr, std::chrono::hours(1),
                               settings_dir.filePath("r.ini"));
    // The spy exists before the folder is added, so no signal is missed. The loop looks at the
    // list before each wait, which covers a listing that is already complete; a wait that times
    // out after 30 s ends it, and the size check below decides.
    QSignalSpy listed(&presenter, &ResultsPresenter::runs_signal);
    presenter.addFolder(long_dir.path());
    while (presenter.runs().size() != 1 && listed.wait(30000)) {
    }
    if (presenter.runs().size() != 1)
        return std::fprintf(stderr, "long run not listed\n"), 1;
    QSignalSpy shown(&presenter, &ResultsPresenter::shown_signal);
    StallWatch watch;
    QElapsedTimer t;
    // Handles what showing the view and listing the folder left pending, so that neither enters
    // the stall or the opening time.
    QApplication::processEvents();
    watch.restart();
    t.start();
    view.selectRuns({presenter.runs().first().key()});
    // QSignalSpy::wait counts only signals that arrive after it is called, so this relies on
    // shown_signal coming from a later turn of the event loop and not from inside selectRuns.
    if (!shown.wait(60000))
        return std::fprintf(stderr, "long run not shown\n"), 1;
    // The plot draws on the next turns of the event loop.
    QElapsedTimer settle;
    settle.start();
    // Events are pumped for at least 5 ms, and this settling time is part of the opening time.
    while (settle.elapsed() < 5)
        QApplication::processEvents();
    // Unlike update(), repaint() paints before it returns, so the drawing falls inside the
    // measured time.
    view.repaint();
    const double open_s = t.nsecsElapsed() / 1e9;
    const double stall = watch.longestMs();
    if (presenter.figureRows().size() != 1 || view.legendTexts().filter("Long").isEmpty())
        return std::fprintf(stderr, "long run not drawn\n"), 1;

    std::printf("results_listing_240_files: %.3f s\n", median(listing));
    std::printf("results_figures_240_pixels: %.3f s\n", median(figures));
    std::printf("results_figures_only_240_pixels: %.3f s\n", median(figures_only));
    std::printf("results_open_draw_1e6_rows: %.3f s\n", open_s);
    std::printf("results_open_longest_stall: %.1f ms\n", stall);
    return 0;
}
