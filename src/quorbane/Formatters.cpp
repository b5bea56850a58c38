/*
 * Turns the raw text of a reply into a typed Reply. The fixed formatters strip or split the text
 * and pass each piece to readNumber(), whose ValueFailure reaches the caller. The "auto" formatter
 * first tests the whole text against the patterns, hands it to the matching fixed formatter and
 * falls back to text when that one throws. Callers pick a formatter by name from a table of
 * function pointers, so all share one signature.
 */
#include "quorbane/Formatters.h"

#include "core/Errors.h"

#include <charconv>
#include <limits>

namespace quorbane {

using lucivolt::ValueFailure;

namespace {

// Left unanchored and without capturing groups because it is also inserted into the array and
// matrix patterns; anchoredPattern() is applied to each finished pattern.
const QString kNumber = QStringLiteral(R"([+-]?[0-9]+(?:\.[0-9]+)?(?:e-?[0-9]+(?:\.[0-9]+)?)?)");

bool isStripChar(QChar c) {
    return c == u'\n' || c == u'[' || c == u']' || c == u';';
}

// Only the two ends are trimmed, so inner separators survive for splitting: "[1,2;3,4]" becomes
// "1,2;3,4". A text made up of these characters alone becomes empty.
QString stripReply(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isStripChar(text.at(begin)))
        ++begin;
    while (end > begin && isStripChar(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The returned reference points into the optional, so it is valid only as long as the reply
// itself.
const QString& requireText(const RawReply& reply) {
    if (!reply)
        throw ValueFailure(QStringLiteral("No reply to format: no connection was open."));
    return *reply;
}

// The reply with one trailing newline removed, for the whole-reply patterns.
QString withoutFinalNewline(const QString& text) {
    return text.endsWith(u'\n') ? text.chopped(1) : text;
}

// The patterns are anchored at the very end, so one newline has to go first. "5\n" matches as a
// number, "5\n\n" does not.
bool matchesWhole(const QRegularExpression& re, const QString& text) {
    return re.match(withoutFinalNewline(text)).hasMatch();
}

} // namespace

const QRegularExpression& number_regex() {
    static const QRegularExpression re(QRegularExpression::anchoredPattern(kNumber));
    return re;
}

// Repeats a pair of numbers, so "[1,2;3,4]" fits but "[1,2,3]" does not, and "auto" leaves the
// latter as text.
const QRegularExpression& re_matrix() {
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(\[(?:%1,%1;?)+\])").arg(kNumber)));
    return re;
}

const QRegularExpression& re_array() {
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(\[(?:%1;?)+\])").arg(kNumber)));
    return re;
}

const QRegularExpression& re_number() {
    return number_regex();
}

double readNumber(const QString& text) {
    const QByteArray bytes = text.trimmed().toUtf8();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // from_chars reads the C form regardless of the process locale; it takes no "+" sign.
    const char* start = begin;
    // The plus is skipped only before something other than a sign; otherwise "+-5" would read as
    // -5 instead of failing.
    if (start != end && *start == '+' && start + 1 != end && start[1] != '-' && start[1] != '+')
        ++start;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(start, end, value);
    // Requiring ptr to reach the end rejects trailing text: "1e2.5" stops after "1e2" and fails.
    // An out-of-range value passes here because it is settled below.
    if (start == end || ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
        throw ValueFailure(QStringLiteral("Reply is not a number: '%1'").arg(text));
    if (ec == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero, keeping the sign.
        const bool negative = *start == '-';
        // The sign of the exponent tells the two cases apart: "1e999" gives infinity and "-1e-999"
        // gives negative zero.
        const qsizetype e = bytes.indexOf('e') >= 0 ? bytes.indexOf('e') : bytes.indexOf('E');
        const bool tiny = e >= 0 && e + 1 < bytes.size() && bytes.at(e + 1) == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative)
            value = -value;
    }
    return value;
}

Reply process_strip(const RawReply& reply) {
    return Reply(stripReply(requireText(reply)));
}

// Splitting an empty text still yields one empty part, which readNumber() refuses, so "[]" fails
// rather than giving an empty array.
Reply process_array(const RawReply& reply) {
    const QString stripped = stripReply(requireText(reply));
    QVector<double> values;
    for (const QString& part : stripped.split(u';'))
        values.append(readNumber(part));
    return Reply(values);
}

// Rows are not checked for equal length: "1,2;3" gives one row of two numbers and one of a single
// number.
Reply process_matrix(const RawReply& reply) {
    const QString stripped = stripReply(requireText(reply));
    Reply::Matrix rows;
    for (const QString& rowText : stripped.split(u';')) {
        QVector<double> row;
        for (const QString& part : rowText.split(u','))
            row.append(readNumber(part));
        rows.append(row);
    }
    return Reply(rows);
}

Reply process_number(const RawReply& reply) {
    return Reply(readNumber(requireText(reply)));
}

Reply process_none(const RawReply& reply) {
    if (!reply)
        return Reply();
    return Reply(*reply);
}

Reply process_auto(const RawReply& reply) {
    if (!reply)
        return Reply();
    const QString& text = *reply;
    // A text that has the form of a number but does not read as one (an exponent with a
    // fraction, "1e2.5") stays text: "auto" never fails.
    try {
        // No text fits two of these patterns: a matrix needs brackets and commas, an array has
        // brackets but no commas, a number has neither.
        if (matchesWhole(re_matrix(), text))
            return process_matrix(reply);
        if (matchesWhole(re_array(), text))
            return process_array(reply);
        if (matchesWhole(re_number(), text))
            return process_number(reply);
    } catch (const ValueFailure&) {
        return Reply(text);
    }
    if (text.contains(u'\n')) {
        // Stripping comes first so that a final newline adds no empty part: "abc\n" gives the text
        // "abc", "a\nb\n" a list of two.
        const QStringList parts = stripReply(text).split(u'\n');
        if (parts.size() == 1)
            return Reply(parts.first());
        return Reply(parts);
    }
    return Reply(text);
}

const QMap<QString, Formatter>& formatters() {
    static const QMap<QString, Formatter> table{
        {QStringLiteral("strip"), &process_strip},   {QStringLiteral("array"), &process_array},
        {QStringLiteral("matrix"), &process_matrix}, {QStringLiteral("number"), &process_number},
        {QStringLiteral("none"), &process_none},     {QStringLiteral("auto"), &process_auto},
    };
    return table;
}

} // namespace quorbane
