/*
 * Prepares a lifetime run for I-V snapshots and writes their files while it goes on. Before the
 * start, the sweep of the chosen profile is put into the run's settings, or a message is returned
 * that refuses the start. During the run, a snapshot is written as one file per pixel, and the
 * names used are remembered so that later snapshots take others. A pixel whose file fails is
 * reported and skipped, and the rest are still tried.
 */
#include "files/SnapshotFiles.h"

#include "core/Errors.h"
#include "core/RunPlan.h"
#include "core/SettingsTable.h"
#include "core/SnapshotPlan.h"
#include "files/FileFailure.h"
#include "files/FilePathCheck.h"
#include "files/FilePlatform.h"
#include "files/ProfileFiles.h"
#include "files/SaveSequences.h"

#include <QFileInfo>

namespace lucivolt {

std::optional<QString> resolveSnapshotSweep(SettingDict& settings) {
    const SnapshotPlan plan = snapshotPlan(settings);
    if (!plan.on())
        return std::nullopt;
    // The snapshots' files are written as they are taken, beside the run's data files.
    if (!SavePlan(settings).auto_save)
        return QStringLiteral("I-V snapshots are saved during the measurement: turn \"Save During "
                              "Measurement\" on, or set \"I-V Before and After\" to \"None\".");
    const QString name = plan.profile;
    // The conversion and keepSnapshotSweep are inside the try as well, so a Failure from either
    // refuses the start instead of escaping to the caller.
    try {
        const StoredProfile profile = readConfigFile(configPath(SettingsTab::Ivl), name);
        keepSnapshotSweep(settings, settingsFromProfile(SettingsTab::Ivl, profile));
    } catch (const NotFoundFailure&) {
        return QStringLiteral("The I-V profile '%1' for \"I-V Before and After\" was not found.")
            .arg(name);
    } catch (const Failure& failure) {
        return QStringLiteral("The I-V profile '%1' for \"I-V Before and After\" cannot be read: "
                              "%2")
            .arg(name, failure.message());
    }
    return std::nullopt;
}

QString snapshotFileName(const QString& device, int pixel, const QString& hours, qint64 number) {
    return numberedPath(
        QStringLiteral("%1 Pixel %2 I-V at %3 h.csv").arg(device).arg(pixel).arg(hours), number);
}

SnapshotFiles::SnapshotFiles(const QString& directory, const QString& device, qint64 number,
                             double every_h, const QList<RunRecord::Snapshot>& taken)
    : m_directory(directory), m_device(device), m_number(number), m_every_h(every_h) {
    // These names come from the run record, not the folder, so a listed file that has since been
    // moved away still keeps its name taken.
    for (const RunRecord::Snapshot& snapshot : taken)
        for (const RunRecord::DataFile& f : snapshot.files)
            m_names.append(f.name);
}

RunRecord::Snapshot SnapshotFiles::write(const SnapshotRecord& snapshot, MessageSink& sink) {
    RunRecord::Snapshot entry{snapshot.hours, {}};
    for (const PixelSeries& pixel : snapshot.pixels) {
        // One decimal of the hours (or the interval's), more while the name is the run's already.
        QString path;
        // With the names for extra 0 and 1 taken, extra 2 is used. If all seven are taken, the
        // last one is still in path and goes on to checkExisting.
        for (int extra = 0; extra <= 6; ++extra) {
            path = joinPath(m_directory,
                            snapshotFileName(m_device, pixel.pixel,
                                             snapshotHoursText(snapshot.hours, m_every_h, extra),
                                             m_number));
            if (!m_names.contains(QFileInfo(path).fileName()) && !QFileInfo::exists(path))
                break;
        }
        path = checkExisting(path);
        // Taken from the path that checkExisting returned, so the record lists the name the file
        // is written under.
        const QString name = QFileInfo(path).fileName();
        if (const PathCheck check = validFullPathCheck(path); !check.valid) {
            sink.printError(check.message);
            continue;
        }
        try {
            writeDurably(path, ivlDataBytes(pixel.series), WriteMode::Replace);
        } catch (const FileFailure& failure) {
            sink.printError(QStringLiteral("The I-V snapshot \"%1\" could not be written: %2")
                                .arg(name, failure.message()));
            continue;
        }
        // Reached only after a successful write: a failed pixel leaves no name in the entry or in
        // m_names.
        m_names.append(name);
        entry.files.append({pixel.pixel, name});
    }
    return entry;
}

} // namespace lucivolt
