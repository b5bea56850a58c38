/*
 * Decides whether an interrupted lifetime run may go on: an empty optional means no objection, and
 * a text is the refusal to show. One check compares the run's origin with the present. The other
 * reads the data file line by line and stops at the first row that breaks a rule, carrying only
 * the previous row's time from one row to the next. The two share no state, so neither depends on
 * the other having run.
 */
#include "files/ContinuationCheck.h"

#include "core/NumberText.h"
#include "files/SaveSequences.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <charconv>
#include <cmath>

namespace lucivolt {

namespace {

// The cell as a finite number, or nothing: the whole cell must be the number's text.
std::optional<double> finiteNumber(const QByteArray& cell) {
    double value = 0;
    const char* end = cell.constData() + cell.size();
    const auto [ptr, ec] = std::from_chars(cell.constData(), end, value);
    // from_chars also reads "inf" and "nan", hence the isfinite test. It takes no leading blank or
    // plus sign, so " 1.5" and "+1.5" are refused, as is a number beyond double's range.
    if (ec != std::errc() || ptr != end || cell.isEmpty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A cell as the message quotes it: printable ASCII, at most 20 characters.
QString quoted(const QByteArray& cell) {
    QString text;
    for (const char c : cell.left(20))
        text += (c >= 0x20 && c < 0x7f) ? QChar::fromLatin1(c) : QChar(u'?');
    if (cell.size() > 20)
        text += QStringLiteral("...");
    return QStringLiteral("\"%1\"").arg(text);
}

} // namespace

std::optional<QString> checkOriginNotAhead(const QString& device, const QDateTime& origin_utc,
                                           const QDateTime& now) {
    // An origin equal to the present passes, and so does an invalid one, which this check does not
    // judge.
    if (!origin_utc.isValid() || origin_utc <= now.toUTC())
        return std::nullopt;
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return QStringLiteral("The lifetime run of '%1' cannot be continued: its time base begins at "
                          "%2, after the present time %3. Check the computer's clock.")
        .arg(device, origin_utc.toLocalTime().toString(format), now.toLocalTime().toString(format));
}

std::optional<QString> checkLifetimeRows(const QString& path, const QString& device,
                                         double latest_s) {
    const QString name = QFileInfo(path).fileName();
    const auto refuse = [&](qint64 row, const QString& what) {
        return QStringLiteral("The lifetime run of '%1' cannot be continued: row %2 of its data "
                              "file \"%3\" %4.")
            .arg(device)
            .arg(row)
            .arg(name, what);
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The lifetime run of '%1' cannot be continued: its data file "
                              "\"%2\" cannot be read (%3).")
            .arg(device, name, file.errorString());
    const qsizetype columns = lifetimeDataHeader().size();
    // The header was checked by the caller; rows are counted from it.
    QByteArray line = file.readLine();
    qint64 row = 1;
    // Lets the first data row have any finite time, negative ones included.
    double previous = -INFINITY;
    while (!file.atEnd()) {
        line = file.readLine();
        ++row;
        if (!line.endsWith("\r\n")) {
            if (file.atEnd())
                break; // cut short by the interruption: the continuation removes it
            return refuse(row, QStringLiteral("does not end with CR LF"));
        }
        // An empty line is left as one empty cell here and is refused by the cell count.
        line.chop(2);
        const QList<QByteArray> cells = line.split(',');
        if (cells.size() != columns)
            return refuse(
                row, QStringLiteral("has %1 %2 instead of %3")
                         .arg(cells.size())
                         .arg(cells.size() == 1 ? QStringLiteral("cell") : QStringLiteral("cells"))
                         .arg(columns));
        // Every cell is tested before the time is used, so the dereference below has a value.
        for (const QByteArray& cell : cells)
            if (!finiteNumber(cell))
                return refuse(
                    row,
                    QStringLiteral("holds %1, which is not a finite number").arg(quoted(cell)));
        const double time = *finiteNumber(cells.first());
        if (time <= previous)
            return refuse(row, QStringLiteral("has the time %1 s, not after the row before it "
                                              "(%2 s)")
                                   .arg(numberText(time), numberText(previous)));
        // The present is rounded down in the message so that it never appears later than the row:
        // a time of 119.9 against 119.8 is reported with 119, where rounding to the nearest would
        // show 120.
        if (time > latest_s)
            return refuse(row, QStringLiteral("has the time %1 s, later than the present (%2 s "
                                              "after the run began)")
                                   .arg(numberText(time), numberText(std::floor(latest_s))));
        previous = time;
    }
    // The loop can also end because a read failed, so the error is looked at before the rows are
    // accepted.
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("The lifetime run of '%1' cannot be continued: its data file "
                              "\"%2\" cannot be read (%3).")
            .arg(device, name, file.errorString());
    return std::nullopt;
}

} // namespace lucivolt
