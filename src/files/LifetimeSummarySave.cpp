#include "files/LifetimeSummarySave.h"

#include "core/Errors.h"
#include "files/FileFailure.h"
#include "files/FilePathCheck.h"
#include "files/FilePlatform.h"
#include "files/LifetimeSummary.h"

namespace lucivolt {

namespace {

const QString kSave = QStringLiteral("SAVE");

const QString kFailed = QStringLiteral("Error saving lifetime summary.");

} // namespace

LifetimeSummarySave::LifetimeSummarySave(MessageSink& sink, std::chrono::milliseconds period)
    : m_sink(sink) {
    m_timer.setInterval(period);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { writeIfChanged(); });
}

std::optional<QString> LifetimeSummarySave::summaryPath(const QString& directory,
                                                        const QString& device, MessageSink& sink) {
    const QString path = checkExisting(joinPath(directory, lifetimeSummaryFileName(device)));
    const PathCheck check = validFullPathCheck(path);
    if (!check.valid) {
        sink.printError(check.message);
        return std::nullopt;
    }
    return path;
}

void LifetimeSummarySave::beginRun(const SettingDict& settings, bool to_folder) {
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
    m_to_folder = to_folder;
    if (!to_folder)
        return;
    const std::optional<QString> path =
        summaryPath(settings.value(kSave, QStringLiteral("directory")).toString(),
                    settings.value(kSave, QStringLiteral("device")).toString(), m_sink);
    if (!path)
        return;
    m_path = *path;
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

bool LifetimeSummarySave::saveCopy(const SettingDict& panel_settings) {
    const std::optional<QString> path =
        summaryPath(panel_settings.value(kSave, QStringLiteral("directory")).toString(),
                    panel_settings.value(kSave, QStringLiteral("device")).toString(), m_sink);
    if (!path)
        return false;
    if (!write(*path)) {
        m_sink.printError(kFailed);
        return false;
    }
    m_path = *path;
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
