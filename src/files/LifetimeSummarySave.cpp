#include "files/LifetimeSummarySave.h"

#include "core/Errors.h"
#include "core/SettingsTable.h"
#include "files/FileFailure.h"
#include "files/FilePlatform.h"
#include "files/LifetimeSummary.h"
#include "files/SaveSequences.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace lucivolt {

namespace {

const QString kFailed = QStringLiteral("Error saving lifetime summary.");
const QString kFailedRetried =
    kFailed + QStringLiteral(" Trying again later and when the run ends.");

} // namespace

// Adds the rows in the first `size` bytes of the lifetime data file at `path` (the rows there
// before the run went on appending) to `pixel`'s figures: the time and the luminance, from the
// columns of those headings. Rows that do not parse (a damaged line, a number that is not one)
// are skipped. False when the file cannot be read or lacks a column.
bool addDataFileRows(LifetimeAnalysis& analysis, int pixel, const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> headings = file.readLine().trimmed().split(',');
    const qsizetype time = headings.indexOf(lifetimeDataHeader().first().toLatin1());
    const qsizetype luminance = headings.indexOf(QByteArrayLiteral("Luminance (cd/m^2)"));
    // Voltage and current, for the voltage rise of a constant-current run: optional.
    const qsizetype voltage = headings.indexOf(QByteArrayLiteral("V (V)"));
    const qsizetype current = headings.indexOf(QByteArrayLiteral("I (A)"));
    if (time < 0 || luminance < 0)
        return false;
    const qsizetype needed = std::max(time, luminance) + 1;
    const auto optional = [](const QList<QByteArray>& cells, qsizetype at) {
        bool ok = false;
        const double v = at >= 0 && at < cells.size() ? cells[at].toDouble(&ok) : 0.0;
        return ok ? v : std::nan("");
    };
    while (file.pos() < size && !file.atEnd()) {
        const QList<QByteArray> cells = file.readLine().trimmed().split(',');
        if (cells.size() < needed)
            continue;
        bool time_ok = false;
        bool luminance_ok = false;
        const double t = cells[time].toDouble(&time_ok);
        const double l = cells[luminance].toDouble(&luminance_ok);
        if (time_ok && luminance_ok)
            analysis.addRow(pixel, t, l, optional(cells, voltage), optional(cells, current));
    }
    return file.error() == QFileDevice::NoError;
}

// The figures of the rows already in a run's data files, read on the seeder thread and taken on
// the owning thread once it has finished.
struct LifetimeSummarySave::Seed {
    LifetimeAnalysis analysis;
    QStringList unreadable; // file names
};

LifetimeSummarySave::~LifetimeSummarySave() {
    if (m_seeder)
        m_seeder->wait();
}

LifetimeSummarySave::LifetimeSummarySave(MessageSink& sink, std::chrono::milliseconds period)
    : m_sink(sink) {
    m_timer.setInterval(period);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { writeIfChanged(); });
}

LifetimeSummarySave::RunFiles LifetimeSummarySave::runFiles(const LifetimeSave& save) {
    return {save.savesToFolder(), save.summaryFile(), save.filePaths()};
}

void LifetimeSummarySave::post(std::function<void()> task) {
    if (m_post)
        m_post(std::move(task));
    else
        task();
}

void LifetimeSummarySave::beginRun(const SettingDict& settings, const RunFiles& run) {
    m_timer.stop();
    takeSeed();
    m_end = {};
    QList<int> pixels;
    try {
        pixels = settings.toIntList(QStringLiteral("DEVICE"), QStringLiteral("pixel_list"));
    } catch (const ValueFailure&) {
    }
    m_analysis = LifetimeAnalysis(pixels);
    m_voltage_rise = constantCurrentDrive(settings);
    m_path.clear();
    m_changed = false;
    m_failing = false;
    m_to_folder = run.to_folder;
    if (!m_to_folder)
        return;
    m_path = run.summary_file;
    m_timer.start();
    const QStringList files = run.data_files;
    // The rows there now: the ones the run appends from here on come as cycles.
    QList<qint64> sizes;
    for (const QString& f : files)
        sizes.append(QFileInfo(f).size());
    const qint64 header = lifetimeDataHeader().join(u',').toLatin1().size() + 2;
    if (std::none_of(sizes.begin(), sizes.end(), [&](qint64 size) { return size > header; })) {
        write(m_path, [this](bool written, bool) {
            if (!written)
                m_sink.printError(kFailedRetried);
        });
        return;
    }
    auto seed = std::make_shared<Seed>(Seed{m_analysis, {}});
    m_seed = seed;
    m_seeder.reset(QThread::create([seed, pixels, files, sizes] {
        for (qsizetype i = 0; i < std::min(pixels.size(), files.size()); ++i)
            if (!addDataFileRows(seed->analysis, pixels[i], files[i], sizes[i]))
                seed->unreadable.append(QFileInfo(files[i]).fileName());
    }));
    QObject::connect(m_seeder.get(), &QThread::finished, &m_timer, [this, seed] {
        // A seed that endRun or a new run has taken already is not taken twice.
        if (m_seed != seed || !takeSeed())
            return;
        if (m_seeded)
            m_seeded();
        // An end that waited for the rows writes the final figures at once.
        if (m_end)
            return finishEnd(std::exchange(m_end, {}));
        write(m_path, [this](bool written, bool) {
            if (!written)
                m_sink.printError(kFailedRetried);
        });
    });
    m_seeder->start();
}

