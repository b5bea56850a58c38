// Fatal signals on POSIX systems. The handler may only use async-signal-safe calls, so the
// record is built by hand in a stack buffer and written with open/write.
#include "gui/CrashSignals.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define LUCIVOLT_HAVE_BACKTRACE 1
#endif

namespace lucivolt::platform {

namespace {

// Both pointers are kept without copying the text, so the strings must live as long as the
// process. While g_path is null the handler writes no record.
const char* g_path = nullptr;
const char* g_version = "";
// Converting to local time is not async-signal-safe, so the handler adds this offset to UTC
// instead. A daylight saving change during the run is not followed.
long g_utcOffset = 0; // seconds east of UTC when the handlers were installed
// Set before a record is begun, so a different fatal signal raised while writing it adds no second
// one.
volatile std::sig_atomic_t g_written = 0;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Collects text without allocating. Whatever does not fit in 512 bytes is dropped, and there is no
// terminator, so readers must use size.
struct Buffer {
    char text[512];
    std::size_t size = 0;
    void put(const char* s) {
        while (*s && size < sizeof(text))
            text[size++] = *s++;
    }
    // Keeps the last two digits with a leading zero: 7 gives "07".
    void twoDigits(long v) {
        char d[3] = {static_cast<char>('0' + (v / 10) % 10), static_cast<char>('0' + v % 10), 0};
        put(d);
    }
    void number(long v) {
        char d[24];
        int n = 0;
        if (v < 0) {
            put("-");
            v = -v;
        }
        // Digits come out lowest first, so 15 is stored as "5", "1" and reversed below. The do
        // loop lets 0 print one digit.
        do {
            d[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0 && n < 23);
        char out[24];
        for (int i = 0; i < n; ++i)
            out[i] = d[n - 1 - i];
        out[n] = 0;
        put(out);
    }
};

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void civilFromDays(long z, long& y, long& m, long& d) {
    // Counts from 1 March of year 0, which puts the leap day at the end of a year. Day 0 becomes
    // 719468: era 4, doe 135080, yoe 369, doy 306, mp 10. That is day 1 of month 1 in the year
    // begun in March 1969, and the last step moves January and February on to 1970.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        ++y;
}

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV (invalid memory access)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (abort)";
    default:
        return "fatal signal";
    }
}

void onFatalSignal(int sig) {
    if (!g_written && g_path) {
        g_written = 1;
        Buffer b;
        const long now = static_cast<long>(std::time(nullptr)) + g_utcOffset;
        long days = now / 86400;
        long secs = now % 86400;
        // Division rounds toward zero, so times before 1970 need a correction: -1 second becomes
        // day -1, second 86399.
        if (secs < 0) {
            secs += 86400;
            --days;
        }
        long y = 0, m = 0, d = 0;
        civilFromDays(days, y, m, d);
        b.put("[");
        b.twoDigits(y % 100);
        b.put("-");
        b.twoDigits(m);
        b.put("-");
        b.twoDigits(d);
        b.put(" ");
        b.twoDigits(secs / 3600);
        b.put(":");
        b.twoDigits((secs / 60) % 60);
        b.put(":");
        b.twoDigits(secs % 60);
        b.put("] - v");
        b.put(g_version);
        b.put("\nFatal signal, chain of calls (innermost first):\n");
        const int fd = ::open(g_path, O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (fd >= 0) {
            ssize_t ignored = ::write(fd, b.text, b.size);
#ifdef LUCIVOLT_HAVE_BACKTRACE
            void* frames[64];
            const int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
#endif
            // Written after the frames so that the record ends with its cause, as the terminate
            // record does.
            Buffer last;
            last.put("Signal ");
            last.number(sig);
            last.put(": ");
            last.put(signalName(sig));
            last.put("\n");
            ignored = ::write(fd, last.text, last.size);
            (void)ignored;
            ::close(fd);
        }
        // The header is also sent to standard error, even when the log could not be opened.
        ssize_t ignored = ::write(STDERR_FILENO, b.text, b.size);
        (void)ignored;
    }
    // Let the signal take its default course (core dump, exit status).
    std::signal(sig, SIG_DFL);
    // The default action is back in place, so this ends the process with the original signal as
    // its cause.
    std::raise(sig);
}

} // namespace

void installFatalSignalHandlers(const char* logPath, const char* versionText) {
    g_path = logPath;
    g_version = versionText;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local))
        g_utcOffset = local.tm_gmtoff;
#ifdef LUCIVOLT_HAVE_BACKTRACE
    // Load the unwinder now: the first backtrace() call may allocate.
    void* warm[1];
    ::backtrace(warm, 1);
#endif
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // The default action is restored as the handler is entered, so the same fault inside it cannot
    // start it again.
    action.sa_flags = SA_RESETHAND;
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
}

void recordWritten() {
    g_written = 1;
}

void appendBacktrace(const char* logPath) {
#ifdef LUCIVOLT_HAVE_BACKTRACE
    // Opens the log by itself, so text written earlier through another file object must be flushed
    // first. At most 64 frames are listed.
    const int fd = ::open(logPath, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0)
        return;
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
#else
    (void)logPath;
#endif
}

} // namespace lucivolt::platform
