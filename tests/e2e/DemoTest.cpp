// The demo run (scripts/run): its own profile folder gets profiles under which the first I-V
// sweep and the first lifetime run, against the simulated instrument as the demo starts it,
// show pixels that light up and wear like real OLED pixels.
#include "SimProcess.h"
#include "core/Measure.h"
#include "core/SettingsTable.h"
#include "files/ProfileFiles.h"
#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

const QString kDemo = QStringLiteral(LUCIVOLT_DEMO_DIR);
const QString kLastUsed = QStringLiteral("Last Used");

// Runs seed-profiles for the profile root `root`; its exit code.
int seed(const QString& root) {
    QProcess p;
    p.start(kDemo + QStringLiteral("/seed-profiles"), {root});
    if (!p.waitForFinished(30000))
        return -1;
    EXPECT_TRUE(p.readAllStandardError().isEmpty());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString lastUsedPath(const QString& root, SettingsTab tab) {
    return root + QStringLiteral("/Varnel/") + configPath(tab) + QStringLiteral("/Last Used.ini");
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The simulator's options in a demo run: scripts/demo/q410-sim.args without comments.
QStringList demoSimOptions() {
    QStringList options;
    for (const QString& line : QString::fromUtf8(readAll(kDemo + "/q410-sim.args")).split(u'\n')) {
        if (!line.trimmed().isEmpty() && !line.startsWith(u'#'))
            options.append(line);
    }
    return options;
}

// A profile root seeded as a demo run seeds it, which Lucivolt reads as its LOCALAPPDATA.
class Demo : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_EQ(seed(m_root.path()), 0);
        qputenv("LOCALAPPDATA", m_root.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("LOCALAPPDATA"); }

    // The "Last Used" record of a tab, as the tab gives it after loading at start-up.
    static SettingDict lastUsed(SettingsTab tab) {
        return settingsFromProfile(tab, readConfigFile(configPath(tab), kLastUsed));
    }

    QTemporaryDir m_root;
};

} // namespace

TEST_F(Demo, EachTabGetsALastUsedProfileOnlyWhereItHasNone) {
    const QString ivl = lastUsedPath(m_root.path(), SettingsTab::Ivl);
    const QString life = lastUsedPath(m_root.path(), SettingsTab::Lifetime);
    const QString data = m_root.filePath("data");
    EXPECT_TRUE(QDir(data).exists());
    for (SettingsTab tab : {SettingsTab::Ivl, SettingsTab::Lifetime}) {
        const SettingDict s = lastUsed(tab);
        EXPECT_EQ(s.value("SAVE", "directory").toString(), data);
        EXPECT_EQ(s.value("SAVE", "device").toString(), "Demo Device");
        // Nothing but the profile in the folder: no partial file left behind.
        EXPECT_EQ(QDir(QFileInfo(lastUsedPath(m_root.path(), tab)).path()).entryList(QDir::Files),
                  QStringList{"Last Used.ini"});
    }

    // The user's own "Last Used" stays; a tab without one gets the demo's again.
    {
        QFile f(ivl);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[SYSTEM]\nosr = 2\n");
    }
    ASSERT_TRUE(QFile::remove(life));
    ASSERT_EQ(seed(m_root.path()), 0);
    EXPECT_EQ(readAll(ivl), "[SYSTEM]\nosr = 2\n");
    EXPECT_EQ(lastUsed(SettingsTab::Lifetime).value("LIFETIME", "hold_v").toDouble(), 4.0);
}

