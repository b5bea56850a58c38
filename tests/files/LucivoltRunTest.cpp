// End-to-end runs of the headless runner lucivolt-run against the simulated instrument: the
// files it writes are compared with what an engine measures from an identical simulator.
#include "FilesTestSupport.h"
#include "RunOutcome.h"
#include "SimProcess.h"
#include "Wait.h"
#include "core/NumberText.h"
#include "core/SettingsTable.h"
#include "core/SnapshotPlan.h"
#include "files/FileFunctions.h"
#include "files/LifetimeResume.h"
#include "files/LifetimeSummary.h"
#include "files/ProfileFiles.h"
#include "files/RunRecord.h"
#include "files/SaveSequences.h"
#include "models/IVLMeasurement.h"
#include "models/LifeMeasurement.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>

using namespace lucivolt;
using filestest::readAll;

namespace {

struct RunOutput {
    int exit_code = -1;
    QStringList out;
    QStringList err;
};

QStringList lines(const QByteArray& bytes) {
    QStringList l = QString::fromLocal8Bit(bytes).split(u'\n');
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

// The texts of "HH:MM: text" lines; fails the test for a line without the stamp.
QStringList texts(const QStringList& stamped) {
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d: (.*)$"));
    QStringList out;
    for (const QString& line : stamped) {
        const auto m = stamp.match(line);
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        out.append(m.captured(1));
    }
    return out;
}

class Runner {
public:
    explicit Runner(const QStringList& args) {
        m_process.setProgram(QStringLiteral(LUCIVOLT_RUN_PATH));
        m_process.setArguments(args);
        m_process.start();
        EXPECT_TRUE(m_process.waitForStarted(5000));
    }
    void interrupt() { ::kill(static_cast<pid_t>(m_process.processId()), SIGINT); }
    // As a crash or a power cut would: no handler runs.
    void killHard() { ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL); }
    // Waits until the standard output or error stream holds `text` so far.
    bool waitForText(const QString& text, int timeout_ms = 60000) {
        return testsupport::waitUntil(
            [&] {
                m_out += m_process.readAllStandardOutput();
                m_err += m_process.readAllStandardError();
                return m_out.contains(text.toLocal8Bit()) || m_err.contains(text.toLocal8Bit());
            },
            timeout_ms);
    }
    RunOutput finish(int timeout_ms = 120000) {
        EXPECT_TRUE(m_process.waitForFinished(timeout_ms));
        RunOutput r;
        r.exit_code = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        r.out = lines(m_out + m_process.readAllStandardOutput());
        r.err = lines(m_err + m_process.readAllStandardError());
        return r;
    }

private:
    QProcess m_process;
    QByteArray m_out, m_err;
};

QString writeProfile(const QTemporaryDir& dir, const SettingDict& settings) {
    const QString path = dir.filePath("profile.ini");
    filestest::writeAll(path, profileDocument(settings));
    return path;
}

// The last "smu1 set enabled" command in the log turns the output off.
void expectSwitchedOff(const simtest::SimProcess& sim) {
    QString last;
    for (const QString& c : sim.commands())
        if (c.startsWith("smu1 set enabled"))
            last = c.trimmed();
    EXPECT_TRUE(last == "smu1 set enabled 0" || last == "smu1 set enabled False")
        << last.toStdString();
}

QByteArray ivlFileBytes(const Series& series) {
    QList<CellList> header;
    for (const QString& h : ivlDataHeader())
        header.append(CellList{h});
    QList<CellList> columns;
    for (const auto& column : series.columns) {
        CellList c;
        for (double v : column)
            c.append(v);
        columns.append(c);
    }
    return csvBytes(header) + csvBytes(columns);
}

// A small file system of its own (tmpfs) at a temporary folder, for as long as the object
// lives; `mounted()` is false where this process may not mount one.
class SmallDisk {
public:
    explicit SmallDisk(const char* size) {
        const QByteArray options = QByteArray("size=") + size;
        m_mounted = m_dir.isValid() && ::mount("tmpfs", m_dir.path().toLocal8Bit().constData(),
                                               "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(m_dir.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // Fills what is left with one file.
    void fill() {
        QFile f(filePath("filler"));
        if (!f.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(4096, 'x');
        while (f.write(block) == block.size() && f.flush()) {
        }
    }
    void unfill() { QFile::remove(filePath("filler")); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

SettingDict ivlSettings(const QString& directory) {
    PanelState s(SettingsTab::Ivl);
    s.setFromText("SYSTEM", "led_i_range", "1");
    s.setFromText("IVL", "start_v", "1.5");
    s.setFromText("IVL", "end_v", "3.0");
    s.setFromText("IVL", "inc_v", "0.5");
    s.setFromText("IVL", "hysteresis", "1");
    s.setFromText("DEVICE", "pixel_list", "[2, 5]");
    s.setFromText("DEVICE", "pixel_area", "0.04");
    s.setFromText("SAVE", "directory", directory);
    s.setFromText("SAVE", "device", "Run 7");
    return s.settingDict();
}

} // namespace

TEST(LucivoltRun, IvRunWritesTheFilesOfWhatItMeasured) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("out");
    const QString out = dir.filePath("out");
    simtest::SimProcess sim(simtest::loopbackAddress(1), {"--seed", "7"});
    simtest::SimProcess reference_sim(simtest::loopbackAddress(2), {"--seed", "7"});
    // The profile says 3.0 V; the override ends the sweep at 2.5 V.
    Runner run({"iv", "--profile", writeProfile(dir, ivlSettings(out)), "--address", sim.address(),
                "--set", "IVL.end_v=2.5"});

    SettingDict settings = ivlSettings(out);
    settings.set("IVL", "end_v", 2.5);
    settings.set("SYSTEM", "address", reference_sim.address());
    IVLMeasurement engine;
    const IvlResult expected = engine.measurement(settings, {}, {}, {});
    ASSERT_EQ(expected.size(), 2);
    ASSERT_EQ(expected[0].series.size(), 5); // 1.5 to 2.5 V and back

    const RunOutput r = run.finish();
    EXPECT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
    EXPECT_EQ(texts(r.out),
              (QStringList{"Measurement started", "Measuring pixel 2", "Measuring pixel 5",
                           "Data saved to " + out, "Measurement finished"}));
    EXPECT_TRUE(r.err.isEmpty()) << r.err.join('\n').toStdString();
    EXPECT_EQ(readAll(out + "/Run 7 Pixel 2.csv"), ivlFileBytes(expected[0].series));
    EXPECT_EQ(readAll(out + "/Run 7 Pixel 5.csv"), ivlFileBytes(expected[1].series));
    EXPECT_EQ(readAll(out + "/Settings/Run 7 IVL Settings.csv"),
              QByteArray("Current Range,1\r\nLux Range,2\r\nSampling Rate,4096\r\n"
                         "Pixels to Measure,\"[2, 5]\"\r\nPixel Area (cm^2),0.04\r\n"
                         "Inverted Device,False\r\nMeasure Light,True\r\n"
                         "Start Voltage (V),1.5\r\nEnd Voltage (V),2.5\r\n"
                         "Voltage Increment (V),0.5\r\nSettle Time (s),0.0\r\n"
                         "Hysteresis I-V,True\r\n"));
    // The two data files and the run's record.
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
              (QStringList{"Run 7 IVL Run.json", "Run 7 Pixel 2.csv", "Run 7 Pixel 5.csv"}));
    const std::optional<RunRecord> record = RunRecord::read(out + "/Run 7 IVL Run.json");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, RunRecord::Kind::Ivl);
    EXPECT_EQ(record->state, RunRecord::State::Completed);
    EXPECT_EQ(record->data_files,
              (QList<RunRecord::DataFile>{{2, "Run 7 Pixel 2.csv"}, {5, "Run 7 Pixel 5.csv"}}));
    EXPECT_EQ(record->settings_file, "Settings/Run 7 IVL Settings.csv");
    EXPECT_EQ(record->software_version, QStringLiteral(LUCIVOLT_VERSION_TEXT));
    EXPECT_LE(record->origin_utc, record->end_utc);
    expectSwitchedOff(sim);
}

TEST(LucivoltRun, StoppedIvRunSwitchesOffAndSavesWhatWasMeasured) {
    QTemporaryDir dir;
    simtest::SimProcess sim(simtest::loopbackAddress(3));
    PanelState s(SettingsTab::Ivl);
    s.setFromText("SYSTEM", "led_i_range", "1");
    s.setFromText("IVL", "start_v", "0");
    s.setFromText("IVL", "end_v", "10");
    s.setFromText("IVL", "inc_v", "0.1");
    s.setFromText("IVL", "settle_time", "0.2");
    s.setFromText("SAVE", "directory", dir.path());
    Runner run({"iv", "--profile", writeProfile(dir, s.settingDict()), "--address", sim.address()});
    // Stop once the third point of pixel 1 is being measured.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return sim.commands().filter("smu1 oneshot").size() >= 5; }));
    run.interrupt();
    const RunOutput r = run.finish();
    EXPECT_EQ(r.exit_code, 130);
    const QStringList t = texts(r.out);
    ASSERT_GE(t.size(), 4);
    EXPECT_EQ(t.first(), "Measurement started");
    EXPECT_EQ(t[t.size() - 2], "Data saved to " + dir.path());
    EXPECT_EQ(t.last(), "Measurement stopped");
    EXPECT_FALSE(t.contains("Measuring pixel 2"));
    const QStringList rows = QString::fromLatin1(readAll(dir.filePath("Device 1 Pixel 1.csv")))
                                 .split("\r\n", Qt::SkipEmptyParts);
    EXPECT_GE(rows.size(), 3);
    EXPECT_LT(rows.size(), 20);
    EXPECT_FALSE(QFile::exists(dir.filePath("Device 1 Pixel 2.csv")));
    EXPECT_TRUE(QFile::exists(dir.filePath("Settings/Device 1 IVL Settings.csv")));
    expectSwitchedOff(sim);
}

// "Stop at" from the profile: the pixel leaves the run once its light has fallen to 95 %, which
// ends the run as complete; the settings file records the rule.
TEST(LucivoltRun, StopAtFromTheProfileEndsTheRun) {
    QTemporaryDir dir;
    simtest::SimProcess sim(simtest::loopbackAddress(40), {"--aging", "0.5", "--time-scale", "72"});
    PanelState s(SettingsTab::Lifetime);
    s.setFromText("LIFETIME", "duration", "1");
    s.setFromText("LIFETIME", "hold_v", "3.0");
    s.setFromText("LIFETIME", "stop_at", "1");
    s.setFromText("DEVICE", "pixel_list", "[2]");
    s.setFromText("SAVE", "directory", dir.path());
    s.setFromText("SAVE", "device", "S");
    const RunOutput r = Runner({"lifetime", "--profile", writeProfile(dir, s.settingDict()),
                                "--address", sim.ptyPath(), "--reconnect-for", "0.5"})
                            .finish();
    EXPECT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
    EXPECT_TRUE(texts(r.out).contains("Pixel 2 reached LT95; it leaves the run."))
        << r.out.join('\n').toStdString();
    EXPECT_TRUE(readAll(dir.filePath("Settings/S Lifetime Settings.csv"))
                    .endsWith("Hold Voltage (V),3.0\r\nStop At,LT95\r\n"));
    expectSwitchedOff(sim);

    EXPECT_EQ(Runner({"lifetime", "--profile", "p", "--address", "a", "--reconnect-for", "x"})
                  .finish()
                  .exit_code,
              2);
}

TEST(LucivoltRun, LifetimeRunAppendsEveryCycleItMeasured) {
    QTemporaryDir dir;
    simtest::SimProcess sim(simtest::loopbackAddress(4), {"--seed", "11"});
    simtest::SimProcess reference_sim(simtest::loopbackAddress(5), {"--seed", "11"});
    PanelState s(SettingsTab::Lifetime);
    s.setFromText("LIFETIME", "duration", "0.01"); // 36 s, cycles back to back
    s.setFromText("LIFETIME", "hold_v", "3.0");
    s.setFromText("DEVICE", "pixel_list", "[4]");
    s.setFromText("SAVE", "directory", dir.path());
    s.setFromText("SAVE", "device", "L");
    // Over the serial side: the pseudo-terminal.
    Runner run(
        {"lifetime", "--profile", writeProfile(dir, s.settingDict()), "--address", sim.ptyPath()});

    SettingDict settings = s.settingDict();
    settings.set("SYSTEM", "address", reference_sim.address());
    LifeMeasurement engine;
    QList<CycleRecord> cycles;
    EXPECT_TRUE(engine.measurement(settings, {}, [&](const CycleRecord& c) { cycles.append(c); }));
    ASSERT_FALSE(cycles.isEmpty());

    const RunOutput r = run.finish();
    EXPECT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
    EXPECT_EQ(texts(r.out), (QStringList{"Measurement started", "Data saved to " + dir.path(),
                                         "Measurement finished"}));
    const QStringList rows =
        QString::fromLatin1(readAll(dir.filePath("L Pixel 4 Lifetime.csv"))).split("\r\n");
    ASSERT_GE(rows.size(), 4);
    EXPECT_EQ(rows.first(), "Time (s),V (V),I (A),Illuminance (lx),Luminance (cd/m^2),"
                            "White Count,CE (cd/A),PE (lm/W)");
    EXPECT_EQ(rows.last(), ""); // the file ends with the CR LF of its last row
    // An identical simulator (same seed, same commands) answers the reference engine with the
    // same readings, so row i holds exactly what the reference measured in cycle i, after a time
    // stamp that grows on the run's own clock.
    const qsizetype common = std::min<qsizetype>(rows.size() - 2, cycles.size());
    EXPECT_GE(common, 3);
    double previous = -1;
    for (qsizetype i = 0; i < rows.size() - 2; ++i) {
        const QStringList cells = rows[i + 1].split(',');
        ASSERT_EQ(cells.size(), 8) << rows[i + 1].toStdString();
        if (i < common) {
            QStringList measured;
            for (double v : cycles[i].first().point.values)
                measured.append(numberText(v));
            EXPECT_EQ(cells.mid(1).join(','), measured.join(',')) << "cycle " << i;
        }
        const double time = cells[0].toDouble();
        EXPECT_GT(time, previous);
        EXPECT_LT(time, 36.0); // no cycle begins at or after the end of the duration
        previous = time;
    }
    EXPECT_EQ(readAll(dir.filePath("Settings/L Lifetime Settings.csv")),
              QByteArray("Current Range,0\r\nLux Range,2\r\nSampling Rate,4096\r\n"
                         "Pixels to Measure,[4]\r\nPixel Area (cm^2),1.0\r\n"
                         "Inverted Device,False\r\nDuration (Hours),0.01\r\n"
                         "Interval (mins),0.0\r\nHold Voltage (V),3.0\r\n"));
    // The summary beside the data files holds the figures of every row of the run.
    EXPECT_EQ(readAll(dir.filePath("L Lifetime Summary.csv")),
              filestest::summaryOfDataFiles({{4, dir.filePath("L Pixel 4 Lifetime.csv")}}));
    expectSwitchedOff(sim);
}

// A lifetime run with "I-V Before and After": the sweep of the I-V profile is read at the start
// and kept in the run's record, and an I-V file in the I-V tab's format is written at 0 h, every
// 0.005 h and at the end, each holding its pixel's sweep (the simulator tags white counts with the
// pixel), each listed in the record in order. The rows keep one time base. A profile that is not
// there refuses the start before anything is driven or written.
TEST(LucivoltRun, SnapshotsOfALifetimeRunAreWrittenAsIvFilesAndListedInItsRecord) {
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.filePath("app").toUtf8());
    PanelState iv(SettingsTab::Ivl);
    iv.setFromText("SYSTEM", "led_i_range", "2");
    iv.setFromText("IVL", "start_v", "2");
    iv.setFromText("IVL", "end_v", "4");
    iv.setFromText("IVL", "inc_v", "1");
    writeConfigFile(configPath(SettingsTab::Ivl), "Sweep", iv.settingDict());
    simtest::SimProcess sim(simtest::loopbackAddress(52), {"--tag-pixels"});
    PanelState s(SettingsTab::Lifetime);
    s.setFromText("LIFETIME", "duration", "0.01"); // 36 s, cycles back to back
    s.setFromText("LIFETIME", "hold_v", "3.0");
    s.setFromText("LIFETIME", "iv_profile", "Sweep");
    s.setFromText("LIFETIME", "iv_every", "0.005");
    s.setFromText("DEVICE", "pixel_list", "[4]");
    s.setFromText("SAVE", "directory", dir.path());
    s.setFromText("SAVE", "device", "S");
    const QStringList args{"lifetime", "--profile", writeProfile(dir, s.settingDict()), "--address",
                           sim.address()};
    {
        const RunOutput r =
            Runner(args + QStringList{"--set", "LIFETIME.iv_profile=Nope"}).finish();
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(texts(r.err), QStringList{"The I-V profile 'Nope' for \"I-V Before and After\" "
                                            "was not found."});
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"profile.ini"});
        EXPECT_TRUE(sim.commands().isEmpty());
        // Nor are snapshots taken that would not be saved.
        const RunOutput unsaved = Runner(args + QStringList{"--set", "SAVE.auto_save=0"}).finish();
        EXPECT_EQ(unsaved.exit_code, 2);
        EXPECT_TRUE(unsaved.err.join('\n').contains("turn \"Save During Measurement\" on"));
        EXPECT_TRUE(sim.commands().isEmpty());
    }
    const RunOutput r = Runner(args).finish();
    EXPECT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
    const QStringList said = texts(r.out);
    EXPECT_TRUE(said.contains("I-V snapshot at 0.000 h: before the stress begins"));
    EXPECT_EQ(said.filter(": the stress is interrupted").size(), 1);
    EXPECT_EQ(said.filter(" done: the stress goes on").size(), 1);
    EXPECT_EQ(said.filter(": the stress has ended").size(), 1);

    const std::optional<RunRecord> record = RunRecord::read(dir.filePath("S Lifetime Run.json"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->settings.value("SNAPSHOT", "end_v"), QVariant(4.0));
    ASSERT_EQ(record->snapshots.size(), 3);
    EXPECT_EQ(record->snapshots[0].hours, 0.0);
    EXPECT_GE(record->snapshots[1].hours, 0.005);
    EXPECT_LT(record->snapshots[1].hours, 0.006);
    EXPECT_GE(record->snapshots[2].hours, 0.01);
    for (const RunRecord::Snapshot& snapshot : record->snapshots) {
        ASSERT_EQ(snapshot.files.size(), 1);
        EXPECT_EQ(snapshot.files[0].pixel, 4);
        EXPECT_EQ(snapshot.files[0].name,
                  "S Pixel 4 I-V at " + snapshotHoursText(snapshot.hours, 0.005) + " h.csv");
        const QStringList rows =
            QString::fromLatin1(readAll(dir.filePath(snapshot.files[0].name))).split("\r\n");
        ASSERT_EQ(rows.size(), 5); // the header, three points, the end of the last row
        EXPECT_EQ(rows[0], ivlDataHeader().join(','));
        for (int k = 0; k < 3; ++k) {
            const QStringList cells = rows[k + 1].split(',');
            ASSERT_EQ(cells.size(), 7);
            EXPECT_NEAR(cells[0].toDouble(), 2.0 + k, 0.01);
            EXPECT_EQ(std::floor(cells[4].toDouble() / 1000), 4.0) << "pixel 4's sensor";
        }
    }
    // One time base: the rows' times rise through the snapshots, within the duration.
    const QStringList rows =
        QString::fromLatin1(readAll(dir.filePath("S Pixel 4 Lifetime.csv"))).split("\r\n");
    ASSERT_GE(rows.size(), 4);
    double previous = -1;
    for (qsizetype i = 1; i < rows.size() - 1; ++i) {
        const double time = rows[i].split(',')[0].toDouble();
        EXPECT_GT(time, previous);
        EXPECT_LT(time, 36.0);
        previous = time;
    }
    EXPECT_GT(previous, 20.0); // rows after the snapshot of 18 s
    // The settings file names the snapshots' profile and interval.
    EXPECT_TRUE(readAll(dir.filePath("Settings/S Lifetime Settings.csv"))
                    .endsWith("I-V Before and After,Sweep\r\nI-V Every (h),0.005\r\n"));
    expectSwitchedOff(sim);
    qunsetenv("LOCALAPPDATA");
}

