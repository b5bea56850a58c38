#pragma once

#include <QApplication>
#include <QSplashScreen>
#include <memory>

class SplashProgress;

namespace lucivolt {

class MainWindow;

// The splash screen with its progress bar. Also applies the application style sheet, before
// any other widget exists.
struct Splash {
    std::unique_ptr<QSplashScreen> screen;
    SplashProgress* progress = nullptr;
};
Splash splashScreen(QApplication& app);

// Shows the crash dialog modally (the default of the unhandled-failure handler).
void showErrorDialog(const QString& software, const QStringList& lines, const QString& logPath);

// Names the application, registers the resources, shows the splash while the main window is
// built, and closes the splash once the window is shown. Queues MainWindow::windowShown for the
// event loop's first turn. Failures pass to the caller.
std::unique_ptr<MainWindow> startMainWindow(QApplication& app);

// The whole start-up: crash handlers, the application, splash, main window, event loop.
// Returns the application's exit code.
int runLucivolt(int argc, char** argv);

} // namespace lucivolt