TEST_F(Demo, FirstSweepShowsThePixelsTurningOnAndGrowingBright) {
    simtest::SimProcess sim(simtest::loopbackAddress(1), demoSimOptions());
    SettingDict settings = lastUsed(SettingsTab::Ivl);
    settings.set("SYSTEM", "address", sim.ptyPath()); // the serial side, as the demo picks it
    settings.set("IVL", "inc_v", 0.5);                // a coarser step keeps the test short
    QStringList messages;
    IVLMeasurement engine;
    const IvlResult result =
        engine.measurement(settings, [&](const QString& m) { messages.append(m); }, {}, {});

    EXPECT_FALSE(messages.contains("Current compliance reached."))
        << messages.join('\n').toStdString();
    ASSERT_EQ(result.size(), 4);
    for (const PixelSeries& pixel : result) {
        SCOPED_TRACE(testing::Message() << "pixel " << pixel.pixel);
        const Series& s = pixel.series;
        ASSERT_EQ(s.size(), 13); // 0 to 6 V
        double turnOn = 0;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const Point p = s.point(i);
            if (p[Quantity::Voltage] <= 2.0) { // dark, a leakage current of nanoamperes
                EXPECT_LT(std::abs(p[Quantity::Current]), 1e-6);
                EXPECT_EQ(p[Quantity::Luminance], 0.0);
            }
            if (i > 0 && p[Quantity::Voltage] >= 1.0) { // more voltage, more current and light
                EXPECT_GT(p[Quantity::Current], s.point(i - 1)[Quantity::Current]);
                EXPECT_GE(p[Quantity::Luminance], s.point(i - 1)[Quantity::Luminance]);
            }
            if (turnOn == 0 && p[Quantity::Luminance] >= 1.0)
                turnOn = p[Quantity::Voltage];
        }
        EXPECT_GE(turnOn, 2.5);
        EXPECT_LE(turnOn, 3.5);
        const Point top = s.point(s.size() - 1);
        EXPECT_GT(top[Quantity::Current], 1e-3); // milliamperes, well within the largest range
        EXPECT_LT(top[Quantity::Current], 0.1);
        EXPECT_GT(top[Quantity::Luminance], 500.0);
        EXPECT_GT(top[Quantity::CurrentEfficiency], 1.0);
    }
}

TEST_F(Demo, FirstLifetimeRunShowsThePixelsFading) {
    simtest::SimProcess sim(simtest::loopbackAddress(2), demoSimOptions());
    SettingDict settings = lastUsed(SettingsTab::Lifetime);
    settings.set("SYSTEM", "address", sim.ptyPath()); // the serial side, as the demo picks it
    // 36 s with the cycles back to back keeps the test short.
    settings.set("LIFETIME", "duration", 0.01);
    settings.set("LIFETIME", "interval", 0.0);
    QList<CycleRecord> cycles;
    LifeMeasurement engine;
    EXPECT_TRUE(engine.measurement(settings, {}, [&](const CycleRecord& c) { cycles.append(c); }));

    for (const CycleRecord& cycle : cycles) {
        ASSERT_EQ(cycle.size(), 4);
        for (const CyclePoint& c : cycle) {
            SCOPED_TRACE(testing::Message() << "pixel " << c.pixel << " at " << c.time << " s");
            // Milliamperes and a luminance near the usual 1000 cd/m2 of a lifetime test.
            EXPECT_GT(c.point[Quantity::Current], 5e-3);
            EXPECT_LT(c.point[Quantity::Current], 30e-3);
            EXPECT_GT(c.point[Quantity::Luminance], 300.0);
            EXPECT_LT(c.point[Quantity::Luminance], 2000.0);
        }
    }
    // The pixels wear: at the held voltage light and current fall, well beyond the noise of
    // the readings (the means of two cycles at each end).
    ASSERT_GE(cycles.size(), 4);
    auto mean = [&](qsizetype first, qsizetype pixel, Quantity q) {
        return (cycles[first][pixel].point[q] + cycles[first + 1][pixel].point[q]) / 2;
    };
    for (qsizetype i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "pixel " << cycles.first()[i].pixel);
        const qsizetype end = cycles.size() - 2;
        EXPECT_LT(mean(end, i, Quantity::Luminance), 0.995 * mean(0, i, Quantity::Luminance));
        EXPECT_LT(mean(end, i, Quantity::Current), 0.999 * mean(0, i, Quantity::Current));
    }
}
