#pragma once

#include <QFile>
#include <QString>

namespace q410sim {

// The received-command log: one line per command, "<seconds>\t<transport>\t<command>", the
// seconds taken from the monotonic (steady) clock with 6 decimals, each line written in one
// piece and flushed at once so that a reader sees it immediately. With a burst number, a
// fourth field "\t<burst>" follows.
class CommandLog {
public:
    bool open(const QString& path, QString* error);
    void write(const QString& transport, const QString& escapedCommand, qint64 burst = 0);

private:
    QFile m_file;
};

} // namespace q410sim
