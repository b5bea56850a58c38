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
    // "smu1 set voltage 0" and "smu1 set enabled False" were sent and an awaited exchange after
    // them on the same link got its reply, so the instrument took them.
    bool output_off = false;
    // The output is off and every command of the board's reset was sent.
    bool complete = false;
    // The output was not confirmed at once: it was tried again over new links, with a message.
    bool retried = false;
    // Trying again was given up (giveUp) before the output was confirmed off.
    bool given_up = false;
    // The first failure met, empty when there was none.
    QString failure;
};

// Opens a fresh link to the instrument.
using LinkOpener = std::function<std::unique_ptr<quorbane::Device>()>;

// The seconds the output's switch-off is tried again for, unless a caller sets another window.
inline constexpr double kSwitchOffWindow = 120.0;
// How long it waits between two tries.
inline constexpr double kSwitchOffRetryPeriod = 2.0;

struct SwitchOffOptions {
    // False once the instrument has stopped answering in time: the board's sensor commands are
    // then sent without awaiting their replies, so that no late reply is taken for theirs and the
    // switch-off stays short. The confirmation of the output is always awaited.
    bool await_replies = true;
    // How long the output's switch-off is tried again over new links (seconds).
    double window = kSwitchOffWindow;
    double retry_period = kSwitchOffRetryPeriod;
    // Told once when the switch-off starts trying again, so that the wait is not silent.
    MessageCallback say;
    // Waits `seconds` before the next try; false when the switch-off was given up meanwhile.
    // Unset: the tries follow one another without a pause.
    std::function<bool(double seconds)> wait;
    // Whether the switch-off has been given up (checked before every try).
    std::function<bool()> given_up;
};

// Output to 0 V and off, then the test board reset and every light sensor disabled, each command
// with the usual pause after it.
// The output's two commands count as taken only when "product id", asked on the same link after
// them (it changes nothing), gets its reply. Until then they are sent again over a new link: once
// at once, then every retry_period for up to `window` seconds, saying so once. When the output
// cannot be confirmed within the window (or the switch-off is given up), the board is left as it
// is and the result says the output may still be on.
// The board's commands, once the output is off: a failed command is tried once more over a new
// link; one that fails again is left out and the rest goes on; it gives up when a link cannot be
// opened twice in a row. Never throws a Failure.
SwitchOffResult switchOff(const LinkOpener& open_link, const SwitchOffOptions& options = {});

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
// succeeds at once; otherwise reports what failed, or that the output went off after all, and
// whether the output may still be on. Returns whether it succeeded completely.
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
