/*
 * Sets up the port's line settings, waits in two stages for written bytes to leave, and words the
 * message for a failed open. Qt's buffer is drained first, then the platform's own wait runs
 * against the same deadline.
 */
#include "quorbane/SerialLine.h"

#include <QFileInfo>
#include <algorithm>

namespace quorbane {

void configureSerialPort(QSerialPort& port) {
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
}

SendWait waitUntilSent(QSerialPort& port, Clock::time_point deadline) {
    while (port.bytesToWrite() > 0) {
        if (Clock::now() >= deadline)
            return SendWait::TimedOut;
        // The remaining time rounds down to whole milliseconds, so 0.4 ms left would give 0; at
        // least 1 ms is waited, and the loop then checks the deadline again.
        port.waitForBytesWritten(std::max(1, millisecondsUntil(deadline)));
        const auto error = port.error();
        // A timeout only ends this round of waiting. It is cleared so that the next pass does not
        // take it for a new error.
        if (error == QSerialPort::TimeoutError)
            port.clearError();
        else if (error != QSerialPort::NoError)
            return SendWait::Failed;
    }
    return waitUntilSystemSent(port, deadline);
}

QString serialOpenFailureText(const QString& port_name, QSerialPort::SerialPortError error,
                              const QString& error_text, bool accessible, const QString& group) {
    const QString base =
        QStringLiteral("Could not open serial port %1: %2").arg(port_name, error_text);
    if (error != QSerialPort::PermissionError || accessible)
        return base;
#ifdef Q_OS_LINUX
    const QString owner = group.isEmpty() ? QStringLiteral("dialout") : group;
    return base + QStringLiteral(". Your user may not use serial ports: add it to the group "
                                 "\"%1\" (sudo usermod -aG %1 $USER), then log out and in again.")
                      .arg(owner);
#else
    Q_UNUSED(group);
    return base + QStringLiteral(". Your user may not use this port.");
#endif
}

QString serialOpenFailureText(const QString& port_name, QSerialPort::SerialPortError error,
                              const QString& error_text) {
    const QFileInfo file(port_name);
    // A name with no file behind it counts as accessible, so its message carries no permission
    // advice.
    const bool accessible = !file.exists() || (file.isReadable() && file.isWritable());
    return serialOpenFailureText(port_name, error, error_text, accessible, file.group());
}

} // namespace quorbane
