// q410-sim: a simulated Q410 source-measure unit with its test board. See --help.

#include "SimOptions.h"
#include "Simulator.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("q410-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LUCIVOLT_VERSION));
    const q410sim::SimOptions options = q410sim::parseOptions(QCoreApplication::arguments());

    // SIGTERM and SIGINT end the event loop through a socket pair, so that the link to the
    // pseudo-terminal is removed on the way out.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("q410-sim: socketpair");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        QCoreApplication::quit();
    });

    q410sim::Simulator simulator(options);
    QString error;
    if (!simulator.start(&error)) {
        std::fprintf(stderr, "q410-sim: %s\n", qPrintable(error));
        simulator.shutdown();
        return 1;
    }
    std::printf("%s\n", qPrintable(simulator.readyLine()));
    std::fflush(stdout);

    const int rc = app.exec();
    simulator.shutdown();
    return rc;
}