// A one-pixel profile runs with the interval it stores: any interval from 0 up suits one pixel.
// --set still edits it after the load. A duration of 0 h makes each run short: set-up, settings
// file, switch-off.
TEST(LucivoltRun, AOnePixelProfileKeepsItsInterval) {
    QTemporaryDir dir;
    simtest::SimProcess sim(simtest::loopbackAddress(41));
    const struct {
        const char* interval;
        QStringList set;
        const char* expected;
    } cases[] = {
        {"0", {}, "0.0"},
        {"0.5", {}, "0.5"},
        {"1.0", {}, "1.0"},
        {"10.0", {}, "10.0"},
        {"10.0", {"--set", "LIFETIME.interval=0.7"}, "0.7"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.interval) + " " + c.set.join(' ').toStdString());
        PanelState s(SettingsTab::Lifetime);
        s.setFromText("LIFETIME", "duration", "0");
        s.setFromText("DEVICE", "pixel_list", "[1]");
        s.setFromText("LIFETIME", "interval", c.interval);
        s.setFromText("SAVE", "directory", dir.path());
        s.setFromText("SAVE", "device", QString("P%1").arg(n++));
        ASSERT_EQ(s.settingDict().toDouble("LIFETIME", "interval"), QString(c.interval).toDouble());
        const RunOutput r =
            Runner(QStringList{"lifetime", "--profile", writeProfile(dir, s.settingDict()),
                               "--address", sim.address()} +
                   c.set)
                .finish();
        EXPECT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
        const QString settings = QString::fromLatin1(
            readAll(dir.filePath(QString("Settings/P%1 Lifetime Settings.csv").arg(n - 1))));
        EXPECT_TRUE(settings.contains(QString("\r\nInterval (mins),%1\r\n").arg(c.expected)))
            << settings.toStdString();
    }
}

