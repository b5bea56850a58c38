#include "SimProcess.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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
    : m_dir(std::make_unique<QTemporaryDir>()), m_address(address) {
    if (!m_dir->isValid())
        throw std::runtime_error("SimProcess: cannot make a temporary folder");
    // Made here, before the keeper thread, so that the hand-over through it is one that
    // ThreadSanitizer follows.
    if (::pipe2(m_stop, O_CLOEXEC) != 0)
        throw std::runtime_error("SimProcess: cannot make a pipe");
    QStringList args{QStringLiteral("--address"), address, QStringLiteral("--log"), logPath()};
    QStringList extra = extraArgs;
    if (extra.removeAll(QStringLiteral("--udp")) == 0)
        args << QStringLiteral("--no-udp");
    args << extra;
    // The simulator is started, watched and ended by a thread of its own, which lives as long
    // as this object: ThreadSanitizer misreads every later hand-over between threads made by a
    // thread that has forked, so the test's own threads never fork.
    std::promise<QString> ready;
    std::future<QString> started = ready.get_future();
    m_keeper = std::thread(
        [this, args, ready = std::move(ready)]() mutable { keep(args, std::move(ready)); });
    try {
        m_pty = started.get();
    } catch (...) {
        m_keeper.join();
        ::close(m_stop[0]);
        ::close(m_stop[1]);
        throw;
    }
}

void SimProcess::keep(const QStringList& args, std::promise<QString> ready) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setProgram(simulatorPath());
    process.setArguments(args);
    // A test process that dies (a crash, a time-out) takes its simulator with it: the signal
    // comes when the thread that started it ends, which is this one.
    // Its log's time stamps are taken when it reads a command, so a busy machine that keeps
    // it waiting would blur the pauses that tests check: it gets a better scheduling
    // priority where that is allowed (ignored otherwise).
    process.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        [[maybe_unused]] const int ignored = ::setpriority(PRIO_PROCESS, 0, -10);
    });
    const auto fail = [&](const std::string& text) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
        ready.set_exception(std::make_exception_ptr(std::runtime_error(text)));
    };
    process.start();
    if (!process.waitForStarted(10000))
        return fail("SimProcess: cannot start " + simulatorPath().toStdString() + ": " +
                    process.errorString().toStdString());

    QDeadlineTimer deadline(10000);
    QByteArray out;
    while (!out.contains('\n')) {
        if (deadline.hasExpired() || process.state() != QProcess::Running)
            return fail("SimProcess: q410-sim did not get ready: " +
                        process.readAllStandardError().toStdString());
        process.waitForReadyRead(50);
        out += process.readAllStandardOutput();
    }
    const QString line = QString::fromUtf8(out.left(out.indexOf('\n')));
    if (!line.startsWith(QLatin1String("q410-sim ready ")))
        return fail("SimProcess: unexpected first line: " + line.toStdString());
    const qsizetype at = line.indexOf(QLatin1String(" pty="));
    m_running = true;
    ready.set_value(at >= 0 ? line.mid(at + 5).trimmed() : QString());

    // Watch it until this object goes (the destructor writes to the stop pipe), noting when it
    // ends before (its process descriptor becomes readable), then end it.
    const int pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, process.processId(), 0));
    pollfd watched[2] = {{m_stop[0], POLLIN, 0}, {pid_fd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(watched, pid_fd >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || watched[0].revents != 0)
            break;
        if (watched[1].revents != 0) {
            m_running = false;
            watched[1].fd = -1; // watched no longer
        }
    }
    if (pid_fd >= 0)
        ::close(pid_fd);
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
}

SimProcess::~SimProcess() {
    [[maybe_unused]] const ssize_t written = ::write(m_stop[1], "x", 1);
    m_keeper.join();
    ::close(m_stop[0]);
    ::close(m_stop[1]);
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
    return m_running;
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
        if (fields.size() != 3 && fields.size() != 4)
            continue;
        entries.append({fields[0].toDouble(), QString::fromUtf8(fields[1]),
                        unescapeLogText(QString::fromUtf8(fields[2])),
                        fields.size() == 4 ? fields[3].toLongLong() : 0});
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

bool SimProcess::waitForReplies(int n, int timeoutMs) const {
    return testsupport::waitUntil(
        [&] {
            int replies = 0;
            for (const LogEntry& e : log())
                replies += e.transport == QLatin1String("reply");
            return replies >= n;
        },
        timeoutMs);
}

} // namespace simtest
