#pragma once

#include "RunOptions.h"

namespace lucivolt::run {

// How a run ended, as far as the exit code is concerned.
struct RunOutcome {
    bool complete = false;         // every measurement of the run was made
    bool stopped = false;          // a stop was asked for (Ctrl-C, SIGTERM)
    bool failed = false;           // a failure was reported, or a file was not written
    bool output_may_be_on = false; // the switch-off did not reach the instrument
};

// kOutputMayBeOn before anything else. A complete run is kCompleted (kFailed when a failure
// was reported or a file not written), also when a stop was asked for after its last
// measurement; an incomplete one is kStopped when a stop was asked for, else kFailed.
inline int exitCode(const RunOutcome& outcome) {
    if (outcome.output_may_be_on)
        return kOutputMayBeOn;
    if (outcome.complete)
        return outcome.failed ? kFailed : kCompleted;
    return outcome.stopped ? kStopped : kFailed;
}

} // namespace lucivolt::run