// The rows of a one-pixel run from a profile with an interval lie on that interval's grid: row k
// is measured no earlier than k intervals after the run's origin.
TEST(LucivoltRun, AOnePixelProfileMeasuresOnItsIntervalsGrid) {
    QTemporaryDir dir;
    simtest::SimProcess sim(simtest::loopbackAddress(42));
    PanelState s(SettingsTab::Lifetime);
    s.setFromText("SYSTEM", "led_i_range", "1"); // no range search
    s.setFromText("LIFETIME", "duration", "1");
    s.setFromText("DEVICE", "pixel_list", "[2]");
    s.setFromText("LIFETIME", "interval", "0.05"); // 3 s
    s.setFromText("SAVE", "directory", dir.path());
    Runner run(
        {"lifetime", "--profile", writeProfile(dir, s.settingDict()), "--address", sim.address()});
    const QString data = dir.filePath("Device 1 Pixel 2 Lifetime.csv");
    ASSERT_TRUE(testsupport::waitUntil([&] { return readAll(data).count("\r\n") >= 4; }, 30000));
    run.interrupt();
    EXPECT_EQ(run.finish(20000).exit_code, 130);
    const QStringList rows = QString::fromLatin1(readAll(data)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 4);
    for (qsizetype k = 0; k + 1 < rows.size(); ++k) {
        const double time = rows[k + 1].split(',').first().toDouble();
        EXPECT_GE(time, 3.0 * static_cast<double>(k)) << "row " << k;
    }
    // Each row is one oneshot: nothing was measured between the grid's points.
    EXPECT_EQ(sim.commands().filter("smu1 oneshot").size(), rows.size() - 1);
}

