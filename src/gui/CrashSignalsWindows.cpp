// Fatal signals on Windows: the C runtime's signals, written with the runtime's low-level I/O.
#include "gui/CrashSignals.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace lucivolt::platform {

namespace {

// Both pointers are kept as given, so the strings must outlive the handlers.
const char* g_path = nullptr;
const char* g_version = "";
// Also set by recordWritten, so that the abort() ending the terminate handler skips the log and
// goes straight to the default action.
volatile std::sig_atomic_t g_written = 0;

void onFatalSignal(int sig) {
    if (!g_written && g_path) {
        g_written = 1;
        const int fd =
            ::_open(g_path, _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            // The pieces are written one by one without a buffer, and the header carries no time.
            // SIGABRT needs no test of its own, being the only other signal registered below.
            const char* parts[] = {"[fatal signal] - v", g_version, "\nSignal: ",
                                   sig == SIGSEGV  ? "SIGSEGV (invalid memory access)"
                                   : sig == SIGFPE ? "SIGFPE (arithmetic error)"
                                   : sig == SIGILL ? "SIGILL (illegal instruction)"
                                                   : "SIGABRT (abort)",
                                   "\n"};
            for (const char* p : parts)
                ::_write(fd, p, static_cast<unsigned>(std::strlen(p)));
            ::_close(fd);
        }
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void installFatalSignalHandlers(const char* logPath, const char* versionText) {
    g_path = logPath;
    g_version = versionText;
    for (int sig : {SIGSEGV, SIGFPE, SIGILL, SIGABRT})
        std::signal(sig, onFatalSignal);
}

void recordWritten() {
    g_written = 1;
}

// Does nothing here, so a terminate record goes from its header lines straight to the summary.
void appendBacktrace(const char*) {}

} // namespace lucivolt::platform
