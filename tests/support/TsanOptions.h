#pragma once

// Included by the tests' main() files. Under ThreadSanitizer the tests read their suppressions
// (tsan.supp beside this file: reports from inside Qt's own, uninstrumented code) without any
// set-up of the environment; TSAN_OPTIONS still adds to or overrides them.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() {
    // Tests start the simulator with QProcess from a process that has threads; the child only
    // execs it.
    return "suppressions=" LUCIVOLT_SOURCE_DIR "/tests/support/tsan.supp die_after_fork=0";
}
#endif
