// Cost of the file writes of a run on this machine's disk:
//  - one synced lifetime append (one row of eight cells), median and 95th percentile of 1,000;
//  - writing the I-V files of 12 pixels x 2,101 points (data files and settings file);
//  - the time the user-interface thread spends per cycle of a 12-pixel lifetime run in its run
//    session (rows synced, summary figures and the summary file replaced at every cycle, run
//    record, the writer's reports handled), median of 200 cycles;
//  - the time the user-interface thread spends ending such a run while the rows of its last
//    100 cycles still wait for the writer;
//  - the time the user-interface thread spends handing that I-V result to its run session,
//    which writes it on its own thread.
// Usage: bench_files_writes [folder]   (default: the temporary folder)
#include "core/SettingsTable.h"
#include "files/MessageSink.h"
#include "files/SaveSequences.h"
#include "runs/IvlRunSession.h"
#include "runs/LifetimeRunSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace lucivolt;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// Ends the run and waits for its last writes.
void endRun(LifetimeRunSession& session) {
    QEventLoop written;
    session.endRun(LifetimeRunKeeper::End::Completed,
                   [&](qsizetype) { session.endSummary([&](bool) { written.quit(); }); });
    written.exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) + "/bench-XXXXXX"
                               : QDir::tempPath() + "/bench-XXXXXX");
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder to write in\n");
        return 1;
    }
    FunctionSink sink([](const QString&) {},
                      [](const QString& e) { std::fprintf(stderr, "%s\n", qPrintable(e)); });

    // Lifetime appends.
    SettingDict life = initialSettings(SettingsTab::Lifetime);
    life.set("SAVE", "directory", dir.path());
    life.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{1}));
    LifetimeSave lifetime(sink);
    if (!lifetime.createDataFiles(life))
        return 1;
    std::vector<double> appends;
    appends.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        Point p;
        p.values = {3.0, 0.0123456789 + i * 1e-9, 4567.25, 1234.5678, 98765, 10.0367, 10.5123};
        const CycleRecord cycle{CyclePoint{1, i * 60.0 + 0.000123, p}};
        const auto t0 = Clock::now();
        lifetime.saveData(cycle);
        appends.push_back(ms(Clock::now() - t0));
    }

    // I-V save of 12 pixels x 2,101 points.
    IvlResult result;
    for (int pixel = 1; pixel <= 12; ++pixel) {
        PixelSeries s{pixel, {}};
        for (int i = 0; i < 2101; ++i) {
            const double v = -10.5 + i * 0.01;
            Point p;
            p.values = {v,          1e-6 * v * v, 123.456 * v, 39.2987 * v,
                        1000.0 + i, 0.5 + v / 3,  0.1 + v / 7};
            s.series.append(p);
        }
        result.append(s);
    }
    SettingDict ivl = initialSettings(SettingsTab::Ivl);
    ivl.set("SAVE", "directory", dir.path());
    IvlSave save(sink);
    const auto t0 = Clock::now();
    const bool saved = save.saveData(result, ivl, ivl);
    const double ivl_ms = ms(Clock::now() - t0);
    if (!saved)
        return 1;
    // The same result through the I-V run session: the caller's part, then the whole save.
    bool session_saved = false;
    double handed_ms = 0.0;
    {
        IvlRunSession ivl_session(sink);
        const auto t1 = Clock::now();
        ivl_session.saveData(result, ivl, ivl, [&](const IvlRunSession::Outcome& outcome) {
            session_saved = outcome.saved;
        });
        handed_ms = ms(Clock::now() - t1);
        ivl_session.finish();
    }
    if (!session_saved)
        return 1;

    // A 12-pixel lifetime run's session: what the user-interface thread does with each cycle,
    // the events that reach it included (the writer's reports, the summary's replacement, here
    // made at every cycle that brings new rows rather than hourly, the worst case).
    SettingDict twelve = initialSettings(SettingsTab::Lifetime);
    twelve.set("SAVE", "directory", dir.path());
    twelve.set("SAVE", "device", "Twelve");
    QList<int> all;
    for (int pixel = 1; pixel <= 12; ++pixel)
        all.append(pixel);
    twelve.set("DEVICE", "pixel_list", QVariant::fromValue(all));
    const auto makeCycle = [&](int i) {
        CycleRecord cycle;
        for (int pixel : all) {
            Point p;
            p.values = {3.0, 0.0123 + pixel * 1e-6, 4567.25, 1234.5 - i * 0.5, 98765, 10.03, 10.5};
            cycle.append(CyclePoint{pixel, i * 60.0 + 0.000123, p});
        }
        return cycle;
    };
    std::vector<double> cycles;
    double end_ms = 0.0;
    qsizetype end_waiting = 0;
    {
        LifetimeRunSession session(sink, std::chrono::milliseconds(0));
        if (!session.createDataFiles(twelve))
            return 1;
        session.beginRun(twelve, LifetimeRunSession::Keep::Folder, QDateTime::currentDateTimeUtc());
        session.setOrigin(QDateTime::currentDateTimeUtc().addMSecs(-5));
        cycles.reserve(200);
        for (int i = 0; i < 200; ++i) {
            const CycleRecord cycle = makeCycle(i);
            const auto t1 = Clock::now();
            session.addCycle(cycle);
            QCoreApplication::processEvents();
            cycles.push_back(ms(Clock::now() - t1));
        }
        endRun(session);
    }
    // A run's end while the rows of its last cycles still wait for the writer (a slow disk):
    // what the user-interface thread spends ending it.
    {
        twelve.set("SAVE", "device", "Ending");
        LifetimeRunSession session(sink);
        if (!session.createDataFiles(twelve))
            return 1;
        session.beginRun(twelve, LifetimeRunSession::Keep::Folder, QDateTime::currentDateTimeUtc());
        constexpr int kQueued = 100;
        for (int i = 0; i < kQueued; ++i)
            session.addCycle(makeCycle(i));
        end_waiting = kQueued * all.size() - session.rowsReceived();
        const auto t1 = Clock::now();
        QEventLoop written;
        session.endRun(LifetimeRunKeeper::End::Completed,
                       [&](qsizetype) { session.endSummary([&](bool) { written.quit(); }); });
        end_ms = ms(Clock::now() - t1);
        written.exec();
    }

    std::printf("folder: %s\n", qPrintable(dir.path()));
    std::printf("lifetime append (synced), 1000 rows: median %.3f ms, p95 %.3f ms, max %.3f ms\n",
                percentile(appends, 0.5), percentile(appends, 0.95),
                *std::max_element(appends.begin(), appends.end()));
    std::printf("I-V save, 12 pixels x 2101 points (13 files, synced): %.1f ms\n", ivl_ms);
    std::printf("lifetime session, 12-pixel cycle on the UI thread, 200 cycles: median %.3f ms, "
                "p95 %.3f ms\n",
                percentile(cycles, 0.5), percentile(cycles, 0.95));
    std::printf("median synced lifetime append: %.3f ms\n", percentile(appends, 0.5));
    std::printf("ui thread per 12-pixel cycle (rows synced): %.3f ms\n", percentile(cycles, 0.5));
    std::printf("ui thread at a run's end with %lld rows waiting: %.3f ms\n",
                static_cast<long long>(end_waiting), end_ms);
    std::printf("ui thread per I-V save of 12 pixels x 2101 points: %.3f ms\n", handed_ms);
    return 0;
}
