/*
 * Converts between the command line's text and the instrument's values: words become typed items
 * on the way out, and replies and serial numbers become JSON on the way back. replyJson builds its
 * output from jsonString and the number helpers, so escaping and the handling of non-finite values
 * each live in one place.
 */
#include "Q410Cli.h"

#include "core/NumberText.h"

#include <QRegularExpression>
#include <cmath>

namespace q410 {

// Tests run from narrow to wide, as the decimal pattern also matches integers: 5 goes as an
// integer, 5.0 and 1e3 as doubles. Words such as nan, inf or 0x10 match neither pattern and stay
// text.
quorbane::Item itemFromWord(const QString& word) {
    static const QRegularExpression integer(QStringLiteral(R"(^[+-]?[0-9]+$)"));
    static const QRegularExpression decimal(
        QStringLiteral(R"(^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$)"));
    if (integer.match(word).hasMatch()) {
        bool ok = false;
        const qint64 value = word.toLongLong(&ok);
        // Digits beyond the integer range go as they are rather than rounded.
        return ok ? quorbane::Item(value) : quorbane::Item(word);
    }
    if (decimal.match(word).hasMatch()) {
        bool ok = false;
        const double value = word.toDouble(&ok);
        // A number too large for a double, such as 1e999, is sent as the text typed.
        if (ok && std::isfinite(value))
            return quorbane::Item(value);
        return quorbane::Item(word);
    }
    if (word == QLatin1String("True"))
        return quorbane::Item(true);
    if (word == QLatin1String("False"))
        return quorbane::Item(false);
    return quorbane::Item(word);
}

QString jsonString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

namespace {
QString jsonNumber(double value) {
    return std::isfinite(value) ? lucivolt::numberText(value) : QStringLiteral("null");
}

QString jsonNumbers(const QVector<double>& values) {
    QStringList parts;
    for (double v : values)
        parts << jsonNumber(v);
    return u'[' + parts.join(u',') + u']';
}
} // namespace

// Tries each kind of reply in turn; whatever is left at the end is taken as a matrix, so a new
// kind needs its own test before that.
QString replyJson(const quorbane::Reply& reply) {
    if (reply.isNothing())
        return QStringLiteral("null");
    if (reply.isText())
        return jsonString(reply.text());
    if (reply.isTextList()) {
        QStringList parts;
        for (const QString& s : reply.textList())
            parts << jsonString(s);
        return u'[' + parts.join(u',') + u']';
    }
    if (reply.isNumber())
        return jsonNumber(reply.number());
    if (reply.isArray())
        return jsonNumbers(reply.array());
    QStringList rows;
    for (const auto& row : reply.matrix())
        rows << jsonNumbers(row);
    return u'[' + rows.join(u',') + u']';
}

QString serialJson(const quorbane::SerialNumber& s) {
    // Each arg fills the lowest placeholder left, so the calls must keep the order of the fields
    // in the text.
    return QStringLiteral(R"({"board_number":%1,"week":%2,"year":%3,"model":%4,"product":%5})")
        .arg(s.board_number)
        .arg(s.week)
        .arg(s.year)
        .arg(s.model)
        .arg(s.product);
}

} // namespace q410
