// The catalogue of saved runs: runs by record and by file names, their states, and that looking
// changes nothing.
#include "runs/RunCatalogue.h"

#include "core/NumberText.h"
#include "core/SettingsTable.h"
#include "files/FileFunctions.h"
#include "files/LifetimeResume.h"
#include "files/LifetimeSummary.h"
#include "files/RunRecord.h"
#include "files/SaveSequences.h"
#include "runs/RunFigures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace lucivolt;

namespace {

// Builds result folders on disk in temporary directories, scans them with scanFolder and checks
// the runs, states and figures that come back. The helpers in the unnamed namespace make the
// inputs: I-V results with round numbers, lifetime files from a known decay law, and run records
// that can claim to be running. Some tests go through the program's own save classes, others write
// files by hand to imitate older, damaged or foreign ones. The figure tests then pass the scanned
// runs through loadRun and runFigures, and on to the CSV, the groups or the acceleration fit. This
// sink collects errors so that a test can require that a save reported none.
class Sink : public MessageSink {
public:
    void printMessage(const QString&) override {}
    void printError(const QString& text) override { errors.append(text); }
    void dataSaved() override {}
    QStringList errors;
};

// ASSERT_TRUE in a helper returns only from the helper, so a file that cannot be opened marks the
// test as failed but the caller goes on. The file is closed when f goes out of scope, before a
// scan can read it.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The pixel area of 0.5 cm^2 is relied on later: it is checked in the scanned run and divides the
// current in the current density of the figures CSV.
SettingDict ivlSettings(const QString& dir, const QString& device) {
    SettingDict d = initialSettings(SettingsTab::Ivl);
    d.set("SAVE", "directory", dir);
    d.set("SAVE", "device", device);
    d.set("DEVICE", "pixel_area", 0.5);
    return d;
}

// Every pixel gets the same curve, so expected figures can be worked out by hand and the spread
// within a group is exactly zero. Both efficiencies rise with k, which puts their maxima at the
// last point, 5 V.
IvlResult ivResult(const QList<int>& pixels) {
    IvlResult r;
    for (int p : pixels) {
        PixelSeries s{p, {}};
        for (int k = 0; k <= 5; ++k) {
            Point pt;
            pt[Quantity::Voltage] = k;
            pt[Quantity::Current] = 1e-4 * k * k;
            // Gives 0, 100, 400, 900, 1600 and 2500 cd/m^2 at 0 to 5 V. 100 cd/m^2 falls exactly
            // on a point and 1000 falls between two, so the figures test covers both a direct hit
            // and an interpolation.
            pt[Quantity::Luminance] = 100.0 * k * k;
            pt[Quantity::CurrentEfficiency] = 10.0 + k;
            pt[Quantity::PowerEfficiency] = 5.0 + k;
            s.series.append(pt);
        }
        r.append(s);
    }
    return r;
}

// A lifetime data file of a stretched exponential, `rows` rows an hour apart.
QByteArray lifetimeBytes(double l0, double tau_h, double beta, int rows, double noise = 0.0,
                         std::mt19937* rng = nullptr) {
    std::normal_distribution<double> n(0.0, 1.0);
    // csvBytes is handed columns here: each CellList is a column with a single cell, so one call
    // produces one line of the file.
    QList<CellList> header;
    for (const QString& h : lifetimeDataHeader())
        header.append(CellList{h});
    QByteArray out = csvBytes(header);
    for (int k = 0; k < rows; ++k) {
        // The rows spread evenly over two tau, whatever their count: with tau_h 10 and 30 rows
        // they are 40 minutes apart and the last is at 29 * 20 / 30 = 19.33 h.
        const double t_h = k * tau_h * 2.0 / rows;
        // The first row is exactly l0 before noise, and at t = tau_h the luminance is l0 / e for
        // any beta. With beta 0.8, half of l0 is passed at about 0.63 tau, well inside the rows.
        double l = l0 * std::exp(-std::pow(t_h / tau_h, beta));
        // Noise is relative to the luminance and needs a generator; without one the noise argument
        // has no effect and the bytes are the same on each call.
        if (rng)
            l *= 1.0 + noise * n(*rng);
        // Eight cells in the order of lifetimeDataHeader(): the time in seconds comes first and
        // the luminance fifth. The test that parses these lines itself depends on both positions
        // and on the count of eight.
        QList<CellList> row{{t_h * 3600.0}, {4.0},      {0.001}, {l * 0.5}, {l},
                            {12.0},         {l / 10.0}, {1.0}};
        out += csvBytes(row);
    }
    return out;
}

// A lifetime run record naming `pixels`' files, state running unless said.
void writeLifetimeRecord(const QString& dir, const QString& device, const QList<int>& pixels,
                         RunRecord::State state = RunRecord::State::Running) {
    // The record alone says what state the run was in; tests that need a lock holder add the lock
    // afterwards. The multi-line notes and the batch, operator and duration are there to be read
    // back from the scan.
    RunRecord r;
    r.state = state;
    r.origin_utc = QDateTime::currentDateTimeUtc();
    r.settings = initialSettings(SettingsTab::Lifetime);
    r.settings.set("SAVE", "directory", dir);
    r.settings.set("SAVE", "device", device);
    r.settings.set("SAVE", "batch", "B7");
    r.settings.set("SAVE", "operator", "Ada");
    r.settings.set("SAVE", "notes", "first line\nsecond line");
    r.settings.set("LIFETIME", "duration", 24.0);
    for (int p : pixels) {
        const QString name = lifetimeDataFileName(device, p);
        r.data_files.append({p, name});
        writeAll(QDir(dir).filePath(name), lifetimeBytes(1000.0, 10.0, 0.8, 30));
    }
    r.write();
}

// The result points into the caller's list, so that list must outlive it and stay unchanged; null
// means no match. The kind is not compared: if an I-V and a lifetime run share label and number,
// the first in the list is returned.
const CatalogueRun* find(const QList<CatalogueRun>& runs, const QString& device,
                         qint64 number = 1) {
    for (const CatalogueRun& r : runs)
        if (r.device == device && r.number == number)
            return &r;
    return nullptr;
}

// Names, sizes, times and contents of every file below `dir`.
QStringList snapshot(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // The modification time is part of the entry, so rewriting a file with identical bytes
        // still shows up as a change.
        out.append(path + QString::number(it.fileInfo().size()) +
                   it.fileInfo().lastModified().toString(Qt::ISODateWithMs) +
                   QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex());
    }
    // QDirIterator promises no order, so without sorting two snapshots of an untouched folder
    // could differ.
    out.sort();
    return out;
}

} // namespace

