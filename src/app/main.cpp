#include "gui/Startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

namespace {

const char* const kDescription =
    "Characterises LED and OLED test pixels with a Q410 source-measure unit and its test\n"
    "board, over a USB serial port or the local network: I-V-L sweeps and lifetime runs,\n"
    "plotted live and saved as CSV files.\n"
    "\n"
    "Other arguments are Qt's own, for example -platform offscreen or -style NAME.\n"
    "\n"
    "Environment:\n"
    "  LUCIVOLT_SERIAL_PORTS  further serial ports to search, separated by colons\n"
    "  LUCIVOLT_BROADCAST     discovery broadcast address (default 255.255.255.255)\n"
    "  LUCIVOLT_UPDATE_URL    address of the version file that the update check reads\n"
    "  LOCALAPPDATA           root of the settings-profile folders\n"
    "  LOG                    instrument log level: debug, info, warn (default), error";

// Answers --help and --version, which need no display, no window and no instrument: the
// arguments are read before any application object exists, and only these two options make
// one, a QCoreApplication, then print and exit. Returns when neither is asked for. Every other
// argument is left for Qt: one-dash words such as -platform are read as whole names here, so
// that the letters of -stylesheet do not count as -h.
void answerInformationOptions(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    // Qt's own options are unknown to this parser and are no failure here.
    parser.parse(arguments);
    if (!parser.isSet(help) && !parser.isSet(version))
        return;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(LUCIVOLT_VERSION));
    if (parser.isSet(version))
        parser.showVersion();
    parser.showHelp(0);
}

} // namespace

int main(int argc, char** argv) {
    answerInformationOptions(argc, argv);
    // Lets the desktop match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(LUCIVOLT_APP_ID));
    return lucivolt::runLucivolt(argc, argv);
}
