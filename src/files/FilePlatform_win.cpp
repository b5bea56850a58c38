// The one platform file of the file layer (Windows): Win32 CreateFile/WriteFile/
// FlushFileBuffers/SetEndOfFile for appends, because Qt offers no way to sync a file that is
// appended to, and the name look-up of path checks.
#include "files/FilePlatform.h"

#include "files/FileFailure.h"

#include <QString>
#include <QtGlobal>
#include <string>
#include <windows.h>

namespace lucivolt {

namespace {

// Sharing and lock violations count as Permission, since the file is there but another process
// holds it. Codes outside the groups stay Other, and their number still reaches the message.
FileFailure failure(DWORD err, const QString& path) {
    FileFailure::Reason reason = FileFailure::Reason::Other;
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        reason = FileFailure::Reason::NotFound;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        reason = FileFailure::Reason::Permission;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        reason = FileFailure::Reason::NoSpace;
        break;
    default:
        break;
    }
    return FileFailure(reason, QStringLiteral("%1: Windows error %2").arg(path).arg(err));
}

} // namespace

void appendDurably(const QString& path, const QByteArray& bytes) {
    const std::wstring native = path.toStdWString();
    // OPEN_ALWAYS creates a missing file and leaves an existing one's content alone.
    // FILE_SHARE_READ lets others read during the append but not open the file for writing.
    HANDLE h = ::CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw failure(::GetLastError(), path);

    // Holds the first error. The later steps run only while it is ERROR_SUCCESS, and the cleanup
    // leaves it alone.
    DWORD err = ERROR_SUCCESS;
    LARGE_INTEGER before{};
    if (!::GetFileSizeEx(h, &before))
        err = ::GetLastError();
    // A new handle points at byte 0, so without this move the row would overwrite the start of the
    // file.
    if (err == ERROR_SUCCESS && !::SetFilePointerEx(h, before, nullptr, FILE_BEGIN))
        err = ::GetLastError();
    if (err == ERROR_SUCCESS && !bytes.isEmpty()) {
        DWORD written = 0;
        if (!::WriteFile(h, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            err = ::GetLastError();
        else if (written != static_cast<DWORD>(bytes.size()))
            err = ERROR_DISK_FULL;
    }
    if (err == ERROR_SUCCESS && !::FlushFileBuffers(h))
        err = ::GetLastError();
    if (err != ERROR_SUCCESS) {
        // SetEndOfFile cuts at the file pointer, so the pointer goes back first: a 500-byte file
        // that took 30 of 80 bytes returns to 500.
        if (::SetFilePointerEx(h, before, nullptr, FILE_BEGIN) && ::SetEndOfFile(h))
            ::FlushFileBuffers(h);
    }
    ::CloseHandle(h);
    if (err != ERROR_SUCCESS)
        throw failure(err, path);
}

bool componentAccepted(const QString& component) {
    QString drive = qEnvironmentVariable("HOMEDRIVE");
    if (drive.isEmpty())
        drive = QStringLiteral("C:");
    const std::wstring probe = (drive + u'\\' + component).toStdWString();
    if (::GetFileAttributesW(probe.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    // Any other error, such as file not found, means the name itself was well formed.
    return ::GetLastError() != ERROR_INVALID_NAME;
}

qsizetype maxPathBytes() {
    return 0;
}

bool processRunning(qint64 pid) {
    if (pid <= 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Access denied means that the process exists but may not be queried.
    if (process == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A process object can outlast its process while a handle to it is open, so opening it proves
    // nothing and the exit code decides.
    const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return alive;
}

} // namespace lucivolt
