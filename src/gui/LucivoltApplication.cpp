/*
 * Wraps Qt's event delivery so that an exception leaving an event handler is reported and the
 * event loop goes on. The report names the receiver and the event, to show where the failure
 * arose.
 */
#include "gui/LucivoltApplication.h"

#include "gui/CrashLog.h"

#include <QEvent>
#include <QMetaEnum>

namespace lucivolt {

LucivoltApplication::LucivoltApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QString describeEventTarget(const QObject* receiver, const QEvent* event) {
    QString target = QStringLiteral("(no receiver)");
    if (receiver) {
        target = QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty())
            target += QStringLiteral(" \"%1\"").arg(receiver->objectName());
    }
    QString eventName = QStringLiteral("(no event)");
    if (event) {
        const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
        // Null for values the enum does not name, such as QEvent::User + 1, which is then shown as
        // "1001".
        const char* key = types.valueToKey(event->type());
        eventName = key ? QString::fromLatin1(key) : QString::number(event->type());
    }
    return QStringLiteral("event handler of %1 for event %2").arg(target, eventName);
}

bool LucivoltApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportUnhandledFailure(std::current_exception(),
                               {QStringLiteral("QApplication::exec (event loop)"),
                                describeEventTarget(receiver, event)});
        // The event counts as handled; an exception must not pass through Qt's own event loop
        // code.
        return true;
    }
}

} // namespace lucivolt
