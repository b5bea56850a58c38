#pragma once

// Switching the instrument off, and how a run ends after a failure: one implementation for both
// engines.

#include "models/Callbacks.h"

#include <QString>
#include <functional>
#include <memory>

namespace quorbane {
class Device;
}

namespace lucivolt {

class DriveRules;
class Failure;

// What a switch-off achieved.
struct SwitchOffResult {
    // "smu1 set voltage 0" and "smu1 set enabled False" reached the instrument.
    bool output_off = false;
    // Every command of the switch-off was sent.
    bool complete = false;
    // The first failure met, empty when there was none.
    QString failure;
};

// Opens a fresh link to the instrument.
using LinkOpener = std::function<std::unique_ptr<quorbane::Device>()>;

// Output to 0 V and off, test board reset, every light sensor disabled, each command on its own
// with the usual pause after it. A failed command does not end the switch-off: the link is
// opened anew and the command tried once more; a command that fails again is left out and the
// rest goes on. It gives up only when a link cannot be opened twice in a row. With
// await_replies false (the instrument has stopped answering in time) the sensor commands are
// sent without awaiting their replies, so that no late reply is taken for theirs and the
// switch-off stays short. Never throws a Failure.
SwitchOffResult switchOff(const LinkOpener& open_link, bool await_replies = true);

// The line for the message area: whether the output is off, and what failed.
// output_was_on: the run had switched the output on (and not off since).
QString switchOffMessage(const SwitchOffResult& result, bool output_was_on);

// The text the user sees for a failure of the link or the instrument: its own text, after
// "Error communicating with system." for a serial-link failure.
QString failureText(const Failure& failure);

// Ends a run after a failure: the failure's text once (and a diagnostic on stderr), then the
// switch-off, then whether the output was switched off.
void endRunAfterFailure(DriveRules& rules, const Failure& failure,
                        const MessageCallback& message_callback, const char* where);
// The same for a failure that is only a message ("No device holder detected.").
void endRunAfterFailure(DriveRules& rules, const QString& text,
                        const MessageCallback& message_callback);
// The switch-off at a planned end: after a pixel, on a stop, at the end of a run. Silent when it
// succeeds; otherwise reports what failed and whether the output may still be on. Returns
// whether it succeeded completely.
bool switchOffAtEnd(DriveRules& rules, const MessageCallback& message_callback);

// Switches the instrument off exactly once when a run ends, whichever way it ends: at a
// planned end (atEnd), after a failure (afterFailure) or, when something else leaves the run
// early (an exception that is not a Failure), silently from the destructor.
class SwitchOffGuard {
public:
    SwitchOffGuard(DriveRules& rules, MessageCallback message_callback)
        : m_rules(rules), m_message_callback(std::move(message_callback)) {}
    ~SwitchOffGuard();
    SwitchOffGuard(const SwitchOffGuard&) = delete;
    SwitchOffGuard& operator=(const SwitchOffGuard&) = delete;

    // switchOffAtEnd.
    void atEnd();
    // endRunAfterFailure for a failure, or for a failure that is only a message.
    void afterFailure(const Failure& failure, const char* where);
    void afterFailure(const QString& text);

private:
    bool take();

    DriveRules& m_rules;
    MessageCallback m_message_callback;
    bool m_done = false;
};

} // namespace lucivolt
