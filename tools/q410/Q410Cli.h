#pragma once

#include "quorbane/Device.h"
#include "quorbane/Reply.h"

#include <QString>
#include <QStringList>

namespace q410 {

// A command word as it is sent: a word that reads as an integer goes as an integer, one that
// reads as a decimal number (exponent forms included) as a double, "True"/"False" as booleans,
// anything else as text.
quorbane::Item itemFromWord(const QString& word);

// One line of JSON for a formatted reply: nothing -> null, text -> string, list of texts ->
// array of strings, number -> its shortest number text, array -> array of numbers, matrix ->
// array of arrays. Numbers that JSON cannot hold (nan, inf) are written as null.
QString replyJson(const quorbane::Reply& reply);

// A JSON string literal.
QString jsonString(const QString& text);

// The five serial-number fields as one JSON object.
QString serialJson(const quorbane::SerialNumber& serial);

} // namespace q410
