// The window's side of the trial matrix: drives the real main window through one run.
//
//   lucivolt-window-trial iv|lifetime --profile FILE --address ADDR [--resume]
//
// The profile becomes the tab's "Last Used" profile, which the window loads when it opens; the
// instrument at ADDR is the one its address box lists (no search is made). The run starts with a
// click on "Measure", or, with --resume, by accepting the window's offer to continue an
// interrupted lifetime run. Once the run has ended and its end has been handled, the window is
// closed as a user would close it. Questions are answered "yes"; the offer to continue is
// accepted only with --resume. Exit 0 once the window has closed after the run, 1 when the run
// could not start, 2 for bad arguments.
#include "board/FindDevices.h"
#include "files/ProfileFiles.h"
#include "gui/MainWindow.h"
#include "presenters/Dialogs.h"
#include "presenters/IVLPresenter.h"
#include "presenters/LifePresenter.h"
#include "views/IVLView.h"
#include "views/LifetimeView.h"
#include "views/MainView.h"
#include "views/SettingsView.h"
#include "views/VarnelWidgets.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

using namespace lucivolt;

namespace {

class AnsweringDialogs : public Dialogs {
public:
    explicit AnsweringDialogs(bool resume) : m_resume(resume) {}
    bool askYesNo(QWidget*, const QString&, const QString&) override { return true; }
    bool askContinue(QWidget*, const QString&, const QString&) override { return m_resume; }
    std::optional<int> chooseItem(QWidget*, const QString&, const QString&,
                                  const QStringList&) override {
        return m_resume ? std::optional<int>(0) : std::nullopt;
    }
    std::optional<QString> getText(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }
    QString getExistingDirectory(QWidget*, const QString&, const QString&) override { return {}; }

private:
    bool m_resume;
};

int fail(const QString& text, int code) {
    std::fprintf(stderr, "lucivolt-window-trial: %s\n", qPrintable(text));
    return code;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Varnel"));
    QCoreApplication::setApplicationName(QStringLiteral("Lucivolt"));
    QCommandLineParser parser;
    const QCommandLineOption profile_option(QStringLiteral("profile"), QStringLiteral("Profile."),
                                            QStringLiteral("FILE"));
    const QCommandLineOption address_option(QStringLiteral("address"),
                                            QStringLiteral("Instrument."), QStringLiteral("ADDR"));
    const QCommandLineOption resume_option(QStringLiteral("resume"),
                                           QStringLiteral("Continue the interrupted run."));
    parser.addOptions({profile_option, address_option, resume_option});
    parser.addPositionalArgument(QStringLiteral("kind"), QStringLiteral("iv or lifetime"));
    parser.process(app);
    const QStringList positional = parser.positionalArguments();
    const QString kind = positional.value(0);
    if (positional.size() != 1 || (kind != u"iv" && kind != u"lifetime") ||
        !parser.isSet(profile_option) || !parser.isSet(address_option))
        return fail(QStringLiteral("usage: iv|lifetime --profile FILE --address ADDR [--resume]"),
                    2);
    const bool life = kind == u"lifetime";
    const bool resume = parser.isSet(resume_option);

    // The trial's profile is the tab's "Last Used" profile.
    const QString folder =
        profileFolder(configPath(life ? SettingsTab::Lifetime : SettingsTab::Ivl));
    QDir().mkpath(folder);
    const QString last_used =
        QDir(folder).filePath(QString::fromLatin1(kDefaultProfile) + QStringLiteral(".ini"));
    QFile::remove(last_used);
    if (!QFile::copy(parser.value(profile_option), last_used))
        return fail(QStringLiteral("cannot copy the profile to ") + last_used, 2);

    AnsweringDialogs dialogs(resume);
    MainWindow::Options options;
    options.dialogs = &dialogs;
    options.checkForUpdates = false;
    options.searchDevices = false;
    MainWindow window(options);
    window.show();
    MeasurementPresenter* presenter =
        life ? static_cast<MeasurementPresenter*>(window.lifePresenter())
             : static_cast<MeasurementPresenter*>(window.ivlPresenter());
    MeasurementView* view = life
                                ? static_cast<MeasurementView*>(window.getMainView()->lifetime_view)
                                : static_cast<MeasurementView*>(window.getMainView()->ivl_view);
    window.getMainView()->setCurrentWidget(view);

    int code = 1;
    bool started = false;
    QObject::connect(presenter, &MeasurementPresenter::start_signal, [&] { started = true; });
    // The end of a run is handled right after finish_signal; the window closes after that.
    QObject::connect(presenter, &MeasurementPresenter::finish_signal, [&] {
        QTimer::singleShot(0, &window, [&] {
            code = started && !presenter->getStatus() ? 0 : 1;
            window.close();
            app.quit();
        });
    });
    QTimer::singleShot(0, &window, [&] {
        presenter->setDeviceAddresses(
            {FindDevices::FoundDevice{parser.value(address_option), QStringLiteral("Q410")}});
        if (resume) {
            // The offer reads the interrupted run's files first, off this thread.
            QObject::connect(window.lifePresenter(), &LifePresenter::resumeOffered, &window, [&] {
                if (!presenter->getStatus()) {
                    fail(QStringLiteral("no interrupted run was continued"), 1);
                    app.quit();
                }
            });
            window.offerResume();
            return;
        }
        // Loading the profile looks up the board's pixel layout first: "Measure" is clicked
        // once it can be, as a user would.
        Controls* controls = life ? window.getMainView()->lifetime_view->life_controls
                                  : window.getMainView()->ivl_view->ivl_controls;
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window,
                         [&, poll, controls, waited = 0]() mutable {
                             if (!controls->start_btn->isEnabled()) {
                                 if (++waited < 600)
                                     return;
                                 fail(QStringLiteral("\"Measure\" cannot be clicked"), 1);
                                 app.quit();
                             } else {
                                 controls->start_btn->click();
                                 if (!presenter->getStatus()) {
                                     fail(QStringLiteral("the run did not start"), 1);
                                     app.quit();
                                 }
                             }
                             poll->stop();
                         });
        poll->start(50);
    });
    return app.exec() == 0 ? code : 1;
}