// I-V saves get a record under their number; data files that no record names are grouped by
// label and number; a broken record leaves its files found by name with a note.
TEST(RunCatalogue, RunsByRecordAndByName) {
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    Sink sink;
    // Both rounds save under the same label into the same folder, which makes the second save take
    // number 2 for its record, data and settings files.
    for (int k = 0; k < 2; ++k) {
        IvlSave save(sink);
        // The facts have to be set before saveData, which writes the record; the Completed state
        // given here is what the scan is later expected to report.
        save.setRunFacts({QDateTime::currentDateTimeUtc().addSecs(-60),
                          QDateTime::currentDateTimeUtc(),
                          RunRecord::State::Completed,
                          {}});
        ASSERT_TRUE(
            save.saveData(ivResult({1, 3}), ivlSettings(dir, "Dev A"), ivlSettings(dir, "Dev A")));
    }
    EXPECT_TRUE(QFileInfo::exists(dir + "/Dev A IVL Run.json"));
    EXPECT_TRUE(QFileInfo::exists(dir + "/Dev A IVL Run (2).json"));
    EXPECT_TRUE(sink.errors.isEmpty());

    const QByteArray iv = "V (V),I (A),Illuminance (lx),Luminance (cd/m^2),White Count,CE "
                          "(cd/A),PE (lm/W)\r\n1.0,0.001,1.0,2.0,3.0,4.0,5.0\r\n";
    writeAll(dir + "/Old Pixel 1.csv", iv);
    writeAll(dir + "/Old Pixel 2.csv", iv);
    writeAll(dir + "/Old Pixel 1 (2).csv", iv);
    writeAll(dir + "/Old Pixel 4 Lifetime.csv", lifetimeBytes(500.0, 5.0, 1.0, 10));
    writeAll(dir + "/Broken Pixel 1 Lifetime.csv", lifetimeBytes(500.0, 5.0, 1.0, 10));
    // The JSON stops in the middle of a string, as after an interrupted write. The matching data
    // file above is intact, so the run can still be found by its name.
    writeAll(dir + "/Broken Lifetime Run.json", "{\"format\": 1, \"kind\": \"lifet");
    writeAll(dir + "/notes.txt", "not a run");

    QStringList folder_notes;
    const QList<CatalogueRun> runs = scanFolder(dir, &folder_notes);
    // The unreadable record does not count as a trouble of the folder: its message is expected in
    // the problems of the run itself.
    EXPECT_TRUE(folder_notes.isEmpty());
    // Dev A 1 and 2, Old I-V 1 (pixels 1 and 2), Old I-V 2 (pixel 1), Old lifetime 1 (pixel 4) and
    // Broken lifetime 1. The text file adds nothing.
    ASSERT_EQ(runs.size(), 6);

    const CatalogueRun* a2 = find(runs, "Dev A", 2);
    ASSERT_TRUE(a2);
    EXPECT_EQ(a2->kind, RunKind::Ivl);
    EXPECT_EQ(a2->state, RunState::Completed);
    EXPECT_EQ(a2->pixels(), (QList<int>{1, 3}));
    EXPECT_TRUE(a2->files[1].path.endsWith("Dev A Pixel 3 (2).csv"));
    EXPECT_TRUE(a2->settings_path.endsWith("Settings/Dev A IVL Settings (2).csv"));
    EXPECT_EQ(a2->pixel_area_cm2, 0.5);
    EXPECT_TRUE(a2->problems.isEmpty());

    // Searched by hand because Old has both an I-V and a lifetime run with number 1, which find()
    // cannot tell apart.
    const CatalogueRun* old1 = nullptr;
    for (const CatalogueRun& r : runs)
        if (r.device == "Old" && r.kind == RunKind::Ivl && r.number == 1)
            old1 = &r;
    ASSERT_TRUE(old1);
    EXPECT_EQ(old1->state, RunState::Unrecorded);
    EXPECT_EQ(old1->pixels(), (QList<int>{1, 2}));
    ASSERT_TRUE(find(runs, "Old", 2));
    EXPECT_EQ(find(runs, "Old", 2)->pixels(), QList<int>{1});

    const CatalogueRun* broken = find(runs, "Broken");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->pixels(), QList<int>{1});
    ASSERT_EQ(broken->problems.size(), 1);
    EXPECT_TRUE(broken->problems[0].startsWith("The run record cannot be read"));
}

