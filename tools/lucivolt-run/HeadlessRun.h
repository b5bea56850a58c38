#pragma once

#include "Console.h"
#include "RunOutcome.h"
#include "core/SettingDict.h"

#include <optional>

namespace lucivolt::run {

// Asks a running measurement to stop, as "Abort" does. Safe from a signal handler.
void requestStop();
// Gives up a switch-off that is trying again (the output may stay on). Safe from a signal
// handler.
void requestGiveUp();
// How long the runs' switch-off tries again when the output is not confirmed off (seconds).
void setSwitchOffWindow(double seconds);

// The exit code of an ended run (RunOutcome.h), said on stderr when the output may still be on.
int exitCode(const RunOutcome& outcome, Console& console);

// One I-V run as the I-V tab runs it: save-field check when saving, "Measurement started", the
// engine on a worker thread, every message printed, the result saved (also when the run was
// stopped), "Measurement finished". Returns the exit code.
int runIvl(const SettingDict& settings, Console& console);

// One lifetime run as the lifetime tab runs it: the run's files and its run record created first
// when saving, then the engine on a worker thread with every cycle appended as it arrives, and
// the lifetime summary beside the data files (written at the start, hourly and at the end). With
// `resume`, continues instead the interrupted run that the save folder and device label of
// `settings` name, with that run's own settings (the address excepted), files and time base;
// refused (kRefused) when there is none or its files no longer match. The folder may hold
// several runs of the label: `number` chooses among them (without it, the one interrupted run;
// several are refused with their numbers). A run that had reached its end before it was
// interrupted is completed from its files instead (summary and record), without driving the
// instrument. A lost link is tried again for reconnect_minutes before the run ends. Returns the
// exit code.
int runLifetime(const SettingDict& settings, Console& console, bool resume = false,
                double reconnect_minutes = 15.0, std::optional<qint64> number = std::nullopt);

} // namespace lucivolt::run
