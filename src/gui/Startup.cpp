#include "gui/Startup.h"

#include "gui/CrashLog.h"
#include "gui/Defaults.h"
#include "gui/LucivoltApplication.h"
#include "gui/MainWindow.h"
#include "gui/Version.h"
#include "presenters/LifePresenter.h"
#include "views/Resources.h"
#include "views/VarnelWidgets.h"

#include <QGridLayout>
#include <QPixmap>
#include <QTimer>

namespace lucivolt {

Splash splashScreen(QApplication& app) {
    Splash splash;
    splash.screen = std::make_unique<QSplashScreen>(QPixmap(QStringLiteral(":/varnel-splash")));
    app.setStyleSheet(applicationStyleSheet());
    splash.progress = new SplashProgress(splash.screen.get());
    splash.progress->setMaximum(11);
    splash.progress->setAlignment(Qt::AlignCenter);
    auto* layout = new QGridLayout(splash.screen.get());
    layout->addWidget(splash.progress, 0, 0, Qt::AlignBottom | Qt::AlignHCenter);
    splash.screen->show();
    return splash;
}

void showErrorDialog(const QString& software, const QStringList& lines, const QString& logPath) {
    ErrorDialog dialog(software, lines, logPath);
    dialog.exec();
}

std::unique_ptr<MainWindow> startMainWindow(QApplication& app) {
    QApplication::setOrganizationName(QString::fromLatin1(Defaults::kOrganisation));
    QApplication::setOrganizationDomain(QString::fromLatin1(Defaults::kOrganisationDomain));
    QApplication::setApplicationName(QString::fromLatin1(Defaults::kApplication));
    // Run records name the program version that made the run.
    QApplication::setApplicationVersion(versionText());
    registerResources();
    Splash splash = splashScreen(app);
    for (int i = 0; i < 9; ++i)
        splash.progress->setValue(splash.progress->value() + 1);
    auto window = std::make_unique<MainWindow>();
    splash.progress->setValue(splash.progress->value() + 1);
    splash.screen->finish(window.get());
    // What needs the shown window and a running event loop (the update check, the first
    // instrument search) begins with the loop's first turn.
    QMetaObject::invokeMethod(window.get(), &MainWindow::windowShown, Qt::QueuedConnection);
    return window;
}

int runLucivolt(int argc, char** argv) {
    installCrashHandlers();
    setCrashDialogFunction(showErrorDialog);

    LucivoltApplication app(argc, argv);
    std::unique_ptr<MainWindow> window;
    try {
        window = startMainWindow(app);
    } catch (...) {
        // A failure before the event loop runs ends the program once the dialog is closed.
        reportUnhandledFailure(std::current_exception(), {QStringLiteral("start-up")});
        return 1;
    }
    // Once the window is shown and the event loop runs: offer to continue an interrupted
    // lifetime run.
    QTimer::singleShot(0, window.get(), &MainWindow::offerResume);
    const int code = app.exec();
    window.reset();
    unregisterResources();
    return code;
}

} // namespace lucivolt
