#pragma once

#include "files/MessageSink.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <csignal>
#include <sys/resource.h>

namespace filestest {

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Records what a save sequence reports, in order: "M:text" plain, "E:text" error, "SAVED".
class RecordingSink : public lucivolt::MessageSink {
public:
    void printMessage(const QString& text) override { lines.append("M:" + text); }
    void printError(const QString& text) override { lines.append("E:" + text); }
    void dataSaved() override { lines.append("SAVED"); }
    QStringList lines;
};

// Limits the size of files this process may write, as a full disk would: writes beyond the limit
// fail (SIGXFSZ ignored). The limit is lifted again when the object goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
};

} // namespace filestest
