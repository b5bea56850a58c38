#pragma once

#include <QApplication>
#include <QSplashScreen>
#include <memory>

class SplashProgress;

namespace lucivolt {

// The splash screen with its progress bar. Also applies the application style sheet, before
// any other widget exists.
struct Splash {
    std::unique_ptr<QSplashScreen> screen;
    SplashProgress* progress = nullptr;
};
Splash splashScreen(QApplication& app);

// Shows the crash dialog modally (the default of the unhandled-failure handler).
void showErrorDialog(const QString& software, const QStringList& lines, const QString& logPath);

// The whole start-up: crash handlers, the application, splash, main window, event loop.
// Returns the application's exit code.
int runLucivolt(int argc, char** argv);

} // namespace lucivolt
