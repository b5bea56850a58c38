#include "SimProcess.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace simtest {

QString loopbackAddress(int n) {
    // 127.b.c.d with b in 1..254 and d in 1..254: never 127.0.0.x (left to people and demos)
    // and never the broadcast address 127.255.255.255.
    const quint64 index = static_cast<quint64>(::getpid()) * 64 + static_cast<quint64>(n & 63);
    const quint64 d = 1 + index % 254;
    const quint64 c = (index / 254) % 256;
    const quint64 b = 1 + (index / (254 * 256)) % 254;
    return QStringLiteral("127.%1.%2.%3").arg(b).arg(c).arg(d);
}

QString simulatorPath() {
    return QStringLiteral(Q410_SIM_PATH);
}

QString unescapeLogText(const QString& text) {
    const QByteArray in = text.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '\\' || i + 1 >= in.size()) {
            out.append(in[i]);
            continue;
        }
        const char e = in[++i];
        switch (e) {
        case 'n':
            out.append('\n');
            break;
        case 'r':
            out.append('\r');
            break;
        case 't':
            out.append('\t');
            break;
        case '0':
            out.append('\0');
            break;
        case 'x':
            out.append(static_cast<char>(in.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
            break;
        default:
            out.append(e);
        }
    }
    return QString::fromUtf8(out);
}

SimProcess::SimProcess(const QString& address, const QStringList& extraArgs)
    : m_dir(std::make_unique<QTemporaryDir>()), m_process(std::make_unique<QProcess>()),
      m_address(address) {
    if (!m_dir->isValid())
        throw std::runtime_error("SimProcess: cannot make a temporary folder");
    QStringList args{QStringLiteral("--address"), address, QStringLiteral("--log"), logPath()};
    QStringList extra = extraArgs;
    if (extra.removeAll(QStringLiteral("--udp")) == 0)
        args << QStringLiteral("--no-udp");
    args << extra;
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setProgram(simulatorPath());
    m_process->setArguments(args);
    // A test process that dies (a crash, a time-out) takes its simulator with it.
    // Its log's time stamps are taken when it reads a command, so a busy machine that keeps
    // it waiting would blur the pauses that tests check: it gets a better scheduling
    // priority where that is allowed (ignored otherwise).
    m_process->setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        [[maybe_unused]] const int ignored = ::setpriority(PRIO_PROCESS, 0, -10);
    });
    m_process->start();
    if (!m_process->waitForStarted(10000))
        throw std::runtime_error("SimProcess: cannot start " + simulatorPath().toStdString() +
                                 ": " + m_process->errorString().toStdString());

    QDeadlineTimer deadline(10000);
    QByteArray out;
    while (!out.contains('\n')) {
        if (deadline.hasExpired() || m_process->state() != QProcess::Running) {
            const QByteArray err = m_process->readAllStandardError();
            m_process->kill();
            m_process->waitForFinished(2000);
            throw std::runtime_error("SimProcess: q410-sim did not get ready: " +
                                     err.toStdString());
        }
        m_process->waitForReadyRead(50);
        out += m_process->readAllStandardOutput();
    }
    const QString line = QString::fromUtf8(out.left(out.indexOf('\n')));
    if (!line.startsWith(QLatin1String("q410-sim ready "))) {
        m_process->kill();
        m_process->waitForFinished(2000);
        throw std::runtime_error("SimProcess: unexpected first line: " + line.toStdString());
    }
    const qsizetype at = line.indexOf(QLatin1String(" pty="));
    if (at >= 0)
        m_pty = line.mid(at + 5).trimmed();
}

SimProcess::~SimProcess() {
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
}

QString SimProcess::address() const {
    return m_address;
}

QString SimProcess::ptyPath() const {
    return m_pty;
}

QString SimProcess::logPath() const {
    return m_dir->filePath(QStringLiteral("q410-sim.log"));
}

bool SimProcess::isRunning() const {
    return m_process->state() == QProcess::Running;
}

QList<LogEntry> SimProcess::log() const {
    QList<LogEntry> entries;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    file.seek(m_logOffset);
    const QByteArray data = file.readAll();
    // Only whole lines: the simulator may be writing the next one right now.
    const qsizetype end = data.lastIndexOf('\n');
    if (end < 0)
        return entries;
    for (const QByteArray& raw : data.left(end).split('\n')) {
        const QList<QByteArray> fields = raw.split('\t');
        if (fields.size() != 3)
            continue;
        entries.append({fields[0].toDouble(), QString::fromUtf8(fields[1]),
                        unescapeLogText(QString::fromUtf8(fields[2]))});
    }
    return entries;
}

QStringList SimProcess::commands() const {
    QStringList out;
    for (const LogEntry& e : log())
        out.append(e.command);
    return out;
}

void SimProcess::clearLog() {
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    file.seek(m_logOffset);
    const QByteArray data = file.readAll();
    const qsizetype end = data.lastIndexOf('\n');
    if (end >= 0)
        m_logOffset += end + 1;
}

bool SimProcess::waitForCommands(int n, int timeoutMs) const {
    return testsupport::waitUntil([&] { return log().size() >= n; }, timeoutMs);
}

} // namespace simtest
