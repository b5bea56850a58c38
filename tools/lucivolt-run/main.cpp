// lucivolt-run: one I-V or lifetime run from a settings profile, without the window. See
// --help.
#include "Console.h"
#include "FiguresCommand.h"
#include "HeadlessRun.h"
#include "RunOptions.h"

#include <QCoreApplication>
#include <csignal>

namespace {

volatile std::sig_atomic_t g_signals = 0;

extern "C" void onStopSignal(int sig) {
    // The first signal stops the run, the second gives up a switch-off that is trying again,
    // a third ends the program at once.
    g_signals = g_signals + 1;
    if (g_signals == 1) {
        lucivolt::run::requestStop();
    } else {
        lucivolt::run::requestGiveUp();
        std::signal(sig, SIG_DFL);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Run records name the program version that made the run.
    QCoreApplication::setApplicationVersion(QStringLiteral(LUCIVOLT_VERSION));
    if (QCoreApplication::arguments().value(1) == QLatin1String("figures"))
        return lucivolt::run::figuresCommand(QCoreApplication::arguments().mid(2));
    int exit_code = 0;
    const std::optional<lucivolt::run::RunOptions> options =
        lucivolt::run::parseOptions(QCoreApplication::arguments(), &exit_code);
    if (!options)
        return exit_code;
    const std::optional<lucivolt::SettingDict> settings = lucivolt::run::buildSettings(*options);
    if (!settings)
        return lucivolt::run::kRefused;

    lucivolt::run::setSwitchOffWindow(options->switch_off_minutes * 60.0);
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    lucivolt::run::Console console;
    return options->tab == lucivolt::SettingsTab::Ivl
               ? lucivolt::run::runIvl(*settings, console)
               : lucivolt::run::runLifetime(*settings, console, options->resume,
                                            options->reconnect_minutes, options->number);
}
