/*
 * Collects candidate port names and keeps those that open for reading and writing. A port held
 * exclusively elsewhere is therefore left out, and the result holds just for the moment of the
 * call.
 */
#include "quorbane/SerialPorts.h"

#include <QSerialPort>
#include <QSerialPortInfo>

namespace quorbane {

QStringList serialPortCandidates() {
    QStringList names;
    auto add = [&names](const QString& name) {
        // The first mention fixes a name's place: a port named in the variable and also reported
        // by the platform is tried once, early.
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    };
    const QString extra = qEnvironmentVariable("LUCIVOLT_SERIAL_PORTS");
    for (const QString& name : extra.split(u':', Qt::SkipEmptyParts))
        add(name.trimmed());
#ifdef Q_OS_WIN
    for (int n = 1; n <= 256; ++n)
        add(QStringLiteral("COM%1").arg(n));
#else
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        add(info.systemLocation());
#endif
    return names;
}

QStringList serial_ports() {
    QStringList result;
    for (const QString& name : serialPortCandidates()) {
        QSerialPort port;
        port.setPortName(name);
        if (port.open(QIODevice::ReadWrite)) {
            port.close();
            result.append(name);
        }
    }
    return result;
}

} // namespace quorbane
