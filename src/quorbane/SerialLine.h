#pragma once

// The serial line as the instrument needs it, in one place for the command client and the
// instrument search: its settings, the wait until written bytes have left, and the message
// for a port that cannot be opened.

#include "quorbane/Timing.h"

#include <QSerialPort>
#include <QString>

namespace quorbane {

// 9600 baud, 8 data bits, no parity, 1 stop bit, no flow control.
void configureSerialPort(QSerialPort& port);

// Waits until the bytes written to the port have left it: first Qt's own buffer, then the
// system's output queue (tcdrain on POSIX, FlushFileBuffers on Windows, each reached only once
// the queue is empty so that the wait stays bounded).
enum class SendWait { Sent, TimedOut, Failed };
SendWait waitUntilSent(QSerialPort& port, Clock::time_point deadline);
// The system's part of it, once Qt's buffer is empty (one file per platform).
SendWait waitUntilSystemSent(QSerialPort& port, Clock::time_point deadline);

// The message for a port that would not open. A port refused for lack of permission names the
// fix: on Linux, membership of the group that owns the device file (usually "dialout").
QString serialOpenFailureText(const QString& port_name, QSerialPort::SerialPortError error,
                              const QString& error_text);

// The same, given what the file system says about the device file (exposed for tests):
// whether the user may read and write it, and the group that owns it.
QString serialOpenFailureText(const QString& port_name, QSerialPort::SerialPortError error,
                              const QString& error_text, bool accessible, const QString& group);

} // namespace quorbane
