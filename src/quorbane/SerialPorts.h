#pragma once

#include <QStringList>

namespace quorbane {

// The names tried by serial_ports(), in order: the names in the environment variable
// LUCIVOLT_SERIAL_PORTS (colon-separated; how a simulated instrument on a pseudo-terminal is
// found), then on Windows "COM1" to "COM256", elsewhere the ports the platform reports as serial
// devices. Every /dev/tty* is never probed: opening consoles and terminals is not harmless.
QStringList serialPortCandidates();

// The serial port names that can be opened now: each candidate is opened and closed at once;
// those that fail to open are skipped.
QStringList serial_ports();

} // namespace quorbane
