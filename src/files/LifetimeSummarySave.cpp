#include "files/LifetimeSummarySave.h"

#include "core/Errors.h"
#include "files/FileFailure.h"
#include "files/FilePlatform.h"
#include "files/LifetimeSummary.h"
#include "files/SaveSequences.h"

#include <QFile>
#include <QFileInfo>

namespace lucivolt {

namespace {

const QString kFailed = QStringLiteral("Error saving lifetime summary.");

// Adds the rows of the lifetime data file at `path` to `pixel`'s figures: the time and the
// luminance, from the columns of those headings. Rows that do not parse (a damaged line, a
// number that is not one) are skipped. False when the file cannot be read or lacks a column.
bool addFileRows(LifetimeAnalysis& analysis, int pixel, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> headings = file.readLine().trimmed().split(',');
    const qsizetype time = headings.indexOf(lifetimeDataHeader().first().toLatin1());
    const qsizetype luminance = headings.indexOf(QByteArrayLiteral("Luminance (cd/m^2)"));
    if (time < 0 || luminance < 0)
        return false;
    const qsizetype needed = std::max(time, luminance) + 1;
    while (!file.atEnd()) {
        const QList<QByteArray> cells = file.readLine().trimmed().split(',');
        if (cells.size() < needed)
            continue;
        bool time_ok = false;
        bool luminance_ok = false;
        const double t = cells[time].toDouble(&time_ok);
        const double l = cells[luminance].toDouble(&luminance_ok);
        if (time_ok && luminance_ok)
            analysis.addRow(pixel, t, l);
    }
    return file.error() == QFileDevice::NoError;
}

} // namespace

LifetimeSummarySave::LifetimeSummarySave(MessageSink& sink, std::chrono::milliseconds period)
    : m_sink(sink) {
    m_timer.setInterval(period);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { writeIfChanged(); });
}

void LifetimeSummarySave::beginRun(const SettingDict& settings, const LifetimeSave& save) {
    m_timer.stop();
    QList<int> pixels;
    try {
        pixels = settings.toIntList(QStringLiteral("DEVICE"), QStringLiteral("pixel_list"));
    } catch (const ValueFailure&) {
    }
    m_analysis = LifetimeAnalysis(pixels);
    m_path.clear();
    m_changed = false;
    m_failing = false;
    m_to_folder = save.savesToFolder();
    if (!m_to_folder)
        return;
    const QStringList files = save.filePaths();
    for (qsizetype i = 0; i < std::min(pixels.size(), files.size()); ++i)
        if (!addFileRows(m_analysis, pixels[i], files[i]))
            m_sink.printError(QStringLiteral("The rows in \"%1\" could not be read: the lifetime "
                                             "figures leave them out.")
                                  .arg(QFileInfo(files[i]).fileName()));
    m_path = save.summaryFile();
    if (!write(m_path))
        m_sink.printError(kFailed + QStringLiteral(" Trying again later and when the run ends."));
    m_timer.start();
}

void LifetimeSummarySave::addCycle(const CycleRecord& cycle) {
    m_analysis.addCycle(cycle);
    m_changed = true;
}

bool LifetimeSummarySave::endRun() {
    m_timer.stop();
    if (!m_to_folder)
        return true;
    if (m_path.isEmpty() || !write(m_path)) {
        m_sink.printError(kFailed);
        return false;
    }
    return true;
}

bool LifetimeSummarySave::saveCopy(const LifetimeSave& save) {
    if (!write(save.summaryFile())) {
        m_sink.printError(kFailed);
        return false;
    }
    m_path = save.summaryFile();
    return true;
}

void LifetimeSummarySave::writeIfChanged() {
    if (!m_changed || m_path.isEmpty())
        return;
    const bool was_failing = m_failing;
    if (!write(m_path) && !was_failing)
        m_sink.printError(kFailed + QStringLiteral(" Trying again later and when the run ends."));
}

bool LifetimeSummarySave::write(const QString& path) {
    try {
        if (path.isEmpty())
            throw FileFailure(FileFailure::Reason::Other, QStringLiteral("no summary file"));
        writeDurably(path, lifetimeSummaryBytes(m_analysis.figures()), WriteMode::Replace);
    } catch (const FileFailure&) {
        m_failing = true;
        return false;
    }
    m_changed = false;
    m_failing = false;
    return true;
}

} // namespace lucivolt
