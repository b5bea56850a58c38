#pragma once

namespace lucivolt::platform {

// Prepares the fatal-signal handlers: they append a header line and the signal's name to
// the crash log at `logPath` using only async-signal-safe calls, then let the signal take
// its default course. `versionText` is the program's version.
void installFatalSignalHandlers(const char* logPath, const char* versionText);

// Tells the signal handlers that a record of the failure in flight has been written already,
// so that the abort which follows adds none.
void recordWritten();

// Appends the current chain of calls, one frame a line, innermost first, to the crash log;
// best effort (nothing where the platform offers no backtrace), used by the terminate handler.
void appendBacktrace(const char* logPath);

} // namespace lucivolt::platform
