// The one platform file of the file layer (POSIX): open/write/fsync/ftruncate for appends,
// because Qt offers no way to sync a file that is appended to, and the name-length rule of path
// checks.
#include "files/FilePlatform.h"

#include "files/FileFailure.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lucivolt {

namespace {

FileFailure failure(int err, const QString& path) {
    FileFailure::Reason reason = FileFailure::Reason::Other;
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        reason = FileFailure::Reason::NotFound;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        reason = FileFailure::Reason::Permission;
        break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        reason = FileFailure::Reason::NoSpace;
        break;
    default:
        break;
    }
    return FileFailure(
        reason, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
}

} // namespace

void appendDurably(const QString& path, const QByteArray& bytes) {
    const QByteArray native = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND;
    int fd = -1;
    do {
        fd = ::open(native.constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw failure(errno, path);

    int err = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    const off_t before = st.st_size;

    if (err == 0 && !bytes.isEmpty()) {
        ssize_t n = -1;
        do {
            n = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            err = errno;
        else if (n != bytes.size())
            err = ENOSPC; // a short write to a regular file means the disk or the limit is full
    }
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (err != 0 && S_ISREG(st.st_mode)) {
        // Leave the file exactly as it was before this call.
        if (::ftruncate(fd, before) == 0)
            (void)::fsync(fd);
    }
    if (::close(fd) != 0 && err == 0 && errno != EINTR)
        err = errno;
    if (err != 0)
        throw failure(err, path);
}

bool componentAccepted(const QString& component) {
    if (component.contains(QChar(0)))
        return false;
    return QFile::encodeName(component).size() <= 255;
}

qsizetype maxPathBytes() {
    return 4095;
}

bool processRunning(qint64 pid) {
    if (pid <= 0)
        return false;
    // Signal 0 only checks: the process exists when the call succeeds or is refused.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace lucivolt