TEST(LucivoltRun, CtrlCStopsALifetimeRunWithEveryHandledCycleOnDisk) {
    QTemporaryDir dir;
    simtest::SimProcess sim(simtest::loopbackAddress(6));
    PanelState s(SettingsTab::Lifetime);
    s.setFromText("LIFETIME", "duration", "1");
    s.setFromText("DEVICE", "pixel_list", "[1, 2]"); // interval raised to 1 min
    s.setFromText("SAVE", "directory", dir.path());
    Runner run(
        {"lifetime", "--profile", writeProfile(dir, s.settingDict()), "--address", sim.address()});
    const QString one = dir.filePath("Device 1 Pixel 1 Lifetime.csv");
    const QString two = dir.filePath("Device 1 Pixel 2 Lifetime.csv");
    ASSERT_TRUE(testsupport::waitUntil([&] { return readAll(two).count("\r\n") == 2; }));
    run.interrupt();
    const RunOutput r = run.finish(20000);
    EXPECT_EQ(r.exit_code, 130);
    EXPECT_EQ(texts(r.out), (QStringList{"Measurement started", "Measurement cycle 1",
                                         "Data saved to " + dir.path(), "Measurement stopped"}));
    EXPECT_EQ(readAll(one).count("\r\n"), 2);
    EXPECT_EQ(readAll(two).count("\r\n"), 2);
    EXPECT_EQ(readAll(dir.filePath("Device 1 Lifetime Summary.csv")),
              filestest::summaryOfDataFiles({{1, one}, {2, two}}));
    expectSwitchedOff(sim);
}

// Once a pixel has left the run the cycles hold only the pixels that stay; their rows go to their
// own files. Pixel 1 leaves in compliance under "Autorange" before the first cycle of a new run,
// or had reached the "Stop at" level before a continued run's interruption. The simulator tags
// every white count with the pixel it was read for.
TEST(LucivoltRun, RowsOfAPixelThatStaysGoToItsOwnFileAfterAnotherLeft) {
    {
        SCOPED_TRACE("compliance");
        QTemporaryDir dir;
        simtest::SimProcess sim(simtest::loopbackAddress(41),
                                {"--pixel-scale", "1=40", "--tag-pixels"});
        PanelState s(SettingsTab::Lifetime);
        s.setFromText("SYSTEM", "led_i_range", "0");
        s.setFromText("LIFETIME", "duration", "0.01");
        s.setFromText("LIFETIME", "hold_v", "4.0");
        s.setFromText("DEVICE", "pixel_list", "[1, 3]");
        s.setFromText("SAVE", "directory", dir.path());
        s.setFromText("SAVE", "device", "C");
        Runner run({"lifetime", "--profile", writeProfile(dir, s.settingDict()), "--address",
                    sim.address()});
        const QString three = dir.filePath("C Pixel 3 Lifetime.csv");
        ASSERT_TRUE(testsupport::waitUntil([&] { return readAll(three).count("\r\n") >= 2; }));
        run.interrupt();
        const RunOutput r = run.finish();
        EXPECT_TRUE(
            texts(r.out).contains("Pixel 1: current compliance reached; it leaves the run."))
            << r.out.join('\n').toStdString();
        EXPECT_EQ(filestest::taggedPixels(dir.filePath("C Pixel 1 Lifetime.csv")), QList<int>{});
        EXPECT_EQ(filestest::taggedPixels(three), QList<int>{3});
        expectSwitchedOff(sim);
    }
    {
        SCOPED_TRACE("continued after the stop level");
        QTemporaryDir dir;
        simtest::SimProcess sim(simtest::loopbackAddress(42), {"--tag-pixels"});
        PanelState s(SettingsTab::Lifetime);
        s.setFromText("LIFETIME", "hold_v", "3.0");
        s.setFromText("LIFETIME", "stop_at", "1");
        s.setFromText("DEVICE", "pixel_list", "[1, 3]");
        s.setFromText("SAVE", "directory", dir.path());
        SettingDict run = s.settingDict();
        run.set("LIFETIME", "interval", 0.01);  // 0.6 s
        run.set("LIFETIME", "duration", 0.005); // 18 s
        run.set("SYSTEM", "address", sim.address());
        {
            // Interrupted 4 s into the run, after pixel 1 had fallen to 90 %.
            filestest::RecordingSink sink;
            LifetimeSave save(sink);
            ASSERT_TRUE(save.createDataFiles(run));
            LifetimeRunKeeper keeper(sink);
            keeper.begin(save, run, QDateTime::currentDateTimeUtc().addSecs(-4));
            const auto row = [](int pixel, double time, double luminance) {
                Point p;
                p.values = {3.0, 1e-3, 1.0, luminance, 1000.0 * pixel, 1.0, 1.0};
                return CyclePoint{pixel, time, p};
            };
            save.saveData({row(1, 0.0, 1000.0), row(3, 0.0, 1e-3)});
            save.saveData({row(1, 1.0, 900.0), row(3, 1.0, 1e-3)});
        }
        const RunOutput r = Runner({"lifetime", "--profile", writeProfile(dir, run), "--address",
                                    sim.address(), "--resume"})
                                .finish();
        EXPECT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
        EXPECT_TRUE(texts(r.out).contains("Pixel 1 reached LT95; it leaves the run."))
            << r.out.join('\n').toStdString();
        EXPECT_EQ(filestest::taggedPixels(dir.filePath("Device 1 Pixel 1 Lifetime.csv")),
                  (QList<int>{1, 1}));
        const QList<int> tags =
            filestest::taggedPixels(dir.filePath("Device 1 Pixel 3 Lifetime.csv"));
        EXPECT_GE(tags.size(), 4) << r.out.join('\n').toStdString();
        EXPECT_EQ(tags.count(3), tags.size());
        expectSwitchedOff(sim);
    }
}

