#pragma once

#include "core/Measure.h"

#include <QByteArray>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

namespace lucivolt {

// The content of an I-V or lifetime data file as far as it can be read, with a note for each
// kind of damage found. Reading never changes the file and never fails: a file that cannot be
// read gives no rows and a note.
struct DataTable {
    enum class Kind { Unknown, Ivl, Lifetime };

    Kind kind = Kind::Unknown;
    QVector<double> time_s; // lifetime files: "Time (s)" of each row; empty for I-V files
    Series series;          // the seven quantities of each row
    QStringList notes;      // what was wrong, one sentence each; empty for a sound file

    qsizetype rows() const { return series.size(); }
};

// Reads data-file text. The kind comes from the header row (the I-V or lifetime heading; the
// columns are found by their headings, in any order, and unknown ones are ignored) or, without a
// header, from the number of cells (7: I-V, 8: lifetime). Line ends may be CR LF or LF. A row
// with a cell that is not a number, or with too few cells, is left out; so is a last row without
// a line end that does not read completely (a write cut short). A missing quantity reads as 0.
DataTable parseDataFile(const QByteArray& bytes);

// Reads the file at `path` with parseDataFile; a file that is missing or cannot be opened gives
// an empty table with the note saying so.
DataTable readDataFile(const QString& path);

// The rows of a settings file ("Pixel Area (cm^2)" to "1.0", ...), first cell to second, as far
// as they can be read; quoted cells are unquoted. Empty for a file that cannot be read.
QHash<QString, QString> readSettingsFile(const QString& path);

} // namespace lucivolt

Q_DECLARE_METATYPE(lucivolt::DataTable)
