#pragma once

#include "core/RunPlan.h"

#include <QString>
#include <optional>

namespace lucivolt {

// About how many bytes the files of an I-V save take: `points` rows over `pixels` data files,
// their headers and the settings file.
qint64 ivlFilesBytes(qsizetype points, qsizetype pixels);
// About how many bytes the files of a lifetime run take in its first hour (or its whole
// duration when shorter): the rows of every pixel at its interval (an interval of 0 measures
// without a pause, about ten rows a second), the headers, the settings file, the summary and the
// run record.
qint64 lifetimeFirstHourBytes(const LifetimePlan& plan);

// "Not enough free space in {folder}: about {N} kB needed" when the file system of `folder` has
// less than `needed` bytes free for this user; nothing when it has enough or cannot tell.
std::optional<QString> checkFreeSpace(const QString& folder, qint64 needed);

// The check before a run that saves its data drives anything: the estimate above for the run
// (`points`: the points of all pixels of an I-V sweep) against the free space of its save
// folder. Nothing for a plan whose record could not be read (the other start checks refuse it).
std::optional<QString> checkRunSpace(const IvlPlan& plan, qsizetype points);
std::optional<QString> checkRunSpace(const LifetimePlan& plan);

} // namespace lucivolt