// A run killed outright (as a crash or a power cut would end it) is continued with --resume: in
// the same file, with one header, on the run's own time base (the interruption shows as a gap)
// and its own settings, to its full duration. Then there is nothing left to continue, and a run
// whose files no longer match its record is refused.
TEST(LucivoltRun, AKilledLifetimeRunIsContinuedWithResume) {
    QTemporaryDir dir;
    simtest::SimProcess sim(simtest::loopbackAddress(30));
    PanelState s(SettingsTab::Lifetime);
    s.setFromText("LIFETIME", "duration", "0.01"); // 36 s, cycles back to back
    s.setFromText("DEVICE", "pixel_list", "[3]");
    s.setFromText("SAVE", "directory", dir.path());
    const QString profile = writeProfile(dir, s.settingDict());
    const QStringList resume{"lifetime",  "--profile",   profile,
                             "--address", sim.address(), "--resume"};
    const QString data = dir.filePath("Device 1 Pixel 3 Lifetime.csv");
    {
        const RunOutput r = Runner(resume).finish();
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(texts(r.err), QStringList{"Nothing to continue: there is no lifetime run of "
                                            "'Device 1' in " +
                                            dir.path() + "."});
    }
    {
        Runner first({"lifetime", "--profile", profile, "--address", sim.address()});
        ASSERT_TRUE(testsupport::waitUntil([&] { return readAll(data).count("\r\n") >= 4; }));
        first.killHard();
        first.finish();
    }
    const qsizetype rows_before = readAll(data).count("\r\n") - 1;
    {
        // The interruption lasted 4 s more than it did: the run's time base, in its record,
        // moves back by as much.
        const QString record_path = dir.filePath("Device 1 Lifetime Run.json");
        std::optional<RunRecord> record = RunRecord::read(record_path);
        ASSERT_TRUE(record);
        record->origin_utc = record->origin_utc.addSecs(-4);
        record->writeTo(record_path);
    }
    // The panels now say another duration and pixel: the run keeps its own.
    const RunOutput r = Runner(resume + QStringList{"--set", "LIFETIME.duration=1", "--set",
                                                    "DEVICE.pixel_list=[5]"})
                            .finish();
    EXPECT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
    ASSERT_FALSE(r.out.isEmpty());
    EXPECT_TRUE(texts(r.out).first().startsWith("Continuing the lifetime run of 'Device 1' (0.0 "
                                                "h of 0.01 h)"))
        << r.out.first().toStdString();
    // One data file and one summary, the summary's figures those of every row, from the first
    // row of the run before the kill.
    const QString summary = dir.filePath("Device 1 Lifetime Summary.csv");
    EXPECT_EQ(QDir(dir.path()).entryList({"*.csv"}, QDir::Files),
              (QStringList{QFileInfo(summary).fileName(), QFileInfo(data).fileName()}));
    EXPECT_EQ(readAll(summary), filestest::summaryOfDataFiles({{3, data}}));
    const QStringList rows = QString::fromLatin1(readAll(data)).split("\r\n");
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(QString::fromLatin1(readAll(summary)).split("\r\n")[1].split(',').mid(0, 2),
              (QStringList{"3", rows[1].split(',')[4]}))
        << "L0 is the luminance of the run's first row";
    EXPECT_EQ(rows.filter("Time (s)").size(), 1);
    ASSERT_GT(rows.size() - 2, rows_before);
    double previous = -1;
    double widest = 0;
    qsizetype widest_after = -1;
    for (qsizetype i = 1; i < rows.size() - 1; ++i) {
        const QStringList cells = rows[i].split(',');
        ASSERT_EQ(cells.size(), 8) << rows[i].toStdString();
        const double time = cells[0].toDouble();
        EXPECT_GT(time, previous) << "row " << i;
        if (previous >= 0 && time - previous > widest) {
            widest = time - previous;
            widest_after = i - 1;
        }
        previous = time;
    }
    // The gap: between the last row before the kill and the first after it, at least the 4 s.
    EXPECT_GE(widest, 4.0);
    EXPECT_EQ(widest_after, rows_before);
    EXPECT_GT(previous, 30.0); // the run went on to its own 36 s, not the panels' hour
    EXPECT_LT(previous, 36.0); // no cycle begins at or after the end of the duration
    expectSwitchedOff(sim);

    const QString record_path = dir.filePath("Device 1 Lifetime Run.json");
    EXPECT_TRUE(readAll(record_path).contains("\"state\": \"completed\""));
    {
        const RunOutput again = Runner(resume).finish();
        EXPECT_EQ(again.exit_code, 2);
        EXPECT_EQ(texts(again.err),
                  QStringList{"Nothing to continue: the lifetime run of 'Device 1' completed."});
    }
    {
        // A record that says the run was interrupted an hour into a day, whose file is gone.
        QByteArray record = readAll(record_path);
        record.replace("\"state\": \"completed\"", "\"state\": \"running\"");
        ASSERT_EQ(record.count("\"real\": \"0.01\""), 1); // the duration
        record.replace("\"real\": \"0.01\"", "\"real\": \"24.0\"");
        filestest::writeAll(record_path, record);
        QFile::rename(data, data + ".moved");
        const RunOutput refused = Runner(resume).finish();
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_EQ(texts(refused.err),
                  QStringList{"The lifetime run of 'Device 1' cannot be continued: its data file "
                              "\"Device 1 Pixel 3 Lifetime.csv\" is missing."});
    }
}

