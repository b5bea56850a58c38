#include "models/SwitchOff.h"

#include "board/Pause.h"
#include "board/Smartboardv2.h"
#include "core/Errors.h"
#include "models/Diagnostics.h"
#include "models/DriveRules.h"

#include <QList>
#include <utility>

namespace lucivolt {

using quorbane::Device;

namespace {

// One command of the switch-off; await: whether replies are awaited.
using Step = std::function<void(Device& dev, bool await)>;

Step setting(const QList<quorbane::Item>& command) {
    return [command](Device& dev, bool) { sendSetting(dev, command); };
}

QList<Step> switchOffSteps() {
    QList<Step> steps{setting({"smu1", "set", "voltage", 0}),
                      setting({"smu1", "set", "enabled", false})};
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

// The first two steps switch the output off.
constexpr qsizetype kOutputSteps = 2;

} // namespace

SwitchOffResult switchOff(const LinkOpener& open_link, bool await_replies) {
    const QList<Step> steps = switchOffSteps();
    SwitchOffResult result;
    std::unique_ptr<Device> dev;
    bool output_sent = true;
    bool all_sent = true;
    int tries = 0;
    int failed_opens = 0;
    auto note = [&](const Failure& e) {
        if (result.failure.isEmpty())
            result.failure = failureText(e);
    };
    for (qsizetype i = 0; i < steps.size();) {
        if (!dev) {
            try {
                dev = open_link();
                failed_opens = 0;
            } catch (const Failure& e) {
                note(e);
                if (++failed_opens >= 2) {
                    // The instrument cannot be reached: what is left is not sent.
                    output_sent = output_sent && i >= kOutputSteps;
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
                output_sent = output_sent && i >= kOutputSteps;
                all_sent = false;
                ++i;
                tries = 0;
            }
        }
    }
    result.output_off = output_sent;
    result.complete = all_sent;
    return result;
}

QString switchOffMessage(const SwitchOffResult& result, bool output_was_on) {
    QString why = result.failure;
    while (why.endsWith(QLatin1Char('.')))
        why.chop(1);
    if (result.complete)
        return QStringLiteral("Output switched off.");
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
    const SwitchOffResult result = rules.switchOff(await_replies);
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
    const SwitchOffResult result = rules.switchOff();
    if (!result.complete)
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
