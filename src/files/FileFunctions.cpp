/*
 * Turns lists of cells into file text and hands it to writeDurably in one call, either replacing
 * the file or appending to it. There are two layouts: the CSV pair takes columns and quotes where
 * needed, the plain pair takes rows and does not quote. The bytes are complete before any writing
 * starts, so an unsuitable path in the plain pair throws with the file untouched.
 */
#include "files/FileFunctions.h"

#include "core/NumberText.h"
#include "files/FileFailure.h"
#include "files/FilePlatform.h"

#include <algorithm>

namespace lucivolt {

namespace {

// Flags are not in the list, so a single bool cell makes csvBytes write its cells by cellText
// rather than as doubles.
bool isNumber(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isWhole(const QVariant& v) {
    return isNumber(v) && v.metaType().id() != QMetaType::Double &&
           v.metaType().id() != QMetaType::Float;
}

QString quoted(const QString& cell) {
    static const QString specials = QStringLiteral(",\"\r\n");
    if (std::none_of(cell.begin(), cell.end(), [](QChar c) { return specials.contains(c); }))
        return cell;
    // Inner quotes are doubled before the outer ones are added, so a"b becomes "a""b".
    QString out = cell;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

QByteArray rowLineEnding() {
#ifdef Q_OS_WIN
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

QByteArray rowBytes(const QList<CellList>& data_list, const QString& file_path) {
    // The comparison is case-sensitive: a path ending in ".CSV" throws.
    QChar separator;
    if (file_path.endsWith(QLatin1String(".csv")))
        separator = u',';
    else if (file_path.endsWith(QLatin1String(".txt")))
        separator = u'\t';
    else
        throw FileFailure(FileFailure::Reason::Other,
                          QStringLiteral("%1: not a .csv or .txt path").arg(file_path));
    QByteArray out;
    for (const CellList& row : data_list) {
        QStringList items;
        for (const QVariant& item : row)
            items.append(cellText(item));
        out += items.join(separator).toLocal8Bit();
        out += rowLineEnding();
    }
    return out;
}

} // namespace

QString cellText(const QVariant& cell) {
    if (!cell.isValid())
        return QString();
    if (cell.metaType().id() == QMetaType::Bool)
        return cell.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // Whole types are picked out before the general number case, which would convert them to
    // double.
    if (isWhole(cell))
        return cell.toString();
    if (isNumber(cell))
        return numberText(cell.toDouble());
    if (cell.metaType() == QMetaType::fromType<QList<int>>()) {
        QStringList parts;
        for (int p : cell.value<QList<int>>())
            parts.append(QString::number(p));
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    return cell.toString();
}

QByteArray csvBytes(const QList<CellList>& data_list) {
    qsizetype rows = 0;
    bool all_numbers = true;
    for (qsizetype c = 0; c < data_list.size(); ++c) {
        const CellList& column = data_list[c];
        // Columns of 5 and 3 cells give 3 rows. The number test below still looks at all 5, so a
        // text in a cell that is not written also switches the form of the output.
        rows = c == 0 ? column.size() : std::min(rows, column.size());
        all_numbers = all_numbers && std::all_of(column.begin(), column.end(), isNumber);
    }
    QByteArray out;
    // Twelve bytes a cell is only an estimate to save reallocations; longer text still fits.
    out.reserve(rows * data_list.size() * 12);
    for (qsizetype r = 0; r < rows; ++r) {
        for (qsizetype c = 0; c < data_list.size(); ++c) {
            if (c > 0)
                out += ',';
            const QVariant& cell = data_list[c][r];
            if (all_numbers) {
                const std::string text = numberTextStd(cell.toDouble());
                // In a single column an empty cell would leave a blank line, which readers may
                // skip, so it is written as a quoted empty text.
                out.append(text.data(), static_cast<qsizetype>(text.size()));
            } else if (data_list.size() == 1 && cellText(cell).isEmpty())
                out += "\"\"";
            else
                out += quoted(cellText(cell)).toLocal8Bit();
        }
        // CR LF on every platform, unlike the row writer, whose line end follows the system.
        out += "\r\n";
    }
    return out;
}

void saveToCsv(const QList<CellList>& data_list, const QString& file_path) {
    writeDurably(file_path, csvBytes(data_list), WriteMode::Replace);
}

void appendToCsv(const QList<CellList>& data_list, const QString& file_path) {
    writeDurably(file_path, csvBytes(data_list), WriteMode::Append);
}

void saveToFile(const QList<CellList>& data_list, const QString& file_path) {
    writeDurably(file_path, rowBytes(data_list, file_path), WriteMode::Replace);
}

void appendToFile(const QList<CellList>& data_list, const QString& file_path) {
    writeDurably(file_path, rowBytes(data_list, file_path), WriteMode::Append);
}

} // namespace lucivolt
