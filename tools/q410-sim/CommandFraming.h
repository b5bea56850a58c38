#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace q410sim {

// Splits one received burst into commands. A command has no terminator, so a burst is one
// command, unless the bytes of several commands arrived together ("smu1 set voltage
// 1.0smu1 set enabled 1"): then the burst is cut before every later command head (smu1,
// smartio, serial, product, eeprom) that does not follow a space or tab, which would make it a
// word of the command ("smartio serial"). The pieces keep their bytes exactly.
QList<QByteArray> splitCommands(const QByteArray& burst);

// The form of a command in the log: one line, with backslash, tab, newline, carriage return
// and NUL written as \\ \t \n \r \0, other control bytes (and every byte of text that is not
// valid UTF-8 beyond ASCII) as \xHH.
QString escapeForLog(const QByteArray& command);

} // namespace q410sim
