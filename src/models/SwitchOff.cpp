#include "models/SwitchOff.h"

#include "board/Pause.h"
#include "board/Smartboardv2.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "models/Diagnostics.h"
#include "models/DriveRules.h"

#include <QList>
#include <cmath>
#include <utility>

namespace lucivolt {

using quorbane::Device;

namespace {

// One command of the board's part of the switch-off; await: whether replies are awaited.
using Step = std::function<void(Device& dev, bool await)>;

Step setting(const QList<quorbane::Item>& command) {
    return [command](Device& dev, bool) { sendSetting(dev, command); };
}

QList<Step> boardSteps() {
    QList<Step> steps;
    for (const QList<quorbane::Item>& command : Smartboardv2::initialiseCommands())
        steps.append(setting(command));
    for (int pixel = 1; pixel <= 12; ++pixel) {
        const LuxMap m = luxMap(pixel);
        steps.append(
            [m](Device& dev, bool await) { Smartboardv2::selectChannel(dev, m.channel, await); });
        steps.append([m](Device& dev, bool await) {
            Smartboardv2::luxEnable(dev, m.lux_sensor, false, await);
            pause(kSettingPause);
        });
    }
    return steps;
}

// Output to 0 V and off on a fresh link, confirmed by an awaited exchange that changes nothing.
// Returns the link, which has just proved to work.
std::unique_ptr<Device> outputOff(const LinkOpener& open_link) {
    std::unique_ptr<Device> dev = open_link();
    sendSetting(*dev, {"smu1", "set", "voltage", 0});
    sendSetting(*dev, {"smu1", "set", "enabled", false});
    // The instrument handles commands in order: its reply shows that the two above were taken.
    // A reply of another kind is a late one to an earlier command (a serial line keeps what
    // came after its time limit), which shows nothing.
    const quorbane::Reply reply = dev->call({"product", "id"});
    if (!reply.isText() || !reply.text().startsWith(QLatin1String("Q-")))
        throw ValueFailure(QStringLiteral("The instrument's reply does not confirm the "
                                          "switch-off."));
    return dev;
}

QString minutesText(double seconds) {
    const double minutes = seconds / 60.0;
    return minutes >= 1.0 && minutes == std::floor(minutes)
               ? QStringLiteral("%1 min").arg(minutes)
               : QStringLiteral("%1 s").arg(std::round(seconds));
}

} // namespace

SwitchOffResult switchOff(const LinkOpener& open_link, const SwitchOffOptions& options) {
    SwitchOffResult result;
    auto note = [&](const Failure& e) {
        if (result.failure.isEmpty())
            result.failure = failureText(e);
    };
    const auto given_up = [&] { return options.given_up && options.given_up(); };

    // The output: tried at once, once more over a new link, then every retry period until the
    // window has passed.
    std::unique_ptr<Device> dev;
    // The window runs on the thread's clock, as the pauses between the tries do.
    Clock& clock = currentClock();
    const auto since = clock.now();
    const auto elapsed = [&] { return clock.secondsSince(since); };
    for (int attempt = 1;; ++attempt) {
        try {
            dev = outputOff(open_link);
            result.output_off = true;
            break;
        } catch (const Failure& e) {
            note(e);
            dev.reset();
            // A link that broke is replaced at once; an instrument that did not answer in time
            // is given its pause first.
            if (attempt == 1 && !dynamic_cast<const NoReplyFailure*>(&e) && !given_up())
                continue;
        }
        if (given_up()) {
            result.given_up = true;
            break;
        }
        const double left = options.window - elapsed();
        if (left <= 0)
            break;
        if (!result.retried) {
            result.retried = true;
            QString why = result.failure;
            while (why.endsWith(u'.'))
                why.chop(1);
            emitTo(options.say,
                   QStringLiteral("The instrument does not confirm the switch-off (%1): trying "
                                  "again every %2 s for up to %3.")
                       .arg(why)
                       .arg(options.retry_period)
                       .arg(minutesText(options.window)));
        }
        if (options.wait && !options.wait(std::min(options.retry_period, left))) {
            result.given_up = true;
            break;
        }
    }
    if (!result.output_off)
        return result;

    // The board: each command tried twice at most.
    const QList<Step> steps = boardSteps();
    bool await_replies = options.await_replies;
    bool all_sent = true;
    int tries = 0;
    int failed_opens = 0;
    for (qsizetype i = 0; i < steps.size();) {
        if (given_up()) {
            all_sent = false;
            break;
        }
        if (!dev) {
            try {
                dev = open_link();
                failed_opens = 0;
            } catch (const Failure& e) {
                note(e);
                if (++failed_opens >= 2) {
                    // The instrument cannot be reached: what is left is not sent.
                    all_sent = false;
                    break;
                }
                continue;
            }
        }
        try {
            steps[i](*dev, await_replies);
            ++i;
            tries = 0;
        } catch (const Failure& e) {
            note(e);
            if (dynamic_cast<const NoReplyFailure*>(&e))
                await_replies = false;
            dev.reset(); // the next try goes over a new link
            if (++tries >= 2) {
                all_sent = false;
                ++i;
                tries = 0;
            }
        }
    }
    result.complete = all_sent;
    return result;
}

QString switchOffMessage(const SwitchOffResult& result, bool output_was_on) {
    QString why = result.failure;
    while (why.endsWith(QLatin1Char('.')))
        why.chop(1);
    if (result.complete)
        return QStringLiteral("Output switched off.");
    if (result.given_up && output_was_on)
        return QStringLiteral("Switch-off given up (%1): the output may still be on.").arg(why);
    if (result.output_off)
        return QStringLiteral("Output switched off, but the test board could not be reset "
                              "completely (%1).")
            .arg(why);
    if (output_was_on)
        return QStringLiteral("Switch-off failed (%1): the output may still be on.").arg(why);
    return QStringLiteral("Switch-off failed (%1); this run had not switched the output on.")
        .arg(why);
}

QString failureText(const Failure& failure) {
    if (dynamic_cast<const SerialFailure*>(&failure))
        return QStringLiteral("Error communicating with system. ") + failure.message();
    return failure.message();
}

namespace {
void switchOffAndSay(DriveRules& rules, bool await_replies,
                     const MessageCallback& message_callback) {
    const bool was_on = rules.outputMayBeOn();
    const SwitchOffResult result = rules.switchOff(await_replies, message_callback);
    emitTo(message_callback, switchOffMessage(result, was_on));
}
} // namespace

void endRunAfterFailure(DriveRules& rules, const Failure& failure,
                        const MessageCallback& message_callback, const char* where) {
    reportFailure(where, failure);
    emitTo(message_callback, failureText(failure));
    switchOffAndSay(rules, dynamic_cast<const NoReplyFailure*>(&failure) == nullptr,
                    message_callback);
}

void endRunAfterFailure(DriveRules& rules, const QString& text,
                        const MessageCallback& message_callback) {
    emitTo(message_callback, text);
    switchOffAndSay(rules, true, message_callback);
}

bool switchOffAtEnd(DriveRules& rules, const MessageCallback& message_callback) {
    const bool was_on = rules.outputMayBeOn();
    const SwitchOffResult result = rules.switchOff(true, message_callback);
    // After a message that it tries again, the outcome is said either way.
    if (!result.complete || result.retried)
        emitTo(message_callback, switchOffMessage(result, was_on));
    return result.complete;
}

SwitchOffGuard::~SwitchOffGuard() {
    if (take())
        m_rules.switchOff();
}

bool SwitchOffGuard::take() {
    return !std::exchange(m_done, true);
}

void SwitchOffGuard::atEnd() {
    if (take())
        switchOffAtEnd(m_rules, m_message_callback);
}

void SwitchOffGuard::afterFailure(const Failure& failure, const char* where) {
    if (take())
        endRunAfterFailure(m_rules, failure, m_message_callback, where);
}

void SwitchOffGuard::afterFailure(const QString& text) {
    if (take())
        endRunAfterFailure(m_rules, text, m_message_callback);
}

} // namespace lucivolt
