#pragma once

#include <QApplication>

namespace lucivolt {

// The Qt application of Lucivolt. Whatever escapes an event handler (a slot, a widget's event
// function) is caught here, logged and shown by the unhandled-failure handler; the event is
// then treated as handled and the program keeps running.
class LucivoltApplication : public QApplication {
    Q_OBJECT
public:
    LucivoltApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Where a failure arose, for the crash record: the receiver's class and name, and the event.
QString describeEventTarget(const QObject* receiver, const QEvent* event);

} // namespace lucivolt
