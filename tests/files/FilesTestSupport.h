#pragma once

#include "analysis/LifetimeAnalysis.h"
#include "files/LifetimeSummary.h"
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

// The lifetime summary worked out from a run's own data files (pixel and file, in the run's
// order): each row's time (s) and luminance, read back from the CSV text.
inline QByteArray summaryOfDataFiles(const QList<std::pair<int, QString>>& files) {
    QList<int> pixels;
    for (const auto& f : files)
        pixels.append(f.first);
    lucivolt::LifetimeAnalysis analysis(pixels);
    for (const auto& [pixel, path] : files) {
        const QStringList rows = QString::fromLatin1(readAll(path)).split(QStringLiteral("\r\n"));
        for (qsizetype i = 1; i < rows.size(); ++i) {
            const QStringList cells = rows[i].split(u',');
            if (cells.size() == 8)
                analysis.addRow(pixel, cells[0].toDouble(), cells[4].toDouble());
        }
    }
    return lucivolt::lifetimeSummaryBytes(analysis.figures());
}

// With q410-sim --tag-pixels each white count is 1000 * pixel + the pixel's reading number:
// the pixel that each data row of a lifetime file was read from, in row order.
inline QList<int> taggedPixels(const QString& path) {
    QList<int> pixels;
    const QStringList rows = QString::fromLatin1(readAll(path)).split(QStringLiteral("\r\n"));
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(u',');
        if (cells.size() == 8)
            pixels.append(static_cast<int>(cells[5].toDouble()) / 1000);
    }
    return pixels;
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
