// The application's start-up and its event loop, run in a fresh process 10 times, offscreen,
// with a slow simulated instrument on loopback (every reply 300 ms late; TCP, discovery and a
// pseudo-terminal) and the version file served over HTTPS from loopback. Each run measures:
// - the time from the process's launch to a usable window: shown, with its event loop turning;
// - the longest event-loop stall during start-up: from the loop's first turn until the first
//   instrument search, its riser lookup and the update check are done;
// - the longest event-loop stall during a profile load ("Last Used" on the I-V tab), which
//   searches for instruments again, until that search and its riser lookup are done.
// A stall is the longest gap between two turns of a 1 ms timer. Prints each run, then the
// medians (and the worst stalls), the time to a usable window last.
#include "SimProcess.h"

#include "StallWatch.h"
#include "gui/LucivoltApplication.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"
#include "presenters/IVLPresenter.h"
#include "views/IVLView.h"
#include "views/MainView.h"
#include "views/SettingsView.h"
#include "views/VarnelWidgets.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr int kRuns = 10;
constexpr int kReplyDelayMs = 300;

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kCert = QStringLiteral(LUCIVOLT_SOURCE_DIR "/tests/gui/data/loopback-cert.pem");
const QString kKey = QStringLiteral(LUCIVOLT_SOURCE_DIR "/tests/gui/data/loopback-key.pem");

// Turns the event loop until `done` holds (or 30 s pass), then `settle` ms more.
void runUntil(const std::function<bool()>& done, int settle) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    t.restart();
    while (t.elapsed() < settle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Child: the program's own start-up, then a profile load.
int child(int argc, char** argv) {
    lucivolt::LucivoltApplication app(argc, argv);
    // Trust the loopback server's certificate, as the system's authorities would a real one.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(QSslCertificate(readFile(kCert)));
    QSslConfiguration::setDefaultConfiguration(config);
    QElapsedTimer build;
    build.start();
    auto window = lucivolt::startMainWindow(app);
    const double buildMs = build.nsecsElapsed() / 1e6;
    if (!window->isVisible())
        return 1;
    const QString simAddress = qEnvironmentVariable("BENCH_SIM_ADDRESS");
    QComboBox* addresses = window->getMainView()->ivl_view->ivl_system->address_box;
    const auto found = [&] {
        return !window->searchingDevices() && addresses->findText(simAddress) >= 0;
    };

    double startupStall = 0;
    double loadStall = 0;
    // Watched from here on: what start-up queued for the loop's first turns counts.
    StallWatch watch;
    QTimer::singleShot(0, [&] {
        // The loop has turned: the window is usable.
        std::printf("usable %.1f\n", buildMs);
        std::fflush(stdout);
        // Start-up: the search finds the slow instrument, then its riser lookup (two slow
        // exchanges) and the update check end.
        runUntil(found, 4 * kReplyDelayMs);
        startupStall = watch.longestMs();

        watch.restart();
        window->ivlPresenter()->loadSettings(QStringLiteral("Last Used"));
        runUntil(found, 4 * kReplyDelayMs);
        loadStall = watch.longestMs();
        QCoreApplication::quit();
    });
    app.exec();
    std::printf("stalls %.1f %.1f\n", startupStall, loadStall);
    std::fflush(stdout);
    return found() ? 0 : 2;
}

// Serves the version file over HTTPS on a thread of its own.
class VersionServer : public QThread {
public:
    quint16 port = 0;
    void run() override {
        QSslServer server;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(readFile(kCert)));
        config.setPrivateKey(QSslKey(readFile(kKey), QSsl::Rsa));
        server.setSslConfiguration(config);
        QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        const QByteArray body = encoder.encode(QStringLiteral("3.0.0.0"));
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [&] {
            while (auto* s = qobject_cast<QSslSocket*>(server.nextPendingConnection())) {
                QObject::connect(s, &QSslSocket::readyRead, s, [s, body] {
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    s->write(
                        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        port = server.serverPort();
        exec();
    }
};

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    simtest::SimProcess sim(
        simtest::loopbackAddress(3),
        {QStringLiteral("--udp"), QStringLiteral("--delay-ms"), QString::number(kReplyDelayMs)});
    VersionServer server;
    server.start();
    while (server.port == 0)
        QThread::msleep(5);

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LUCIVOLT_BROADCAST"), QStringLiteral("127.255.255.255"));
    env.insert(QStringLiteral("LUCIVOLT_SERIAL_PORTS"), sim.ptyPath());
    env.insert(QStringLiteral("LUCIVOLT_UPDATE_URL"),
               QStringLiteral("https://127.0.0.1:%1/version.txt").arg(server.port));
    env.insert(QStringLiteral("LOCALAPPDATA"), home.filePath(QStringLiteral("appdata")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("BENCH_SIM_ADDRESS"), sim.address());

    QList<double> usable, startupStall, loadStall;
    for (int i = 0; i < kRuns; ++i) {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        QByteArray out;
        while (!out.contains('\n') && p.waitForReadyRead(30000))
            out += p.readAllStandardOutput();
        const double toUsable = t.nsecsElapsed() / 1e6;
        p.waitForFinished(120000);
        out += p.readAllStandardOutput();
        const QList<QByteArray> lines = out.trimmed().split('\n');
        if (p.exitCode() != 0 || lines.size() < 2 || !lines[0].startsWith("usable") ||
            !lines[1].startsWith("stalls")) {
            std::fprintf(stderr, "run %d failed (exit %d): %s %s\n", i + 1, p.exitCode(),
                         out.constData(), p.readAllStandardError().constData());
            return 1;
        }
        const QList<QByteArray> u = lines[0].split(' ');
        const QList<QByteArray> s = lines[1].split(' ');
        usable.append(toUsable);
        startupStall.append(s.value(1).toDouble());
        loadStall.append(s.value(2).toDouble());
        std::printf("run %2d: usable window after %.1f ms (window built in %.1f ms); longest "
                    "stall %.1f ms during start-up, %.1f ms during the profile load\n",
                    i + 1, toUsable, u.value(1).toDouble(), startupStall.last(), loadStall.last());
        std::fflush(stdout);
    }
    server.quit();
    server.wait();
    std::printf("start-up, worst of %d: longest event-loop stall: %.0f ms\n", kRuns,
                *std::max_element(startupStall.begin(), startupStall.end()));
    std::printf("profile load with a slow instrument search, worst of %d: longest event-loop "
                "stall: %.0f ms\n",
                kRuns, *std::max_element(loadStall.begin(), loadStall.end()));
    std::printf("start-up: longest event-loop stall: %.0f ms\n", median(startupStall));
    std::printf("profile load with a slow instrument search: longest event-loop stall: %.0f ms\n",
                median(loadStall));
    std::printf("time to usable window: %.3f s\n", median(usable) / 1000.0);
    return 0;
}