// A record that says running: interrupted when no one holds its lock, running here when this
// program does, running elsewhere when a live process on this or another station does.
TEST(RunCatalogue, StateOfARunningRecordFollowsItsLock) {
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    writeLifetimeRecord(dir, "Killed", {1, 2});
    writeLifetimeRecord(dir, "Here", {1});
    writeLifetimeRecord(dir, "Other", {1});
    writeLifetimeRecord(dir, "Remote", {1});
    writeLifetimeRecord(dir, "Dead", {1});
    writeLifetimeRecord(dir, "Done", {1}, RunRecord::State::Completed);

    // The lock is held by this process and released by the destructor, so the object has to stay
    // in scope until the scan is done.
    QLockFile here(dir + "/Here Lifetime Run.lock");
    ASSERT_TRUE(here.tryLock(0));
    // Two runs of one label, each with its record under its number: the first was killed, the
    // second goes on here.
    Sink sink;
    SettingDict twice = initialSettings(SettingsTab::Lifetime);
    twice.set("SAVE", "directory", dir);
    twice.set("SAVE", "device", "Twice");
    twice.set("DEVICE", "pixel_list", QVariant::fromValue(QList<int>{2}));
    {
        // The keeper is a temporary that is gone at the end of its statement, so nobody holds the
        // first run by the time of the scan and it is expected as interrupted.
        LifetimeSave save(sink);
        ASSERT_TRUE(save.createDataFiles(twice));
        LifetimeRunKeeper(sink).begin(save, twice, QDateTime::currentDateTimeUtc());
    }
    // Unlike the first pair, this save and its keeper live to the end of the test, which keeps the
    // second run held during the scan.
    LifetimeSave second_save(sink);
    ASSERT_TRUE(second_save.createDataFiles(twice));
    LifetimeRunKeeper second(sink);
    second.begin(second_save, twice, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(QFileInfo::exists(dir + "/Twice Lifetime Run (2).json"));
    // Supplies the process number of a live process other than this one. It has to outlast the
    // scan, hence the long sleep, and is ended at the bottom of the test.
    QProcess other;
    other.start("sleep", {"60"});
    ASSERT_TRUE(other.waitForStarted());
    // Process number, program name and host name on a line each, the way a QLockFile begins its
    // file.
    const auto lockText = [](qint64 pid, const QString& host) {
        return QByteArray::number(pid) + "\nlucivolt\n" + host.toUtf8() + "\n";
    };
    writeAll(dir + "/Other Lifetime Run.lock",
             lockText(other.processId(), QSysInfo::machineHostName()));
    // A process number from another host cannot be looked up on this one, so the host name alone
    // has to make this run count as running elsewhere.
    writeAll(dir + "/Remote Lifetime Run.lock", lockText(4242, "station-b"));
    // A lock left by a process that has ended.
    QProcess ended;
    ended.start("true", {});
    ASSERT_TRUE(ended.waitForFinished());
    // QProcess::processId() is 0 once the process has finished, in which case 999999 is written
    // instead. The host must be this machine's: with a foreign name the lock would be judged like
    // the Remote one.
    writeAll(
        dir + "/Dead Lifetime Run.lock",
        lockText(ended.processId() > 0 ? ended.processId() : 999999, QSysInfo::machineHostName()));

    // Taken after all locks are in place, so it covers them too. Probing by trying to take a lock
    // would fail this check, since QLockFile removes a stale lock file when it does so.
    const QStringList before = snapshot(dir);
    const QList<CatalogueRun> runs = scanFolder(dir);
    EXPECT_EQ(snapshot(dir), before); // nothing taken, removed or written

    EXPECT_EQ(find(runs, "Killed")->state, RunState::Interrupted);
    EXPECT_EQ(find(runs, "Here")->state, RunState::RunningHere);
    EXPECT_EQ(find(runs, "Other")->state, RunState::RunningElsewhere);
    EXPECT_EQ(find(runs, "Remote")->state, RunState::RunningElsewhere);
    EXPECT_TRUE(find(runs, "Remote")->lock_holder.startsWith("station-b"));
    EXPECT_EQ(find(runs, "Other")->stateText(), "running in another program");
    EXPECT_EQ(find(runs, "Remote")->stateText(), "running on another station");
    EXPECT_EQ(find(runs, "Dead")->stateText(), "interrupted");
    EXPECT_EQ(find(runs, "Dead")->state, RunState::Interrupted);
    EXPECT_EQ(find(runs, "Done")->state, RunState::Completed);
    ASSERT_TRUE(find(runs, "Twice", 1) && find(runs, "Twice", 2));
    EXPECT_EQ(find(runs, "Twice", 1)->state, RunState::Interrupted);
    EXPECT_EQ(find(runs, "Twice", 2)->state, RunState::RunningHere);
    EXPECT_TRUE(find(runs, "Twice", 2)->record_path.endsWith("/Twice Lifetime Run (2).json"));
    ASSERT_EQ(find(runs, "Twice", 2)->files.size(), 1);
    EXPECT_TRUE(find(runs, "Twice", 2)->files[0].path.endsWith("/Twice Pixel 2 Lifetime (2).csv"));
    EXPECT_TRUE(find(runs, "Twice", 2)->settings_path.endsWith("Twice Lifetime Settings (2).csv"));

    const CatalogueRun* killed = find(runs, "Killed");
    EXPECT_EQ(killed->pixels(), (QList<int>{1, 2}));
    EXPECT_EQ(killed->batch, "B7");
    EXPECT_EQ(killed->operator_name, "Ada");
    EXPECT_EQ(killed->notesFirstLine(), "first line");
    EXPECT_EQ(killed->duration_h, 24.0);
    // The record was created moments ago, so the elapsed time can only come from the data: 30 rows
    // over 20 h end at 29 * 20 / 30 = 19.33 h.
    EXPECT_NEAR(killed->elapsed_h, 29 * 20.0 / 30, 1e-9);
    other.kill();
    other.waitForFinished();
}

// The note is what lets a caller tell a missing folder from one that simply holds no runs, as both
// return an empty list.
TEST(RunCatalogue, AFolderThatIsNotThereGivesNoRunsAndANote) {
    QStringList notes;
    EXPECT_TRUE(scanFolder("/nonexistent/lucivolt-results", &notes).isEmpty());
    EXPECT_EQ(notes.size(), 1);
}

// The figures of a lifetime run read from its files equal those of its summary file.
TEST(RunFigures, LifetimeFiguresFromFilesEqualTheSummary) {
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    // A fixed seed keeps the noise the same from run to run, so a failure can be repeated.
    std::mt19937 rng(7);
    const QByteArray bytes = lifetimeBytes(812.5, 37.0, 0.7, 500, 0.01, &rng);
    writeAll(dir + "/S Pixel 2 Lifetime.csv", bytes);
    PixelLifetime direct;
    // mid(1) drops the header and trimmed() the carriage return. An empty piece after the last
    // line break splits into one cell and is left out by the count of eight.
    for (const QByteArray& line : bytes.split('\n').mid(1)) {
        const QList<QByteArray> cells = line.trimmed().split(',');
        if (cells.size() == 8)
            direct.addRow(cells[0].toDouble(), cells[4].toDouble());
    }
    const QList<CatalogueRun> runs = scanFolder(dir);
    ASSERT_EQ(runs.size(), 1);
    const QList<PixelFigureRow> rows = runFigures(loadRun(runs[0]), FigureOptions{});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].pixel, 2);
    // Comparing the summary's bytes checks all its figures at once, at the precision in which they
    // are written. Both sides use pixel 2 so that only the figures can differ.
    EXPECT_EQ(lifetimeSummaryBytes({{2, *rows[0].life}}),
              lifetimeSummaryBytes({{2, direct.figures()}}));
    EXPECT_TRUE(rows[0].life->lt50_projected_h.has_value());
}

