#pragma once

#include <QByteArray>
#include <QString>

namespace lucivolt {

enum class WriteMode {
    Replace, // create the file, or empty an existing one, then write
    Append,  // create the file when missing, then add at its end
};

// Writes `bytes` to `path`, synced to disk before returning; the file is closed again.
// - Replace: the bytes go to a temporary file in the same folder, which is synced and then
//   renamed over `path` (QSaveFile). `path` holds either its old content or the new one, never
//   a part; when the write fails (a full disk, a file size limit) nothing is left behind.
// - Append: one write call at the file's end; when it fails the file is cut back to the length
//   it had before, so no partial row is ever left behind.
// Fails with FileFailure when the file cannot be opened, written or synced.
void writeDurably(const QString& path, const QByteArray& bytes, WriteMode mode);
// Writes the content of `source` followed by `tail` to `path` as Replace does (copies of files
// too large to hold in memory). Fails with FileFailure, also when `source` cannot be read.
void copyDurably(const QString& source, const QByteArray& tail, const QString& path);
// The platform part of Append.
void appendDurably(const QString& path, const QByteArray& bytes);

// Whether the operating system would accept `component` (one path component, no separator) as
// a name. Windows: looked up below the root of the drive named by HOMEDRIVE ("C:" when unset),
// rejected only for ERROR_INVALID_NAME. Elsewhere: rejected when it holds a NUL character or is
// longer than a file system name may be (255 bytes).
bool componentAccepted(const QString& component);
// The longest path the operating system opens, in bytes of its file name encoding (without the
// terminating NUL); 0 when there is no fixed limit worth checking.
qsizetype maxPathBytes();
// Whether a process with id `pid` exists on this computer (a lock's holder is alive).
bool processRunning(qint64 pid);

} // namespace lucivolt
