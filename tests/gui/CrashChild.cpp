// A small program for the crash-log tests: it provokes unhandled failures of one kind and
// reports on standard output what the crash dialog was asked to show.
#include "core/Errors.h"
#include "gui/CrashLog.h"
#include "gui/LucivoltApplication.h"

#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Fails in its event handler whenever it receives a timer event.
class Thrower : public QObject {
public:
    using QObject::QObject;
    int handled = 0;

protected:
    void timerEvent(QTimerEvent*) override {
        ++handled;
        killTimer(m_id);
        if (handled == 1)
            throw lucivolt::ConnectionFailure(QStringLiteral("Could not connect to 127.0.0.9"));
        throw std::out_of_range("index 7 past the end");
    }

public:
    int m_id = 0;
};

} // namespace

int main(int argc, char** argv) {
    lucivolt::installCrashHandlers();
    lucivolt::LucivoltApplication app(argc, argv);
    lucivolt::setCrashDialogFunction(
        [](const QString& software, const QStringList& lines, const QString& path) {
            std::printf("dialog|%s|%s|%s", qPrintable(software), qPrintable(path),
                        qPrintable(lines.join(QString())));
            std::fflush(stdout);
        });
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "events") == 0) {
        // Two failures in event handlers; the program must run on and quit normally.
        Thrower thrower;
        thrower.setObjectName(QStringLiteral("thrower"));
        thrower.m_id = thrower.startTimer(0);
        QTimer::singleShot(20, &thrower, [&] { thrower.m_id = thrower.startTimer(0); });
        QTimer::singleShot(60, &app, [&] {
            std::printf("still running after %d failures\n", thrower.handled);
            app.quit();
        });
        return app.exec();
    }
    if (std::strcmp(mode, "terminate") == 0) {
        try {
            throw std::logic_error("escaped everything");
        } catch (...) {
            std::terminate();
        }
    }
    if (std::strcmp(mode, "segv") == 0)
        std::raise(SIGSEGV);
    return 2;
}
