/*
 * Appends received commands to a text log, keeping what the file already holds. open must succeed
 * first: until then write drops its line without reporting anything.
 */
#include "CommandLog.h"

#include <chrono>

namespace q410sim {

bool CommandLog::open(const QString& path, QString* error) {
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *error = QStringLiteral("cannot open log %1: %2").arg(path, m_file.errorString());
        return false;
    }
    return true;
}

void CommandLog::write(const QString& transport, const QString& escapedCommand, qint64 burst) {
    if (!m_file.isOpen())
        return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // The command must arrive already escaped; a raw tab or newline in it would shift the fields
    // or split the record.
    QByteArray line = QByteArray::number(seconds, 'f', 6) + '\t' + transport.toUtf8() + '\t' +
                      escapedCommand.toUtf8();
    if (burst > 0)
        line += '\t' + QByteArray::number(burst);
    line += '\n';
    m_file.write(line);
}

} // namespace q410sim
