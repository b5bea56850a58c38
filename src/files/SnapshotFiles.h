#pragma once

#include "core/RunFeed.h"
#include "core/SettingDict.h"
#include "files/MessageSink.h"
#include "files/RunRecord.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace lucivolt {

// At the start of a lifetime run with I-V snapshots: reads the chosen I-V profile (LIFETIME
// iv_profile, from the I-V tab's profile folder) as the I-V tab would load it and keeps its sweep
// in `settings` (keepSnapshotSweep). The message that refuses the start when the profile is
// missing or cannot be read, or when the run does not save during the measurement (the
// snapshots' files are written as they are taken). A run without snapshots is left as it is.
std::optional<QString> resolveSnapshotSweep(SettingDict& settings);

// "{device} Pixel {pixel} I-V at {hours} h.csv", under the run's number ("... h (2).csv").
QString snapshotFileName(const QString& device, int pixel, const QString& hours, qint64 number);

// Writes the I-V files of a lifetime run's snapshots into its folder, in the I-V tab's data file
// format: one file per pixel swept, named with the run's device label and number and the hours
// of the snapshot. Names that would repeat one of the run's earlier snapshots, or a file already
// there, take more decimals of the hours.
class SnapshotFiles {
public:
    // `taken`: the snapshots the run's record lists already (a continued run).
    SnapshotFiles(const QString& directory, const QString& device, qint64 number, double every_h,
                  const QList<RunRecord::Snapshot>& taken = {});

    // Writes the files of one snapshot; returns its entry for the run record (the files written).
    // A file that cannot be written is reported through `sink`.
    RunRecord::Snapshot write(const SnapshotRecord& snapshot, MessageSink& sink);

private:
    QString m_directory;
    QString m_device;
    qint64 m_number;
    double m_every_h;
    QStringList m_names; // every snapshot file of the run so far
};

} // namespace lucivolt
