/*
 * Turns the bytes of a measurement file into a table of rows plus notes on what was left out. The
 * parser walks the buffer once: the first line that is not empty fixes which cell feeds which
 * quantity, and each later line is split, converted through that map and then either added whole
 * or dropped and counted. Cells are pointer ranges into the buffer, so it must outlive the parse.
 * Reading from disk is a thin layer above that adds notes for access errors. Settings files go
 * through a separate small reader that gives first cell to second.
 */
#include "files/DataFileReader.h"

#include "files/SaveSequences.h"

#include <QFile>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace lucivolt {

namespace {

// Being -1, an absent column adds nothing to the number of cells a row needs, since that is the
// largest position plus one.
constexpr int kNoColumn = -1;
constexpr int kTimeColumn = kQuantityCount; // slot of "Time (s)" in a column map

// Where each quantity (and the time) sits in a row, by position; kNoColumn when absent.
using ColumnMap = std::array<int, kQuantityCount + 1>;

// Accepts blanks around the number and a leading plus sign, which from_chars would refuse. The
// rest must be consumed to its end, so "1.5x" and an empty cell fail.
bool parseNumber(const char* begin, const char* end, double* out) {
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    if (begin == end)
        return false;
    if (*begin == '+')
        ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, *out);
    // from_chars leaves the output untouched when the value is out of range, so strtod supplies
    // it: "1e999" becomes infinity. The copy is needed because strtod wants a terminated string
    // and the cell is only a range.
    if (ec == std::errc::result_out_of_range && ptr == end) {
        // A number beyond double's range reads as infinity or zero, as a CSV reader would.
        *out = std::strtod(std::string(begin, end).c_str(), nullptr);
        return true;
    }
    return ec == std::errc() && ptr == end;
}

// The cells of a line, as [begin, end) ranges.
void splitCells(const char* begin, const char* end,
                std::vector<std::pair<const char*, const char*>>& cells) {
    // The caller reuses one vector for all lines, so the cells of the line before must go. Quotes
    // have no meaning here: "1,,3" gives three cells, the middle one empty, and a trailing comma
    // gives an empty last cell.
    cells.clear();
    const char* start = begin;
    for (const char* p = begin; p < end; ++p) {
        if (*p == ',') {
            cells.emplace_back(start, p);
            start = p + 1;
        }
    }
    cells.emplace_back(start, end);
}

QString cellString(const std::pair<const char*, const char*>& cell) {
    return QString::fromLatin1(cell.first, cell.second - cell.first).trimmed();
}

// The column map of a header row; the number of unknown headings in `unknown`. Kind Unknown
// when neither a time nor a voltage heading is there.
DataTable::Kind headerColumns(const std::vector<std::pair<const char*, const char*>>& cells,
                              ColumnMap& map, int* unknown) {
    map.fill(kNoColumn);
    *unknown = 0;
    const QStringList& life = lifetimeDataHeader();
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const QString heading = cellString(cells[c]);
        const qsizetype at = life.indexOf(heading);
        if (at < 0) {
            ++*unknown;
            continue;
        }
        // The time is heading 0 of the lifetime header and the quantities follow it, so heading 3
        // goes to slot 2, while the time takes the slot after the last quantity.
        const int slot = at == 0 ? kTimeColumn : static_cast<int>(at - 1);
        // The first column with a given heading wins; a repeat is counted with the unknown ones.
        if (map[static_cast<std::size_t>(slot)] == kNoColumn)
            map[static_cast<std::size_t>(slot)] = static_cast<int>(c);
        else
            ++*unknown;
    }
    // The time must be tested first, because a lifetime header holds the voltage heading too and
    // would otherwise be taken for I-V.
    if (map[kTimeColumn] != kNoColumn)
        return DataTable::Kind::Lifetime;
    if (map[0] != kNoColumn)
        return DataTable::Kind::Ivl;
    return DataTable::Kind::Unknown;
}

} // namespace