// A kill after the last cycle, before the end is recorded, leaves every row on disk, the record
// "running" and the summary as the start wrote it. Such a run is completed from its files, not
// refused: the summary a normal end wrote, the record "completed" with its last row's time as its
// end, one line, exit 0, and nothing driven. Built from a run that ended normally, with its record
// and summary put back as the kill leaves them: a run whose duration passed, and one whose pixel
// left by "Stop At" with time to spare.
TEST(LucivoltRun, ARunKilledAfterItsLastCycleIsCompletedFromItsFiles) {
    const struct Case {
        const char* name;
        QStringList sim_args;
        QString duration;
        QString stop_at;
        QString line;
    } cases[] = {
        {"duration passed",
         {},
         "0.01", // 36 s, cycles back to back
         "0",
         "The lifetime run of 'Device 1' had ended before it was interrupted (its duration of "
         "0.01 h had passed): its summary and record are now complete."},
        {"every pixel left by Stop At",
         {"--aging", "0.5", "--time-scale", "72"},
         "1",
         "1",
         "The lifetime run of 'Device 1' had ended before it was interrupted (every pixel had "
         "reached LT95): its summary and record are now complete."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        simtest::SimProcess sim(simtest::loopbackAddress(41), c.sim_args);
        PanelState s(SettingsTab::Lifetime);
        s.setFromText("LIFETIME", "duration", c.duration);
        s.setFromText("LIFETIME", "hold_v", "3.0");
        s.setFromText("LIFETIME", "stop_at", c.stop_at);
        s.setFromText("DEVICE", "pixel_list", "[3]");
        s.setFromText("SAVE", "directory", dir.path());
        const QString profile = writeProfile(dir, s.settingDict());
        {
            const RunOutput r =
                Runner({"lifetime", "--profile", profile, "--address", sim.address()}).finish();
            ASSERT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
        }
        const QString data = dir.filePath("Device 1 Pixel 3 Lifetime.csv");
        const QString summary = dir.filePath("Device 1 Lifetime Summary.csv");
        const QString record_path = dir.filePath("Device 1 Lifetime Run.json");
        const QByteArray data_bytes = readAll(data);
        const QByteArray final_summary = readAll(summary);
        ASSERT_EQ(final_summary, filestest::summaryOfDataFiles({{3, data}}));
        ASSERT_GE(data_bytes.count("\r\n"), 3);

        // As the kill leaves them: the record still running, the summary of the start.
        QJsonObject record = QJsonDocument::fromJson(readAll(record_path)).object();
        record.insert("state", "running");
        record.remove("end_utc");
        filestest::writeAll(record_path, QJsonDocument(record).toJson());
        filestest::writeAll(summary, lifetimeSummaryBytes(LifetimeAnalysis({3}).figures()));
        const qsizetype commands = sim.commands().size();

        const RunOutput r =
            Runner({"lifetime", "--profile", profile, "--address", sim.address(), "--resume"})
                .finish();
        EXPECT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
        EXPECT_EQ(texts(r.out), QStringList{c.line});
        EXPECT_TRUE(r.err.isEmpty()) << r.err.join('\n').toStdString();
        EXPECT_EQ(readAll(summary), final_summary);
        EXPECT_EQ(readAll(data), data_bytes);
        EXPECT_EQ(sim.commands().size(), commands) << "nothing is driven";
        const std::optional<RunRecord> completed = RunRecord::read(record_path);
        ASSERT_TRUE(completed);
        EXPECT_EQ(completed->state, RunRecord::State::Completed);
        const QList<QByteArray> rows = data_bytes.trimmed().split('\n');
        const double last_s = rows.last().split(',').first().toDouble();
        EXPECT_EQ(completed->end_utc, completed->origin_utc.addMSecs(qint64(last_s * 1000.0)));

        const RunOutput again =
            Runner({"lifetime", "--profile", profile, "--address", sim.address(), "--resume"})
                .finish();
        EXPECT_EQ(again.exit_code, 2);
        EXPECT_EQ(texts(again.err),
                  QStringList{"Nothing to continue: the lifetime run of 'Device 1' completed."});
    }
}

// Two runs of one label in one folder, both killed: the second takes "(2)" for its run record
// too, so the first stays continuable. --resume alone refuses naming both numbers; --number 1
// continues the first in its own files and record, and the second is then the one --resume
// continues.
TEST(LucivoltRun, TwoInterruptedRunsInOneFolderAreChosenByNumber) {
    QTemporaryDir dir;
    simtest::SimProcess sim(simtest::loopbackAddress(42));
    PanelState s(SettingsTab::Lifetime);
    s.setFromText("LIFETIME", "duration", "0.01"); // 36 s, cycles back to back
    s.setFromText("DEVICE", "pixel_list", "[3]");
    s.setFromText("SAVE", "directory", dir.path());
    const QString profile = writeProfile(dir, s.settingDict());
    const QStringList start{"lifetime", "--profile", profile, "--address", sim.address()};
    const QString one = dir.filePath("Device 1 Pixel 3 Lifetime.csv");
    const QString two = dir.filePath("Device 1 Pixel 3 Lifetime (2).csv");
    const QString record_one = dir.filePath("Device 1 Lifetime Run.json");
    const QString record_two = dir.filePath("Device 1 Lifetime Run (2).json");
    for (const QString& data : {one, two}) {
        Runner run(start);
        ASSERT_TRUE(testsupport::waitUntil([&] { return readAll(data).count("\r\n") >= 3; }));
        run.killHard();
        run.finish();
    }
    const QByteArray record_two_bytes = readAll(record_two);
    const QByteArray two_bytes = readAll(two);
    EXPECT_EQ(RunRecord::read(record_one)->data_files.first().name,
              "Device 1 Pixel 3 Lifetime.csv");
    EXPECT_EQ(RunRecord::read(record_two)->data_files.first().name,
              "Device 1 Pixel 3 Lifetime (2).csv");

    {
        const RunOutput r = Runner(start + QStringList{"--resume"}).finish();
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(texts(r.err),
                  QStringList{"Several lifetime runs of 'Device 1' in " + dir.path() +
                              " were interrupted: numbers 1, 2. Choose one with --number N."});
    }
    const qsizetype rows_one = readAll(one).count("\r\n");
    {
        const RunOutput r = Runner(start + QStringList{"--resume", "--number", "1"}).finish();
        EXPECT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
        ASSERT_FALSE(r.out.isEmpty());
        EXPECT_TRUE(texts(r.out).first().startsWith("Continuing the lifetime run of 'Device 1'"));
    }
    EXPECT_GT(readAll(one).count("\r\n"), rows_one);
    EXPECT_EQ(RunRecord::read(record_one)->state, RunRecord::State::Completed);
    EXPECT_EQ(readAll(record_two), record_two_bytes);
    EXPECT_EQ(readAll(two), two_bytes);
    EXPECT_EQ(readAll(dir.filePath("Device 1 Lifetime Summary.csv")),
              filestest::summaryOfDataFiles({{3, one}}));

    // The second run is still there to be continued, or completed when its time is up.
    const RunOutput r = Runner(start + QStringList{"--resume"}).finish();
    EXPECT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
    EXPECT_EQ(RunRecord::read(record_two)->state, RunRecord::State::Completed);
    EXPECT_EQ(readAll(dir.filePath("Device 1 Lifetime Summary (2).csv")),
              filestest::summaryOfDataFiles({{3, two}}));
    EXPECT_EQ(Runner(start + QStringList{"--number", "1"}).finish().exit_code, 2);
    EXPECT_EQ(Runner(start + QStringList{"--resume", "--number", "0"}).finish().exit_code, 2);
}

// A constant-current run killed outright continues with --resume at the last voltage in its
// rows, and holds its current from there; its settings file, record and summary carry the drive
// settings and the voltage rise.
TEST(LucivoltRun, AKilledConstantCurrentRunContinuesAtItsLastVoltage) {
    QTemporaryDir dir;
    simtest::SimProcess sim(simtest::loopbackAddress(31),
                            {"--aging", "0.9", "--time-scale", "200"});
    PanelState s(SettingsTab::Lifetime);
    s.setFromText("LIFETIME", "duration", "0.01"); // 36 s, cycles back to back
    s.setFromText("DEVICE", "pixel_list", "[3]");
    s.setFromText("SAVE", "directory", dir.path());
    const QString profile = writeProfile(dir, s.settingDict());
    const QStringList start{"lifetime",
                            "--profile",
                            profile,
                            "--address",
                            sim.address(),
                            "--set",
                            "LIFETIME.drive=1",
                            "--set",
                            "LIFETIME.hold_i=4",
                            "--set",
                            "LIFETIME.v_limit=9"};
    const QString data = dir.filePath("Device 1 Pixel 3 Lifetime.csv");
    {
        Runner first(start);
        if (!testsupport::waitUntil([&] { return readAll(data).count("\r\n") >= 6; })) {
            const RunOutput o = first.finish();
            FAIL() << (o.out + o.err).join('\n').toStdString();
        }
        first.killHard();
        first.finish();
    }
    QStringList rows = QString::fromLatin1(readAll(data)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 6);
    const QString last_v = rows.last().split(',')[1];
    const qsizetype rows_before = rows.size() - 1;
    sim.clearLog();
    const RunOutput r =
        Runner({"lifetime", "--profile", profile, "--address", sim.address(), "--resume"}).finish();
    EXPECT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
    const QStringList shots = sim.commands().filter(QRegularExpression("^smu1 oneshot "));
    ASSERT_FALSE(shots.isEmpty());
    EXPECT_EQ(shots.first(), "smu1 oneshot " + last_v);
    rows = QString::fromLatin1(readAll(data)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GT(rows.size() - 1, rows_before);
    double v_first = 0, v_last = 0;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(',');
        EXPECT_NEAR(cells[2].toDouble(), 0.004, 0.00004) << rows[i].toStdString();
        (i == 1 ? v_first : v_last) = cells[1].toDouble();
    }
    EXPECT_GT(v_last, v_first) << "the aging pixel needed more voltage";
    expectSwitchedOff(sim);

    const QString settings =
        QString::fromLatin1(readAll(dir.filePath("Settings/Device 1 Lifetime Settings.csv")));
    EXPECT_TRUE(settings.contains("Drive,Constant Current\r\nHold Current (mA),4.0\r\n"
                                  "Start Luminance (cd/m^2),0.0\r\nVoltage Limit (V),9.0\r\n"))
        << settings.toStdString();
    EXPECT_TRUE(readAll(dir.filePath("Device 1 Lifetime Run.json")).contains("\"hold_i\""));
    const QStringList summary =
        QString::fromLatin1(readAll(dir.filePath("Device 1 Lifetime Summary.csv"))).split("\r\n");
    ASSERT_GE(summary.size(), 2);
    EXPECT_TRUE(summary[0].endsWith(",Beta,V0 (V),dV at LT95 (V),dV at LT90 (V),dV at LT80 (V),"
                                    "dV at LT70 (V),dV at LT50 (V)"))
        << summary[0].toStdString();
    EXPECT_EQ(summary[1].split(',').value(10), rows[1].split(',')[1]) << "V0: the first row's";
}

TEST(LucivoltRun, APacedLineGivesTheSameCommandsAndTheSameFiles) {
    // The same sweep over the pseudo-terminal of an instrument that answers at once, one that
    // sends its replies at 9600 baud and one that hands them over in pieces 16 ms apart.
    struct Line {
        const char* name;
        QStringList args;
    };
    const Line lines[] = {{"unpaced", {}},
                          {"9600 baud", {"--baud", "9600"}},
                          {"pieces 16 ms apart", {"--chunk-ms", "16"}}};
    QStringList reference_commands;
    QList<QByteArray> reference_files;
    int n = 8;
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        QTemporaryDir dir;
        simtest::SimProcess sim(simtest::loopbackAddress(n++),
                                QStringList{"--seed", "5", "--no-tcp"} + line.args);
        const RunOutput r =
            Runner({"iv", "--profile", writeProfile(dir, ivlSettings(dir.path())), "--address",
                    sim.ptyPath(), "--set", "IVL.end_v=2.5", "--set", "DEVICE.pixel_list=[2]"})
                .finish();
        EXPECT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
        const QList<QByteArray> files{readAll(dir.filePath("Run 7 Pixel 2.csv")),
                                      readAll(dir.filePath("Settings/Run 7 IVL Settings.csv"))};
        EXPECT_FALSE(files[0].isEmpty());
        if (reference_commands.isEmpty()) {
            reference_commands = sim.commands();
            reference_files = files;
            continue;
        }
        EXPECT_EQ(sim.commands(), reference_commands);
        EXPECT_EQ(files, reference_files);
    }
}

