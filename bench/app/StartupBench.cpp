// Start-up time to a shown main window: the program's start-up (application, splash, main
// window with the update check and the first instrument search) run in a fresh process 20
// times, offscreen, with the simulated instrument on loopback (TCP, discovery and a
// pseudo-terminal) and the version file served over HTTPS from loopback. Prints each run's
// figures and, last, the median wall time from process start to the shown window.
#include "SimProcess.h"

#include "gui/LucivoltApplication.h"
#include "gui/MainWindow.h"
#include "gui/Startup.h"

#include <QElapsedTimer>
#include <QEvent>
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
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString kCert = QStringLiteral(LUCIVOLT_SOURCE_DIR "/tests/gui/data/loopback-cert.pem");
const QString kKey = QStringLiteral(LUCIVOLT_SOURCE_DIR "/tests/gui/data/loopback-key.pem");

// Notes when the main window is first shown.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(const QElapsedTimer& clock) : m_clock(clock) {}
    double shownAt = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (shownAt < 0 && event->type() == QEvent::Show &&
            qobject_cast<lucivolt::MainWindow*>(watched))
            shownAt = m_clock.nsecsElapsed() / 1e6;
        return false;
    }

private:
    const QElapsedTimer& m_clock;
};

// Child: the program's own start-up, timed to the shown window (the window shows itself before
// the first instrument search) and to the end of start-up (after the search).
int child(int argc, char** argv) {
    QElapsedTimer inProcess;
    inProcess.start();
    lucivolt::LucivoltApplication app(argc, argv);
    ShowWatch watch(inProcess);
    app.installEventFilter(&watch);
    // Trust the loopback server's certificate, as the system's authorities would a real one.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(QSslCertificate(readFile(kCert)));
    QSslConfiguration::setDefaultConfiguration(config);
    auto window = lucivolt::startMainWindow(app);
    const bool shown = window->isVisible();
    std::printf("shown %d %.1f %.1f\n", shown ? 1 : 0, watch.shownAt,
                inProcess.nsecsElapsed() / 1e6);
    std::fflush(stdout);
    return 0;
}

// Child, once: where the time goes. The window built without network work, then the update
// check and the instrument search (with its riser lookup) on their own.
int breakdown(int argc, char** argv) {
    lucivolt::LucivoltApplication app(argc, argv);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(QSslCertificate(readFile(kCert)));
    QSslConfiguration::setDefaultConfiguration(config);
    QElapsedTimer t;
    t.start();
    lucivolt::MainWindow::Options options;
    options.checkForUpdates = false;
    options.searchDevices = false;
    lucivolt::MainWindow window(options);
    const double build = t.nsecsElapsed() / 1e6;
    t.restart();
    window.checkForUpdates();
    const double update = t.nsecsElapsed() / 1e6;
    t.restart();
    window.getDeviceAddresses();
    const double search = t.nsecsElapsed() / 1e6;
    std::printf("breakdown: window and presenters %.1f ms, update check %.1f ms, instrument "
                "search with riser lookup %.1f ms\n",
                build, update, search);
    return 0;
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

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--breakdown") == 0)
        return breakdown(argc, argv);

    QCoreApplication app(argc, argv);
    simtest::SimProcess sim(simtest::loopbackAddress(3), {QStringLiteral("--udp")});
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

    QList<double> wall;
    QList<double> ready;
    for (int i = 0; i < 20; ++i) {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        QByteArray out;
        while (!out.contains('\n') && p.waitForReadyRead(30000))
            out += p.readAllStandardOutput();
        const double ms = t.nsecsElapsed() / 1e6;
        p.waitForFinished(30000);
        out += p.readAllStandardOutput();
        if (!out.startsWith("shown 1")) {
            std::fprintf(stderr, "run %d failed: %s %s\n", i, out.constData(),
                         p.readAllStandardError().constData());
            return 1;
        }
        const QList<QByteArray> f = out.trimmed().split(' ');
        const double shownAt = f.value(2).toDouble();
        const double returnedAt = f.value(3).toDouble();
        // Wall time from the spawn to the show: the spawn-to-return time less what followed
        // the show inside the process.
        const double toShow = ms - (returnedAt - shownAt);
        wall.append(toShow);
        ready.append(ms);
        std::printf("run %2d: window shown after %.1f ms, start-up done after %.1f ms\n", i + 1,
                    toShow, ms);
    }
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--breakdown")});
        p.waitForFinished(60000);
        std::fputs(p.readAllStandardOutput().constData(), stdout);
    }
    server.quit();
    server.wait();
    std::sort(wall.begin(), wall.end());
    std::sort(ready.begin(), ready.end());
    std::printf("start-up done (first instrument search included), median of 20: %.3f s\n",
                (ready[9] + ready[10]) / 2000.0);
    std::printf("start-up to shown window, median of 20: %.3f s\n", (wall[9] + wall[10]) / 2000.0);
    return 0;
}