DataTable parseDataFile(const QByteArray& bytes) {
    DataTable table;
    const char* const data = bytes.constData();
    const char* const end = data + bytes.size();
    std::vector<std::pair<const char*, const char*>> cells;
    ColumnMap map;
    map.fill(kNoColumn);
    int needed = 0; // cells a row must have
    bool header_read = false;
    qsizetype line_no = 0;
    qsizetype bad_rows = 0, short_rows = 0, first_bad_line = 0;
    bool extra_columns = false;

    const char* line = data;
    // A byte-order mark from another program is not part of the first heading.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        line += 3;
    while (line < end) {
        // The search is bounded by the buffer's end, so a last line without a newline is still
        // found and marked as not terminated. That mark later tells a write cut short from a
        // damaged row.
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', end - line));
        const bool terminated = nl != nullptr;
        const char* line_end = terminated ? nl : end;
        const char* next = terminated ? nl + 1 : end;
        if (line_end > line && line_end[-1] == '\r')
            --line_end;
        // Empty lines are counted before they are skipped, so that a line number in a note matches
        // the file as an editor shows it.
        ++line_no;
        if (line_end == line) { // an empty line
            line = next;
            continue;
        }
        splitCells(line, line_end, cells);

        if (!header_read) {
            header_read = true;
            double probe = 0.0;
            // A first cell that is not a number marks the line as a header.
            if (!parseNumber(cells[0].first, cells[0].second, &probe)) {
                int unknown = 0;
                table.kind = headerColumns(cells, map, &unknown);
                if (table.kind == DataTable::Kind::Unknown) {
                    table.notes.append(QStringLiteral("Not a data file: its first row is not a "
                                                      "data-file header."));
                    return table;
                }
                if (unknown > 0)
                    table.notes.append(
                        QStringLiteral("%1 unknown column(s) ignored.").arg(unknown));
                // A row must reach the rightmost known column: with known headings at positions 0,
                // 2 and 5 it needs 6 cells, and unknown columns after those may be missing.
                for (int slot : map)
                    needed = std::max(needed, slot + 1);
                line = next;
                continue;
            }
            // No header: the kind from the number of cells.
            if (cells.size() == 7 || cells.size() == 8) {
                // With 8 cells the time is cell 0 and the quantities are cells 1 to 7; with 7
                // cells the quantities start at cell 0.
                table.kind = cells.size() == 8 ? DataTable::Kind::Lifetime : DataTable::Kind::Ivl;
                const int shift = table.kind == DataTable::Kind::Lifetime ? 1 : 0;
                if (shift)
                    map[kTimeColumn] = 0;
                for (int q = 0; q < kQuantityCount; ++q)
                    map[static_cast<std::size_t>(q)] = q + shift;
                // This branch does not move on to the next line: the line just examined is data
                // and is converted below like any other.
                needed = static_cast<int>(cells.size());
                table.notes.append(QStringLiteral("No header row: columns taken by position."));
            } else {
                table.notes.append(QStringLiteral("Not a data file: no header row and %1 cells "
                                                  "in the first row.")
                                       .arg(cells.size()));
                return table;
            }
        }

        // This test also keeps the cell lookups below in range, as no mapped position reaches the
        // needed count.
        if (static_cast<int>(cells.size()) < needed) {
            if (!terminated)
                table.notes.append(QStringLiteral("The last row is incomplete and was left out."));
            else {
                ++short_rows;
                if (first_bad_line == 0)
                    first_bad_line = line_no;
            }
            line = next;
            continue;
        }
        if (static_cast<int>(cells.size()) > needed)
            extra_columns = true;

        Point p;
        double t = 0.0;
        bool ok = true;
        // Only mapped cells are converted, so text in an unknown column does not cost the row. The
        // first bad cell ends the loop and the half-filled point is dropped.
        for (std::size_t slot = 0; slot < map.size() && ok; ++slot) {
            const int c = map[slot];
            if (c == kNoColumn)
                continue;
            double v = 0.0;
            ok = parseNumber(cells[static_cast<std::size_t>(c)].first,
                             cells[static_cast<std::size_t>(c)].second, &v);
            if (slot == kTimeColumn)
                t = v;
            else
                p.values[slot] = v;
        }
        if (!ok) {
            if (!terminated)
                table.notes.append(QStringLiteral("The last row is incomplete and was left out."));
            else {
                ++bad_rows;
                if (first_bad_line == 0)
                    first_bad_line = line_no;
            }
            line = next;
            continue;
        }
        // The time and the point are added together and only for a complete row, so in a lifetime
        // table index i means the same row in both lists.
        if (table.kind == DataTable::Kind::Lifetime)
            table.time_s.append(t);
        table.series.append(p);
        line = next;
    }
    // Also reached when the file holds nothing but empty lines.
    if (!header_read)
        table.notes.append(QStringLiteral("The file is empty."));
    if (bad_rows > 0)
        table.notes.append(QStringLiteral("%1 row(s) with text in a number cell left out "
                                          "(first at line %2).")
                               .arg(bad_rows)
                               .arg(first_bad_line));
    if (short_rows > 0)
        table.notes.append(
            QStringLiteral("%1 row(s) with missing cells left out.").arg(short_rows));
    if (extra_columns)
        table.notes.append(QStringLiteral("Cells beyond the header's columns ignored."));
    return table;
}

DataTable readDataFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        DataTable table;
        table.notes.append(QStringLiteral("The file has vanished."));
        return table;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        DataTable table;
        table.notes.append(QStringLiteral("The file cannot be read: %1.").arg(file.errorString()));
        return table;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        // What was read before the error is still parsed, so the rows up to that point are kept.
        DataTable table = parseDataFile(bytes);
        table.notes.append(QStringLiteral("Reading stopped early: %1.").arg(file.errorString()));
        return table;
    }
    return parseDataFile(bytes);
}

QHash<QString, QString> readSettingsFile(const QString& path) {
    QHash<QString, QString> rows;
    QFile file(path);
    // Settings files are a few hundred bytes; anything much larger is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 65536)
        return rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        const qsizetype comma = line.indexOf(',');
        // Skips lines without a comma and lines whose first cell is empty.
        if (comma <= 0)
            continue;
        // Only the first comma separates, so a value may hold commas itself. Doubled quotes inside
        // a quoted value become single ones: "a ""b""" reads as a "b".
        QByteArray value = line.mid(comma + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2).replace("\"\"", "\"");
        // A key that occurs twice keeps its last value.
        rows.insert(QString::fromLatin1(line.left(comma)), QString::fromLatin1(value));
    }
    return rows;
}

} // namespace lucivolt