TEST(LucivoltRun, AFailedSwitchOffExitsNonZeroSayingTheOutputMayBeOn) {
    const QStringList set{"--set", "IVL.end_v=2.0", "--set", "DEVICE.pixel_list=[2]"};
    // A dry run finds the final switch-off's first command.
    qsizetype n = 0;
    {
        QTemporaryDir dir;
        simtest::SimProcess sim(simtest::loopbackAddress(11), {"--no-tcp"});
        Runner(QStringList{"iv", "--profile", writeProfile(dir, ivlSettings(dir.path())),
                           "--address", sim.ptyPath()} +
               set)
            .finish();
        n = sim.commands().lastIndexOf("smu1 set voltage 0");
        ASSERT_GT(n, 0);
    }
    // Then the serial port vanishes right after it: the output stays on. The port is reached
    // through a link of its own that goes with it: the terminal's number may be handed to
    // another test's simulator.
    QTemporaryDir dir;
    const QString port = dir.filePath("q410");
    simtest::SimProcess sim(simtest::loopbackAddress(12),
                            {"--no-tcp", "--close-after", QString::number(n + 1), "--link", port});
    const RunOutput r =
        Runner(QStringList{"iv", "--profile", writeProfile(dir, ivlSettings(dir.path())),
                           "--address", port, "--switch-off-for", "0.05"} +
               set)
            .finish();
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(texts(r.out).filter("trying again every 2 s for up to 3 s.").size(), 1)
        << r.out.join('\n').toStdString();
    EXPECT_TRUE(
        texts(r.out).filter("Switch-off failed").first().endsWith("the output may still be on."))
        << r.out.join('\n').toStdString();
    EXPECT_TRUE(r.err.join('\n').contains("The switch-off failed: the output may still be on."))
        << r.err.join('\n').toStdString();
    // What was measured is saved all the same.
    EXPECT_FALSE(readAll(dir.filePath("Run 7 Pixel 2.csv")).isEmpty());
}

// The instrument goes away right after the final "smu1 set voltage 0" and comes back 3 s later:
// the switch-off tries again over new links until it is confirmed, and the run ends well.
// Gone for good instead, the switch-off goes on trying until a second Ctrl-C gives it up: exit 3.
TEST(LucivoltRun, TheSwitchOffRidesThroughAnOutageAndASecondCtrlCGivesItUp) {
    const QStringList set{"--set", "IVL.end_v=2.0", "--set", "DEVICE.pixel_list=[2]"};
    qsizetype n = 0;
    {
        QTemporaryDir dir;
        simtest::SimProcess sim(simtest::loopbackAddress(43));
        Runner(QStringList{"iv", "--profile", writeProfile(dir, ivlSettings(dir.path())),
                           "--address", sim.address()} +
               set)
            .finish();
        n = sim.commands().lastIndexOf("smu1 set voltage 0");
        ASSERT_GT(n, 0);
    }
    {
        QTemporaryDir dir;
        simtest::SimProcess sim(simtest::loopbackAddress(44),
                                {"--outage-after", QString::number(n + 1), "--outage-ms", "3000"});
        const RunOutput r =
            Runner(QStringList{"iv", "--profile", writeProfile(dir, ivlSettings(dir.path())),
                               "--address", sim.address()} +
                   set)
                .finish();
        EXPECT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
        const QStringList t = texts(r.out);
        EXPECT_EQ(t.filter("The instrument does not confirm the switch-off").size(), 1)
            << t.join('\n').toStdString();
        EXPECT_TRUE(t.contains("Output switched off.")) << t.join('\n').toStdString();
        expectSwitchedOff(sim);
    }
    QTemporaryDir dir;
    simtest::SimProcess sim(simtest::loopbackAddress(45),
                            {"--close-after", QString::number(n + 1)});
    Runner run(QStringList{"iv", "--profile", writeProfile(dir, ivlSettings(dir.path())),
                           "--address", sim.address()} +
               set);
    ASSERT_TRUE(run.waitForText("trying again every 2 s for up to 2 min."));
    run.interrupt();
    ASSERT_TRUE(run.waitForText("Stopping..."));
    run.interrupt();
    const RunOutput r = run.finish(30000);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_TRUE(r.err.contains("Giving up the switch-off...")) << r.err.join('\n').toStdString();
    EXPECT_EQ(texts(r.out).filter("Switch-off given up (").size(), 1)
        << r.out.join('\n').toStdString();
    EXPECT_TRUE(r.err.join('\n').contains("The switch-off failed: the output may still be on."));
    // What was measured is saved all the same.
    EXPECT_FALSE(readAll(dir.filePath("Run 7 Pixel 2.csv")).isEmpty());
}

// A save folder without room for the run's files is found before anything is driven.
TEST(LucivoltRun, ARunWithoutRoomForItsFilesIsRefusedBeforeDriving) {
    SmallDisk disk("64k");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    simtest::SimProcess sim(simtest::loopbackAddress(46));
    PanelState s(SettingsTab::Lifetime);
    s.setFromText("DEVICE", "pixel_list", "[1]"); // without a pause: about 36000 rows an hour
    s.setFromText("SAVE", "directory", disk.path());
    QTemporaryDir profiles;
    const RunOutput r = Runner({"lifetime", "--profile", writeProfile(profiles, s.settingDict()),
                                "--address", sim.address()})
                            .finish();
    EXPECT_EQ(r.exit_code, 2);
    ASSERT_EQ(r.err.size(), 1) << r.err.join('\n').toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d: Not enough free space in " +
                                   QRegularExpression::escape(disk.path()) +
                                   ": about \\d+ kB needed$")
                    .match(r.err.first())
                    .hasMatch())
        << r.err.first().toStdString();
    EXPECT_TRUE(sim.commands().isEmpty());
    EXPECT_TRUE(QDir(disk.path()).entryList(QDir::Files).isEmpty());
}

// The disk fills up during a lifetime run and has room again before it ends: the rows wait and
// are written, every file ends complete, and the run exits 0 saying that writing was delayed.
TEST(LucivoltRun, WritesDelayedByAFullDiskStillEndWithEveryFileComplete) {
    SmallDisk disk("8m");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    simtest::SimProcess sim(simtest::loopbackAddress(47));
    PanelState s(SettingsTab::Lifetime);
    s.setFromText("SYSTEM", "led_i_range", "1");   // no range search; cycles back to back
    s.setFromText("LIFETIME", "duration", "0.01"); // 36 s
    s.setFromText("DEVICE", "pixel_list", "[1]");
    s.setFromText("SAVE", "directory", disk.path());
    QTemporaryDir profiles;
    Runner run({"lifetime", "--profile", writeProfile(profiles, s.settingDict()), "--address",
                sim.address()});
    const QString data = disk.filePath("Device 1 Pixel 1 Lifetime.csv");
    ASSERT_TRUE(testsupport::waitUntil([&] { return readAll(data).count("\r\n") >= 3; }));
    disk.fill();
    ASSERT_TRUE(run.waitForText("Error saving data."));
    // A few more cycles wait in memory, then there is room again.
    const qsizetype measured = sim.commands().filter("smu1 oneshot").size();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return sim.commands().filter("smu1 oneshot").size() >= measured + 3; }));
    disk.unfill();
    const RunOutput r = run.finish();
    EXPECT_EQ(r.exit_code, 0) << r.err.join('\n').toStdString();
    EXPECT_TRUE(texts(r.out).contains("Writing was delayed, but every file of the run is "
                                      "complete in " +
                                      disk.path() + "."))
        << r.out.join('\n').toStdString();
    // Every reading is a row, once, in order.
    const QStringList rows = QString::fromLatin1(readAll(data)).split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(rows.size() - 1, sim.commands().filter("smu1 oneshot").size());
    EXPECT_EQ(readAll(disk.filePath("Device 1 Lifetime Summary.csv")),
              filestest::summaryOfDataFiles({{1, data}}));
    expectSwitchedOff(sim);
}

