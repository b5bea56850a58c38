// Whole-file writes through QSaveFile: a temporary file beside the target, synced and renamed
// over it on commit, so a failure never leaves a partial or emptied file.
#include "files/FileFailure.h"
#include "files/FilePlatform.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lucivolt {

namespace {

// Qt reports no error number; the reason is read from what the failure met. A write that
// failed or stopped short in a writable folder means no space is left, or a size limit.
FileFailure saveFailure(const QSaveFile& file, const QString& path, bool writing) {
    FileFailure::Reason reason = FileFailure::Reason::Other;
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    if (writing) {
        reason = FileFailure::Reason::NoSpace;
    } else if (!folder.isDir()) {
        reason = FileFailure::Reason::NotFound;
    } else if (!folder.isWritable() || (target.exists() && !target.isWritable())) {
        reason = FileFailure::Reason::Permission;
    }
    const QString detail = file.error() == QFileDevice::NoError && writing
                               ? QStringLiteral("short write")
                               : file.errorString();
    return FileFailure(reason, QStringLiteral("%1: %2").arg(path, detail));
}

template <typename Fill> void replaceDurably(const QString& path, Fill&& fill) {
    if (QFileInfo(path).isDir())
        throw FileFailure(FileFailure::Reason::Other, QStringLiteral("%1: is a folder").arg(path));
    QSaveFile file(path);
    // Never fall back to writing the target in place: that is what leaves it half written.
    file.setDirectWriteFallback(false);
    // Unbuffered, so that every write reports how much reached the file: a buffered QSaveFile
    // loses the error of its last flush, and a write cut short by a full disk or a size limit
    // reports no error at all, only a short count.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw saveFailure(file, path, false);
    if (!fill(file)) {
        const FileFailure failure = saveFailure(file, path, true);
        file.cancelWriting();
        throw failure;
    }
    if (!file.commit())
        throw saveFailure(file, path, true);
}

bool writeAll(QSaveFile& file, const char* data, qint64 size) {
    return size == 0 || file.write(data, size) == size;
}

} // namespace

void writeDurably(const QString& path, const QByteArray& bytes, WriteMode mode) {
    if (mode == WriteMode::Append) {
        appendDurably(path, bytes);
        return;
    }
    replaceDurably(
        path, [&](QSaveFile& file) { return writeAll(file, bytes.constData(), bytes.size()); });
}

void copyDurably(const QString& source, const QByteArray& tail, const QString& path) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw FileFailure(in.exists() ? FileFailure::Reason::Permission
                                      : FileFailure::Reason::NotFound,
                          QStringLiteral("%1: %2").arg(source, in.errorString()));
    replaceDurably(path, [&](QSaveFile& file) {
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(chunk.data(), chunk.size());
            if (n < 0)
                return false;
            if (n == 0)
                break;
            if (!writeAll(file, chunk.constData(), n))
                return false;
        }
        return writeAll(file, tail.constData(), tail.size());
    });
}

} // namespace lucivolt