// The figures CSV of a small I-V run, by hand, and the group statistics.
TEST(RunFigures, FiguresCsvAndGroups) {
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    Sink sink;
    IvlSave save(sink);
    SettingDict s = ivlSettings(dir, "D");
    s.set("SAVE", "batch", "B1");
    ASSERT_TRUE(save.saveData(ivResult({1, 2}), s, s));
    const QList<CatalogueRun> runs = scanFolder(dir);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].batch, "B1");
    FigureOptions options;
    // Selects the voltage of the J column, which also appears in that column's heading as 3.0 V.
    options.density_voltage = 3.0;
    const QList<PixelFigureRow> rows = runFigures(loadRun(runs[0]), options);
    ASSERT_EQ(rows.size(), 2);
    // L = 100 k^2: 1 cd/m^2 at a tenth of the way from 0 V to 1 V; max CE 15 at 5 V, 2500;
    // 100 cd/m^2 at 1 V exactly (CE 11, PE 6); 1000 between 3 V (900) and 4 V (1600): 1/7;
    // J at 3 V: 0.9 mA over 0.5 cm^2.
    const QByteArray csv = figuresCsv(rows, options);
    const QList<QByteArray> lines = csv.split('\n');
    EXPECT_EQ(lines[0].trimmed(),
              "Device,Kind,Run,Pixel,Batch,Operator,Turn-on V (V),Max CE (cd/A),V at max CE "
              "(V),L at max CE (cd/m^2),Max PE (lm/W),V at max PE (V),L at max PE "
              "(cd/m^2),CE at 100 cd/m^2 (cd/A),PE at 100 cd/m^2 (lm/W),V at 100 cd/m^2 "
              "(V),CE at 1000 cd/m^2 (cd/A),PE at 1000 cd/m^2 (lm/W),V at 1000 cd/m^2 (V),J at "
              "3.0 V (mA/cm^2),L0 (cd/m^2),LT95 (h),LT90 (h),LT80 (h),LT70 (h),LT50 (h),LT50 "
              "projected (h),Tau (h),Beta");
    // (1000 - 900) / (1600 - 900) = 1/7 is the way from the 3 V point to the 4 V point. The same
    // fraction carries the other quantities: 3.143 V, CE 13.143 and PE 8.143.
    const double f = 100.0 / 700.0;
    // Values without a short decimal form go through numberText so that they are rounded like the
    // CSV's own. The empty field after B1 is the operator, and the nine at the end are the
    // lifetime columns, which an I-V run leaves blank.
    const QByteArray expected =
        "D,I-V,1,1,B1,," + numberText(0.01).toLatin1() +
        ",15.0,5.0,2500.0,10.0,5.0,2500.0,11.0,6.0,1.0," + numberText(13.0 + f).toLatin1() + "," +
        numberText(8.0 + f).toLatin1() + "," + numberText(3.0 + f).toLatin1() + "," +
        numberText(0.0009 / 0.5 * 1000.0).toLatin1() + ",,,,,,,,,";
    EXPECT_EQ(lines[1].trimmed(), expected);
    // Checked separately because trimmed() above hides the carriage return.
    EXPECT_TRUE(csv.endsWith("\r\n"));

    const QList<FigureGroup> groups = groupFigures(rows, GroupBy::Batch);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].name, "B1");
    EXPECT_EQ(groups[0].members.size(), 2);
    // Index 1 is the second figure column, max CE, which is 15 cd/A for both pixels; hence a
    // spread of zero, and a tie for best that goes to 0.
    EXPECT_EQ(*groups[0].mean[1], 15.0);
    EXPECT_EQ(*groups[0].sd[1], 0.0);
    EXPECT_EQ(groups[0].best, 0);
}

