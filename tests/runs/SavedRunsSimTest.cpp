// Runs saved by the headless runner against the simulated instrument, as the Results tab finds
// and analyses them: the state of a run that another process is measuring or that was killed,
// and the luminance acceleration exponent recovered from real lifetime runs.
#include "SimProcess.h"
#include "Wait.h"
#include "analysis/Acceleration.h"
#include "core/SettingsTable.h"
#include "files/ProfileFiles.h"
#include "runs/RunCatalogue.h"
#include "runs/RunFigures.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace lucivolt;

namespace {

// A lifetime profile for one pixel, saved in `dir` under `device`.
QString lifetimeProfile(const QTemporaryDir& dir, const QString& device,
                        const QList<std::pair<QString, QString>>& settings) {
    PanelState s(SettingsTab::Lifetime);
    s.setFromText("DEVICE", "pixel_list", "[1]");
    s.setFromText("SAVE", "directory", dir.path());
    s.setFromText("SAVE", "device", device);
    for (const auto& [key, value] : settings)
        s.setFromText(key.section(u'.', 0, 0), key.section(u'.', 1), value);
    const QString path = dir.filePath(device + ".ini");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(profileDocument(s.settingDict()));
    return path;
}

// Starts `lucivolt-run lifetime` with a profile against an instrument address.
std::unique_ptr<QProcess> startLifetimeRun(const QString& profile, const QString& address) {
    auto run = std::make_unique<QProcess>();
    run->setProgram(QStringLiteral(LUCIVOLT_RUN_PATH));
    run->setArguments({"lifetime", "--profile", profile, "--address", address});
    run->setProcessChannelMode(QProcess::MergedChannels);
    run->start();
    EXPECT_TRUE(run->waitForStarted(10000));
    return run;
}

const CatalogueRun* findRun(const QList<CatalogueRun>& runs, const QString& device) {
    for (const CatalogueRun& r : runs)
        if (r.device == device)
            return &r;
    return nullptr;
}

} // namespace

// A run that another process (here the headless runner, on this station) is measuring holds its
// lock: it shows as running elsewhere, with the holder's process. Killed mid-way, it leaves its
// record saying "running" and a lock whose holder is gone: interrupted.
TEST(SavedRunsFromTheSimulator, ARunInAnotherProcessRunsElsewhereUntilItIsKilled) {
    QTemporaryDir dir;
    simtest::SimProcess sim(simtest::loopbackAddress(1));
    const QString profile =
        lifetimeProfile(dir, "Busy", {{"LIFETIME.duration", "1"}, {"LIFETIME.hold_v", "3.5"}});
    std::unique_ptr<QProcess> run = startLifetimeRun(profile, sim.address());
    const QString data = dir.filePath("Busy Pixel 1 Lifetime.csv");
    // Under way: rows are being written (the record and its lock come before the first row).
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(data).size() > 200; }))
        << run->readAll().toStdString();

    const QList<CatalogueRun> going = scanFolder(dir.path());
    const CatalogueRun* busy = findRun(going, "Busy");
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->state, RunState::RunningElsewhere);
    EXPECT_EQ(busy->stateText(), "running in another program");
    EXPECT_TRUE(busy->lock_holder.endsWith(QStringLiteral("process %1").arg(run->processId())))
        << busy->lock_holder.toStdString();

    run->kill(); // no handler runs, as in a crash or a power cut
    ASSERT_TRUE(run->waitForFinished(10000));
    const QList<CatalogueRun> after = scanFolder(dir.path());
    const CatalogueRun* killed = findRun(after, "Busy");
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->state, RunState::Interrupted);
    EXPECT_TRUE(killed->lock_holder.isEmpty());
}

// The simulator ages a pixel as L0^(-1.7): lifetime runs of one pixel at three hold voltages
// (three starting luminances), analysed as the Results tab does (catalogue, files, figures,
// fit), give back the exponent.
//
// The same pixel of the same simulated device (one seed) is held at each voltage, so the
// pixel-to-pixel spread of aging speed that the simulator models does not enter; what remains
// is the measurement's own: the luminance read (about 0.2 % noise), the crossing interpolated
// between rows 0.2 s apart, and the start-range search, during which the pixel already ages
// before its first row. That last one lowers the brightest pixel's L0 by about 2 % and the
// dimmest's by under 1 %, which raises the fitted n by about 0.03 over L0s a factor 2.5 apart;
// the noise adds about 0.02. A tolerance of 0.1 covers both with room, and is well inside what
// tells the exponent apart from its neighbours (1.5 or 2 would miss it).
TEST(SavedRunsFromTheSimulator, TheAgingExponentIsRecoveredFromRunsAtThreeHoldVoltages) {
    QTemporaryDir dir;
    const QStringList holds{"3.6", "3.8", "4.0"};
    // Fast aging: at 4.0 V the pixel falls to 80 % in about 6 s, at 3.6 V in about 30 s. Each
    // run ends when its pixel reaches LT80 (its duration, 72 s, is only a bound).
    const QStringList aging{"--aging", "0.5", "--time-scale", "7", "--aging-exponent", "1.7"};
    std::vector<std::unique_ptr<simtest::SimProcess>> sims;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < holds.size(); ++i) {
        sims.push_back(
            std::make_unique<simtest::SimProcess>(simtest::loopbackAddress(10 + i), aging));
        const QString profile = lifetimeProfile(dir, "Hold " + holds[i],
                                                {{"LIFETIME.duration", "0.02"},
                                                 {"LIFETIME.hold_v", holds[i]},
                                                 {"LIFETIME.stop_at", "3"}});
        runs.push_back(startLifetimeRun(profile, sims.back()->address()));
    }
    for (const auto& run : runs) {
        ASSERT_TRUE(run->waitForFinished(120000));
        ASSERT_EQ(run->exitCode(), 0) << run->readAll().toStdString();
    }

    QList<PixelFigureRow> rows;
    for (const CatalogueRun& run : scanFolder(dir.path())) {
        EXPECT_EQ(run.state, RunState::Completed) << run.device.toStdString();
        rows += runFigures(loadRun(run), FigureOptions{});
    }
    ASSERT_EQ(rows.size(), 3);
    for (const LifetimeLevel level : {LifetimeLevel::LT90, LifetimeLevel::LT80}) {
        const auto fit = fitAcceleration(accelerationSamples(rows, level), 1000.0);
        ASSERT_TRUE(fit) << levelName(level).toStdString();
        EXPECT_EQ(fit->l0_groups, 3);
        EXPECT_NEAR(fit->n, 1.7, 0.1) << levelName(level).toStdString();
    }
}