TEST(LucivoltRun, ExitCodesTellHowTheRunEnded) {
    using run::exitCode;
    using run::RunOutcome;
    const struct {
        RunOutcome outcome;
        int code;
    } cases[] = {
        {{true, false, false, false}, 0},
        {{true, true, false, false}, 0}, // Ctrl-C after the last measurement
        {{true, false, true, false}, 1}, // complete, but a file was not written
        {{false, true, false, false}, 130},
        {{false, false, true, false}, 1},
        {{false, false, false, false}, 1},
        {{true, false, false, true}, 3},
        {{false, true, true, true}, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exitCode(c.outcome), c.code) << c.outcome.complete << c.outcome.stopped
                                               << c.outcome.failed << c.outcome.output_may_be_on;
}

TEST(LucivoltRun, RefusedStartsAndBadOptions) {
    QTemporaryDir dir;
    PanelState s(SettingsTab::Lifetime);
    s.setFromText("SAVE", "directory", dir.path());
    s.setFromText("SAVE", "device", "");
    const QString profile = writeProfile(dir, s.settingDict());
    // No instrument is needed: nothing is sent before these checks.
    const QString nobody = simtest::loopbackAddress(7);
    {
        const RunOutput r =
            Runner({"lifetime", "--profile", profile, "--address", nobody}).finish();
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(texts(r.err), QStringList{"No device label entered"});
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"profile.ini"});
    }
    const struct {
        QStringList args;
        const char* err;
    } cases[] = {
        {{"iv", "--profile", dir.filePath("none.ini"), "--address", nobody},
         "Settings profile not found"},
        {{"lifetime", "--profile", profile, "--address", nobody, "--set", "IVL.start_v=1"},
         "unknown setting IVL.start_v"},
        {{"lifetime", "--profile", profile, "--address", nobody, "--set", "SYSTEM.osr=9"},
         "SYSTEM.osr"},
        {{"lifetime", "--profile", profile, "--address", nobody, "--set", "duration=1"},
         "SECTION.key=value"},
        {{"iv", "--profile", profile}, "--address"},
        {{"sweep", "--profile", profile, "--address", nobody}, "unexpected argument"},
        {{"iv", "--profile", profile, "--address", nobody}, "Error loading settings"},
    };
    QDir(dir.path()).mkdir("folder.ini");
    for (const auto& c : cases) {
        const RunOutput r = Runner(c.args).finish();
        EXPECT_EQ(r.exit_code, 2) << c.err;
        EXPECT_TRUE(r.err.join('\n').contains(c.err)) << r.err.join('\n').toStdString();
    }
    // A profile that is there but cannot be read says so.
    const RunOutput folder =
        Runner({"iv", "--profile", dir.filePath("folder.ini"), "--address", nobody}).finish();
    EXPECT_EQ(folder.exit_code, 2);
    EXPECT_EQ(folder.err,
              QStringList{"Settings profile is a folder: " + dir.filePath("folder.ini")});
    const RunOutput help = Runner({"--help"}).finish();
    EXPECT_EQ(help.exit_code, 0);
    const QString text = help.out.join('\n');
    for (const char* word :
         {"--profile", "--address", "--set", "--help", "LIFETIME.interval", "IVL.settle_time",
          "Ctrl-C", "Exit status", "--switch-off-for", "free space"})
        EXPECT_TRUE(text.contains(word)) << word;
}

// Nothing is driven for a run that cannot keep its data or that the engine would refuse: the
// instrument receives no command, no file is created, and the exit code is 2.
TEST(LucivoltRun, StartsThatCannotKeepTheirDataDriveNothing) {
    QTemporaryDir dir;
    simtest::SimProcess sim(simtest::loopbackAddress(8));
    filestest::writeAll(dir.filePath("a file"), "x");
    const struct {
        const char* name;
        SettingsTab tab;
        QString directory;
        QString device;
        QString pixels;
        QString message;
    } cases[] = {
        {"missing folder", SettingsTab::Ivl, dir.filePath("missing"), "D", "[1]",
         "Save directory does not exist"},
        {"file in the way", SettingsTab::Ivl, dir.filePath("a file"), "D", "[1]",
         "Save directory does not exist"},
        {"slash", SettingsTab::Ivl, dir.path(), "a/b", "[1]", deviceLabelMessage()},
        {"colon", SettingsTab::Lifetime, dir.path(), ":", "[1]", deviceLabelMessage()},
        {"300 characters", SettingsTab::Ivl, dir.path(), QString(300, u'x'), "[1]",
         "Device label not valid: the file names would be too long"},
        {"no pixel, lifetime", SettingsTab::Lifetime, dir.path(), "D", "[]", "No pixels selected."},
        {"no pixel, I-V", SettingsTab::Ivl, dir.path(), "D", "[]", "No pixels selected."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelState s(c.tab);
        s.setFromText("SAVE", "directory", c.directory);
        s.setFromText("SAVE", "device", c.device);
        s.setFromText("DEVICE", "pixel_list", c.pixels);
        QTemporaryDir profiles;
        const QString profile = writeProfile(profiles, s.settingDict());
        const RunOutput r = Runner({c.tab == SettingsTab::Ivl ? "iv" : "lifetime", "--profile",
                                    profile, "--address", sim.address()})
                                .finish();
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(texts(r.err), QStringList{c.message});
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"a file"});
        EXPECT_TRUE(sim.commands().isEmpty()) << sim.commands().join('\n').toStdString();
    }
}

// A full disk: the I-V run leaves no partial file and says what was not written; the lifetime
// run warns once, keeps its rows waiting and says at its end how many were not written.
TEST(LucivoltRun, FullDiskIsReportedOnceAndLeavesNoPartialFile) {
    QTemporaryDir dir;
    simtest::SimProcess sim(simtest::loopbackAddress(9));
    SettingDict ivl = ivlSettings(dir.path());
    ivl.set("IVL", "hysteresis", 0);
    const QString ivlProfile = writeProfile(dir, ivl);
    PanelState life(SettingsTab::Lifetime);
    life.setFromText("SYSTEM", "led_i_range", "1"); // no range search; cycles back to back
    life.setFromText("DEVICE", "pixel_list", "[1]");
    life.setFromText("SAVE", "directory", dir.path());
    QTemporaryDir profiles;
    const QString lifeProfile = writeProfile(profiles, life.settingDict());
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);

    std::unique_ptr<Runner> run;
    {
        // Inherited by the runner: its files may hold 100 bytes each, a header but no more.
        filestest::FileSizeLimit limit(100);
        run = std::make_unique<Runner>(
            QStringList{"iv", "--profile", ivlProfile, "--address", sim.address()});
    }
    RunOutput r = run->finish();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(texts(r.err), (QStringList{"Error saving data.",
                                         "Not written: the data of pixel(s) 2, 5 and the settings "
                                         "file; the measured points are lost when the program "
                                         "ends."}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before) << "no partial file";

    sim.clearLog();
    {
        filestest::FileSizeLimit limit(100);
        run = std::make_unique<Runner>(
            QStringList{"lifetime", "--profile", lifeProfile, "--address", sim.address()});
    }
    // Stopped after a few cycles that found no room.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return sim.commands().filter("smu1 oneshot").size() >= 4; }));
    run->interrupt();
    r = run->finish();
    EXPECT_EQ(r.exit_code, 130);
    r.err.removeAll(QStringLiteral("Stopping..."));
    // One warning for the whole run, not one per cycle; the run record cannot be written either,
    // which is said once.
    QStringList err = texts(r.err);
    EXPECT_EQ(err.filter(QRegularExpression("^The run record could not be written \\(.*\\): if "
                                            "the run is interrupted it cannot be continued.$"))
                  .size(),
              1)
        << err.join('\n').toStdString();
    err.removeIf([](const QString& line) { return line.startsWith("The run record"); });
    ASSERT_EQ(err.size(), 5) << err.join('\n').toStdString();
    EXPECT_EQ(err[0], "Error saving measurement settings.");
    EXPECT_EQ(err[1], "Error saving lifetime summary. Trying again later and when the run ends.");
    EXPECT_EQ(err[2], "Error saving data. The disk is full: 1 row is waiting to be written; "
                      "trying again at every cycle.");
    EXPECT_TRUE(err[3].startsWith("Not written: ")) << err[3].toStdString();
    EXPECT_EQ(err[4], "Error saving lifetime summary.");
    const QString data = dir.filePath("Device 1 Pixel 1 Lifetime.csv");
    EXPECT_EQ(readAll(data).count("\r\n"), 1) << "the header, and no partial row";
    expectSwitchedOff(sim);
}