bool LifetimeSummarySave::takeSeed() {
    if (!m_seed)
        return false;
    m_seeder->wait();
    for (const QString& name : m_seed->unreadable)
        m_sink.printError(QStringLiteral("The rows in \"%1\" could not be read: the lifetime "
                                         "figures leave them out.")
                              .arg(name));
    m_analysis = std::move(m_seed->analysis);
    for (const CycleRecord& cycle : m_pending)
        m_analysis.addCycle(cycle);
    m_pending.clear();
    m_seed.reset();
    m_seeder.reset();
    m_changed = true;
    return true;
}

void LifetimeSummarySave::addCycle(const CycleRecord& cycle) {
    if (m_seed)
        m_pending.append(cycle);
    else
        m_analysis.addCycle(cycle);
    m_changed = true;
}

void LifetimeSummarySave::endRun(std::function<void(bool final)> done) {
    m_timer.stop();
    // Earlier rows still being read: the end follows once they are (see beginRun).
    if (m_seed && !m_seeder->isFinished()) {
        m_end = std::move(done);
        return;
    }
    takeSeed();
    finishEnd(std::move(done));
}

bool LifetimeSummarySave::endRun() {
    takeSeed();
    auto final = std::make_shared<bool>(false);
    endRun([final](bool f) { *final = f; });
    return *final;
}

void LifetimeSummarySave::finishEnd(std::function<void(bool final)> done) {
    if (!m_to_folder) {
        post([done = std::move(done)] { done(true); });
        return;
    }
    write(m_path, [this, done = std::move(done)](bool written, bool) {
        if (!written)
            m_sink.printError(kFailed);
        done(written);
    });
}

QByteArray LifetimeSummarySave::bytes() const {
    return lifetimeSummaryBytes(m_analysis.figures(), m_voltage_rise);
}

bool LifetimeSummarySave::writeCopy(const QString& path, const QByteArray& bytes,
                                    MessageSink& sink) {
    if (!writeFile(path, bytes)) {
        sink.printError(kFailed);
        return false;
    }
    return true;
}

bool LifetimeSummarySave::saveCopy(const LifetimeSave& save) {
    if (!writeCopy(save.summaryFile(), bytes(), m_sink))
        return false;
    m_path = save.summaryFile();
    return true;
}

void LifetimeSummarySave::writeIfChanged() {
    // A write that failed is tried again, new rows or not.
    if (!(m_changed || m_failing) || m_path.isEmpty() || m_seed)
        return;
    write(m_path, [this](bool written, bool was_failing) {
        if (!written && !was_failing)
            m_sink.printError(kFailedRetried);
    });
}

void LifetimeSummarySave::write(const QString& path,
                                std::function<void(bool written, bool was_failing)> after) {
    m_changed = false;
    QByteArray data = path.isEmpty() ? QByteArray() : bytes();
    post([this, path, data = std::move(data), after = std::move(after)] {
        const bool was_failing = m_failing.load();
        const bool written = writeFile(path, data);
        m_failing = !written;
        after(written, was_failing);
    });
}

bool LifetimeSummarySave::writeFile(const QString& path, const QByteArray& bytes) {
    try {
        if (path.isEmpty())
            throw FileFailure(FileFailure::Reason::Other, QStringLiteral("no summary file"));
        writeDurably(path, bytes, WriteMode::Replace);
    } catch (const FileFailure&) {
        return false;
    }
    return true;
}

} // namespace lucivolt