// Synthetic lifetime files at three starting luminances with a known exponent and 2 % noise:
// the catalogue, the figures and the fit recover it.
TEST(RunFigures, AccelerationFromSyntheticFiles) {
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    std::mt19937 rng(1234);
    // Scatters tau from pixel to pixel, apart from the noise on each luminance reading. Both draw
    // from the same generator, so changing the number or order of pixels or rows changes the
    // values drawn after it.
    std::normal_distribution<double> scatter(0.0, 0.02);
    const double n_true = 1.7;
    int run = 0;
    for (const double l0 : {400.0, 1200.0, 3600.0}) {
        ++run;
        for (int pixel = 1; pixel <= 4; ++pixel) {
            // Gives tau of roughly 1424 h, 220 h and 34 h at 400, 1200 and 3600 cd/m^2, before
            // scatter.
            const double tau = 300.0 * std::pow(l0 / 1000.0, -n_true) * std::exp(scatter(rng));
            writeAll(dir + QStringLiteral("/Run%1 Pixel %2 Lifetime.csv").arg(run).arg(pixel),
                     lifetimeBytes(l0, tau, 0.8, 800, 0.02, &rng));
        }
    }
    QList<PixelFigureRow> rows;
    for (const CatalogueRun& r : scanFolder(dir))
        rows += runFigures(loadRun(r), FigureOptions{});
    // Three labels with four pixels each; a file missed by the scan would show here rather than as
    // a slightly different fit.
    ASSERT_EQ(rows.size(), 12);
    const auto fit = fitAcceleration(accelerationSamples(rows, LifetimeLevel::LT50), 1000.0);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->n, n_true, 0.05);
    // A stretched exponential reaches half at tau * (ln 2)^(1 / beta). At the target of 1000
    // cd/m^2 tau is 300 h, which gives about 190 h.
    const double truth = 300.0 * std::pow(std::log(2.0), 1.0 / 0.8);
    // Dividing by the true value makes the tolerance relative, 10 % of the lifetime.
    EXPECT_NEAR(fit->lt_at_target_h / truth, 1.0, 0.1);
    // Noise makes the starting luminances of the four pixels of a run differ slightly, yet they
    // have to count as one group.
    EXPECT_EQ(fit->l0_groups, 3);
}
