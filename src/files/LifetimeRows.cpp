/*
 * Reads back the rows of lifetime data files in two ways. The full read finds its columns by
 * heading, parses each file in turn and merges the rows by time into cycles that span the files.
 * The tail read takes just the time of the last complete row of one file, without parsing the
 * rest. No state is kept between calls.
 */
#include "files/LifetimeRows.h"

#include "files/SaveSequences.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <algorithm>
#include <array>
#include <cmath>

namespace lucivolt {

namespace {

// The rows of one data file as (time, point); false when it cannot be read or lacks a column.
bool readRows(const QString& path, QList<std::pair<double, Point>>* rows) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> headings = file.readLine().trimmed().split(',');
    const QStringList& wanted = lifetimeDataHeader();
    std::array<qsizetype, 1 + kQuantityCount> column{};
    qsizetype needed = 0;
    for (qsizetype i = 0; i < wanted.size() && i < qsizetype(column.size()); ++i) {
        column[static_cast<std::size_t>(i)] = headings.indexOf(wanted[i].toLatin1());
        if (column[static_cast<std::size_t>(i)] < 0)
            return false;
        // One more than the highest index in use: if that is 7, a row with fewer than 8 cells is
        // skipped before it is indexed.
        needed = std::max(needed, column[static_cast<std::size_t>(i)] + 1);
    }
    while (!file.atEnd()) {
        const QList<QByteArray> cells = file.readLine().trimmed().split(',');
        if (cells.size() < needed)
            continue;
        bool ok = true;
        const double time = cells[column[0]].toDouble(&ok);
        Point point;
        for (std::size_t q = 0; ok && q < point.values.size(); ++q)
            point.values[q] = cells[column[q + 1]].toDouble(&ok);
        if (ok)
            rows->append({time, point});
    }
    return file.error() == QFileDevice::NoError;
}

} // namespace

EarlierCycles readEarlierCycles(const RunRecord& record) {
    return readEarlierCycles(record.dataFilePaths());
}

EarlierCycles readEarlierCycles(const QList<PixelFile>& files) {
    EarlierCycles out;
    // Cycle time to its points; the points of a cycle share the time the engine gave them.
    QMap<double, CycleRecord> cycles;
    for (const PixelFile& file : files) {
        // Filled per file, so a file that fails midway adds none of its rows.
        QList<std::pair<double, Point>> rows;
        if (!readRows(file.path, &rows)) {
            out.unreadable.append(QFileInfo(file.path).fileName());
            continue;
        }
        // Times must be exactly equal to join: 0.5 in two files gives one cycle with two points,
        // in file order.
        for (const auto& [time, point] : rows)
            cycles[time].append(CyclePoint{file.pixel, time, point});
    }
    out.cycles = cycles.values();
    out.last_cycle = static_cast<int>(out.cycles.size());
    return out;
}

std::optional<double> lastRowTime(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    const qint64 tail = std::min<qint64>(size, 4096);
    if (!file.seek(size - tail))
        return std::nullopt;
    QByteArray bytes = file.read(tail);
    // A row without its line break is ignored: "1,5\n2,6\n3," gives 2.
    const qsizetype end = bytes.lastIndexOf('\n');
    if (end < 0)
        return std::nullopt;
    bytes.truncate(end);
    const QByteArray line = bytes.mid(bytes.lastIndexOf('\n') + 1).trimmed();
    const qsizetype comma = line.indexOf(',');
    if (comma <= 0)
        return std::nullopt;
    bool ok = false;
    const double t = line.left(comma).toDouble(&ok);
    if (!ok || !std::isfinite(t))
        return std::nullopt;
    return t;
}

} // namespace lucivolt
