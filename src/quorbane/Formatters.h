#pragma once

#include "quorbane/Reply.h"

#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <optional>

namespace quorbane {

// The raw result of a command: the reply text, or nothing when no connection was open.
using RawReply = std::optional<QString>;

// A reply formatter. "strip", "array", "matrix" and "number" fail with ValueFailure on a reply
// that does not fit (and on nothing); "none" and "auto" never fail.
using Formatter = Reply (*)(const RawReply& reply);

// One number text: optional sign, digits, optional fraction, optional exponent with a
// lower-case "e", an optional "-" and digits with an optional fraction.
const QRegularExpression& number_regex();
// Whole-reply patterns of the "auto" formatter (a single trailing newline is allowed).
const QRegularExpression& re_matrix();
const QRegularExpression& re_array();
const QRegularExpression& re_number();

// Reads a floating-point number; surrounding white space is allowed. Fails with ValueFailure.
double readNumber(const QString& text);

Reply process_strip(const RawReply& reply);  // text without leading/trailing "\n[];"
Reply process_array(const RawReply& reply);  // stripped, split at ";", numbers
Reply process_matrix(const RawReply& reply); // stripped, rows at ";", columns at ","
Reply process_number(const RawReply& reply); // the whole reply as one number
Reply process_none(const RawReply& reply);   // unchanged
Reply process_auto(const RawReply& reply);   // chosen by the reply's form

// The table of formatters by name: "strip", "array", "matrix", "number", "none", "auto".
const QMap<QString, Formatter>& formatters();

} // namespace quorbane
