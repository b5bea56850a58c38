/*
 * Gives a client a pseudo-terminal that behaves like a serial port and moves raw bytes between it
 * and the simulator. open sets up both ends and finishes with a notifier that calls readAvailable,
 * which passes on what has arrived as one received signal. Replies go out through write on the
 * non-blocking master. close undoes whatever part of the setup was done, so it serves failed
 * opens, the destructor and repeated calls alike.
 */
#include "PtyPort.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace q410sim {

PtyPort::PtyPort(QObject* parent) : QObject(parent) {}

PtyPort::~PtyPort() {
    close();
}

bool PtyPort::open(const QString& link, QString* error) {
    // The message is built before close(), whose system calls may change errno.
    auto fail = [&](const char* what) {
        *error = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                              QString::fromLocal8Bit(std::strerror(errno)));
        close();
        return false;
    };
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return fail("posix_openpt");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail("grantpt/unlockpt");
    const char* name = ::ptsname(m_master);
    if (!name)
        return fail("ptsname");
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slave < 0)
        return fail("open slave");
    // Raw mode: without it the line discipline echoes, translates newlines and buffers lines.
    termios tio{};
    if (::tcgetattr(m_slave, &tio) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0)
        return fail("tcsetattr");
    // readAvailable reads until nothing is left and write must not stall on a full queue, so both
    // need a master that returns EAGAIN instead of blocking.
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("fcntl");

    if (!link.isEmpty()) {
        // exists() follows the link and is false for a dangling one, so isSymLink() is needed to
        // find a link left behind.
        const QFileInfo info(link);
        if (info.isSymLink() || info.exists())
            QFile::remove(link);
        if (::symlink(name, QFile::encodeName(link).constData()) != 0)
            return fail("symlink");
        // Set only once symlink has succeeded, so close() removes no path that was not created
        // here.
        m_link = link;
    }
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPort::readAvailable);
    return true;
}

void PtyPort::readAvailable() {
    QByteArray burst;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            burst.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: drained; EIO would mean no slave is open, which the held one prevents
    }
    if (!burst.isEmpty())
        emit received(burst);
}

void PtyPort::write(const QByteArray& bytes) {
    if (m_master < 0)
        return;
    qsizetype done = 0;
    // Allows one flush per call; at a second EAGAIN the rest of the bytes are dropped.
    bool flushed = false;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && !flushed) {
            // The slave's input queue is full of replies nobody read: drop them.
            ::tcflush(m_slave, TCIFLUSH);
            flushed = true;
        } else {
            break;
        }
    }
}

int PtyPort::pendingForClient() const {
    // Counts what the slave's input queue holds: bytes written here that the client has not read
    // yet.
    int n = 0;
    if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &n) != 0)
        return 0;
    return n;
}

void PtyPort::closeWhenDrained() {
    // No more commands are taken while the last reply waits to be read.
    if (m_notifier)
        m_notifier->setEnabled(false);
    auto* timer = new QTimer(this);
    auto waited = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, this, [this, timer, waited] {
        *waited += 5;
        if (pendingForClient() > 0 && *waited < 1000)
            return;
        timer->deleteLater();
        close();
    });
    timer->start(5);
}

void PtyPort::close() {
    // The notifier goes first, as it must not watch a descriptor that is already closed.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = -1;
    m_master = -1;
    if (!m_link.isEmpty())
        QFile::remove(m_link);
    m_link.clear();
}

} // namespace q410sim
