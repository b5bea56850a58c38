#pragma once

#include "core/Measure.h"
#include "files/RunRecord.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lucivolt {

// The rows already in the data files of a lifetime run, as the cycles that wrote them, so that a
// continued run can show its whole history on the plot and in the table.
struct EarlierCycles {
    // One record per cycle in time order; the points of one cycle share its time, pixels in
    // the order of the run's data files.
    QList<CycleRecord> cycles;
    // The number of the last cycle in the files (the cycles counted from the first): the next
    // cycle measured is this plus one.
    int last_cycle = 0;
    // Files that could not be read or lack a column (their names).
    QStringList unreadable;
};

// Reads every data file of `record` (time and the seven quantities, by their column headings).
// A row that does not parse is skipped. Blocks on the file system: call it off the user-interface
// thread.
EarlierCycles readEarlierCycles(const RunRecord& record);
// The same for the data files of a run, given with their pixels.
EarlierCycles readEarlierCycles(const QList<PixelFile>& files);

// The time (first cell) of the last complete row of the lifetime data file at `path`, read from
// its tail; nothing when the file cannot be read or holds no row after its header.
std::optional<double> lastRowTime(const QString& path);

} // namespace lucivolt
