#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace lucivolt {

// A column (CSV writers) or a row (row writer) of cells. A cell is a number (int or double),
// a text, a flag (bool) or a pixel list (QList<int>).
using CellList = QList<QVariant>;

// The text of one cell as the text kind writes it: text unchanged, whole numbers in decimal,
// other numbers in the shortest number text, flags "True"/"False", a pixel list as
// "[1, 2, 3]"; a cell without a text form (an invalid QVariant) is empty.
QString cellText(const QVariant& cell);

// The CSV text of `data_list`, a list of columns: row r holds the r-th cell of every column, in
// column order (rows as far as the shortest column goes). When every cell is a number, every
// cell is written as a double in the shortest number text ("1234.0"); otherwise every cell is
// written by cellText. Cells holding a comma, a double quote, CR or LF are quoted (inner quotes
// doubled); a row that is one empty cell is written as "". Every row ends with CR LF.
QByteArray csvBytes(const QList<CellList>& data_list);

// Creates the file, or empties an existing one, and writes the rows of `data_list` (columns).
// Fails with FileFailure on any operating-system failure.
void saveToCsv(const QList<CellList>& data_list, const QString& file_path);
// Appends the rows of `data_list` (columns) at the end of the file, creating it when missing.
// The rows go out in one write call and are synced to disk before the call returns; a failed
// append leaves the file as it was. Fails with FileFailure.
void appendToCsv(const QList<CellList>& data_list, const QString& file_path);

// Row-oriented plain writer: `data_list` holds rows; items are separated by a comma for a path
// ending in exactly ".csv" and by a tab for ".txt" (any other suffix fails with FileFailure),
// written by cellText without quoting, each row ended by the platform's native line ending.
void saveToFile(const QList<CellList>& data_list, const QString& file_path);
void appendToFile(const QList<CellList>& data_list, const QString& file_path);

} // namespace lucivolt
