/*
 * Runs the links of the simulated instrument: TCP clients, a pseudo-terminal and UDP discovery.
 * Bytes from TCP and serial meet in handleBurst, which splits them into commands, logs and counts
 * them, has the instrument execute them and passes each reply, with any link fault now due, to
 * deliver. deliver queues both in the link's outbox, so a fault waits in the same queue as the
 * reply before it. m_gone silences the links while they are down; m_closing already stops new
 * commands while the last reply is on its way. start has to run first, and endOutage reopens what
 * beginOutage closed.
 */
#include "Simulator.h"

#include "CommandFraming.h"
#include "PtyPort.h"
#include "ReplyEnding.h"

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <chrono>
#include <cstdio>

namespace q410sim {

namespace {
// Not valid UTF-8: lone continuation bytes and a truncated sequence.
const QByteArray garbage("\xff\xfe\x80\xc3(\xa0\xa1", 7);
} // namespace

// Opens nothing yet; start does that and can report errors. The late line ends draw from a
// generator of their own, seeded from options.seed, so turning that fault on takes no numbers from
// the instrument.
Simulator::Simulator(const SimOptions& options, QObject* parent)
    : QObject(parent), m_options(options), m_instrument(options),
      m_lateLineEnds(options.seed ^ 0x6c696e65656e64ULL) {}

Simulator::~Simulator() {
    shutdown();
}

// Opens the log, then TCP, serial and UDP, and stops at the first failure with the reason in
// *error. What was opened before the failure stays open, so the caller still has to call shutdown.
bool Simulator::start(QString* error) {
    if (!m_options.logFile.isEmpty() && !m_log.open(m_options.logFile, error))
        return false;
    const QHostAddress address(m_options.address);
    if (m_options.tcp && !listenTcp(m_options.port, error))
        return false;
    if (m_options.serial) {
        m_pty = new PtyPort(this);
        connect(m_pty, &PtyPort::received, this, [this](const QByteArray& burst) {
            handleBurst(Transport::Serial, burst, nullptr);
        });
        if (!openPty(error))
            return false;
        // Built with the same line model as the TCP outboxes. The callback tests m_gone at the
        // moment of writing, so paced bytes still queued when the links go are dropped.
        m_serialOut = new Outbox(
            lineModel(),
            [this](const QByteArray& bytes) {
                if (m_pty && !m_gone)
                    m_pty->write(bytes);
            },
            this);
    }
    if (m_options.udp) {
        // Broadcasts to 127.255.255.255 reach sockets bound to the wildcard address, not one
        // bound to 127.0.0.N; several simulators share the port. Replies leave from a socket
        // bound to our own address, so the sender sees that address.
        m_udpListen = new QUdpSocket(this);
        if (!m_udpListen->bind(QHostAddress::AnyIPv4, m_options.udpPort,
                               QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
            *error = QStringLiteral("cannot bind UDP port %1: %2")
                         .arg(m_options.udpPort)
                         .arg(m_udpListen->errorString());
            return false;
        }
        m_udpReply = new QUdpSocket(this);
        // The reply socket sends IPv4, so the wildcard that also covers IPv6 is narrowed to its
        // IPv4 form. Port 0 in the bind below lets the system pick any free port.
        const QHostAddress from =
            address == QHostAddress::Any ? QHostAddress(QHostAddress::AnyIPv4) : address;
        if (!m_udpReply->bind(from, 0)) {
            *error = QStringLiteral("cannot bind UDP reply socket on %1: %2")
                         .arg(m_options.address, m_udpReply->errorString());
            return false;
        }
        connect(m_udpListen, &QUdpSocket::readyRead, this, &Simulator::answerDiscovery);
    }
    return true;
}

// Used by start and again by endOutage. The server object is made and connected once and then
// reused, so a second call does not connect acceptConnections twice.
bool Simulator::listenTcp(quint16 port, QString* error) {
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &Simulator::acceptConnections);
    }
    if (!m_server->listen(QHostAddress(m_options.address), port)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(m_options.address)
                     .arg(port)
                     .arg(m_server->errorString());
        return false;
    }
    // The port really in use, which differs from the requested one when that was 0. endOutage
    // needs it to come back where clients expect the instrument.
    m_tcpPort = m_server->serverPort();
    return true;
}

bool Simulator::openPty(QString* error) {
    return m_pty->open(m_options.link, error);
}

// Takes the port from the server rather than from the options, so a system-chosen port is shown.
// It must be called while the server listens, since a closed one reports port 0. A transport that
// is off leaves its value empty.
QString Simulator::readyLine() const {
    const QString tcp =
        m_server ? QStringLiteral("%1:%2").arg(m_options.address).arg(m_server->serverPort())
                 : QString();
    const QString pty = m_pty ? m_pty->slavePath() : QString();
    return QStringLiteral("q410-sim ready tcp=%1 pty=%2").arg(tcp, pty);
}

// Called by main and then once more by the destructor, so every close here has to tolerate being
// repeated. Members are tested because start may have failed before creating them.
void Simulator::shutdown() {
    if (m_server)
        m_server->close();
    if (m_pty)
        m_pty->close();
    if (m_udpListen)
        m_udpListen->close();
    if (m_udpReply)
        m_udpReply->close();
}

void Simulator::acceptConnections() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // A client can still be waiting in the server's queue when the links go; it is refused
        // here instead of being served by an instrument that is away.
        if (m_gone) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Small writes leave at once instead of being merged by the TCP stack, which would undo
        // the pacing of the outbox.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The outbox is the socket's child and goes with it.
        new Outbox(
            lineModel(),
            [this, socket](const QByteArray& bytes) {
                if (m_gone)
                    return;
                socket->write(bytes);
                socket->flush();
            },
            socket);
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket] { handleBurst(Transport::Tcp, socket->readAll(), socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void Simulator::handleBurst(Transport transport, const QByteArray& burst, QTcpSocket* socket) {
    const QString name =
        transport == Transport::Tcp ? QStringLiteral("tcp") : QStringLiteral("serial");
    // The socket may be deleted while the burst is being worked through; the guard then turns null
    // and the loop ends. Serial bursts always pass null, hence the transport test in the loop.
    QPointer<QTcpSocket> guard(socket);
    const qint64 burstNumber = ++m_bursts;
    for (const QByteArray& command : splitCommands(burst)) {
        if (m_gone || m_closing || (transport == Transport::Tcp && !guard))
            return;
        ++m_commands;
        // With faultsFrom set, the count stays 0 until the matching command, which becomes number
        // 1; from then on every command counts. If faultsFrom is B and A, B, C arrive, n is 0, 1,
        // 2.
        if (m_options.faultsFrom.isEmpty() || m_faultCommands > 0 ||
            command.trimmed() == m_options.faultsFrom)
            ++m_faultCommands;
        const qint64 n = m_faultCommands;
        m_log.write(name, escapeForLog(command), m_options.logBursts ? burstNumber : 0);
        // Skipped before execute, so a silenced command is logged and counted but does not change
        // the instrument's state.
        if (m_options.silentAfter >= 0 && n > m_options.silentAfter)
            continue;
        std::optional<QByteArray> reply = m_instrument.execute(QString::fromUtf8(command));
        if (reply)
            reply = withLineEnd(*reply, m_options.lineEnd);
        // Replaces the reply after the line end was added, so garbage goes out without the
        // configured one. The command has been executed, and one that has no reply stays without.
        if (reply && m_options.garbageAfter >= 0 && n > m_options.garbageAfter)
            reply = garbage;
        // Picks the fault by exact count, so each fires at one command. A dropped TCP client
        // leaves the other links up, while a drop on the serial side takes the whole instrument
        // away.
        After after = After::Nothing;
        if (n == 0)
            ; // before the command that --faults-from waits for
        else if (n == m_options.closeAfter ||
                 (transport == Transport::Serial && n == m_options.dropAfter))
            after = After::Vanish;
        else if (n == m_options.outageAfter)
            after = After::Outage;
        else if (transport == Transport::Tcp && n == m_options.dropAfter)
            after = After::Drop;
        // Nothing after the last command before the links go counts, even while its reply is
        // still delayed.
        m_closing = m_closing || after == After::Vanish || after == After::Outage;
        // A command without a reply still has to reach deliver when a fault is due, as the fault
        // is carried out there.
        if (reply || after != After::Nothing)
            deliver(transport, guard, reply.value_or(QByteArray()), after);
        if (after != After::Nothing)
            return; // the rest of the burst went down with the link
    }
}

// Filled by position, so the order must follow the fields of LineModel.
LineModel Simulator::lineModel() const {
    return {m_options.baud, m_options.chunkMs, m_options.chunkBytes};
}

void Simulator::deliver(Transport transport, QPointer<QTcpSocket> socket, const QByteArray& reply,
                        After after) {
    // A TCP socket's outbox is found as the child that acceptConnections gave it; a socket already
    // deleted has none, and there is nothing to send to.
    Outbox* box = transport == Transport::Serial ? m_serialOut
                  : socket                       ? socket->findChild<Outbox*>()
                                                 : nullptr;
    if (!box || m_gone)
        return;
    // The delay counts from now for each command and does not add up: with delayMs 100, two
    // commands of one burst both get a start about 100 ms ahead.
    const auto start = Outbox::Clock::now() + std::chrono::milliseconds(m_options.delayMs);
    const SplitReply parts = splitLineEnd(reply);
    if (m_options.lateLineEnd && !parts.body.isEmpty() && !parts.lineEnd.isEmpty()) {
        // The body as usual, its line end 5 to 40 ms after the body's last byte.
        box->send(parts.body, start);
        // A draw of 0.5 gives 0.005 + 0.0175 = 0.0225 s, that is 22.5 ms.
        const double late = 0.005 + 0.035 * m_lateLineEnds.uniform();
        box->sendAfter(parts.lineEnd, std::chrono::duration_cast<Outbox::Clock::duration>(
                                          std::chrono::duration<double>(late)));
    } else if (!reply.isEmpty()) {
        box->send(reply, start);
    }
    if (m_options.logReplies && !reply.isEmpty())
        box->then(start, [this, socket, transport, reply] {
            // Handed over: on a terminal it is readable now; a socket is made to send it first.
            if (transport == Transport::Tcp && socket)
                socket->flush();
            m_log.write(QStringLiteral("reply"), escapeForLog(reply));
        });
    if (after == After::Nothing)
        return;
    // Tells vanish and beginOutage to let the terminal drain first. A fault set off over TCP, or
    // by a command with no reply, closes the terminal at once.
    const bool serialReply = transport == Transport::Serial && !reply.isEmpty();
    // Runs later, so it holds the socket through a QPointer and tests m_gone again: another link's
    // fault may have taken everything down meanwhile.
    box->then(start, [this, socket, after, serialReply] {
        if (m_gone)
            return;
        if (after == After::Drop && socket)
            socket->disconnectFromHost();
        else if (after == After::Vanish)
            vanish(serialReply);
        else if (after == After::Outage)
            beginOutage(serialReply);
    });
}

// Closing the server only stops listening; accepted sockets are its children and are closed one by
// one. disconnectFromHost still sends what the socket has buffered.
void Simulator::vanish(bool serialReplyPending) {
    m_gone = true;
    if (m_server) {
        m_server->close();
        for (QTcpSocket* s : m_server->findChildren<QTcpSocket*>())
            s->disconnectFromHost();
    }
    if (m_pty && serialReplyPending)
        m_pty->closeWhenDrained();
    else if (m_pty)
        m_pty->close();
    if (m_udpListen)
        m_udpListen->close();
}

// Sockets are aborted here, which discards unsent data, unlike the orderly close in vanish. The
// UDP listener stays open, but answerDiscovery ignores requests while m_gone is set.
void Simulator::beginOutage(bool serialReplyPending) {
    m_gone = true;
    if (m_server) {
        m_server->close();
        for (QTcpSocket* s : m_server->findChildren<QTcpSocket*>())
            s->abort();
    }
    // Without a link of its own the terminal cannot come back under the same path: it stays
    // and answers nothing until the outage ends.
    if (m_pty && !m_options.link.isEmpty()) {
        if (serialReplyPending)
            m_pty->closeWhenDrained();
        else
            m_pty->close();
    }
    QTimer::singleShot(m_options.outageMs, this, &Simulator::endOutage);
}

void Simulator::endOutage() {
    QString error;
    if (m_pty && !m_options.link.isEmpty()) {
        m_pty->close(); // in case it was still draining
        if (!openPty(&error))
            std::fprintf(stderr, "q410-sim: the terminal did not come back: %s\n",
                         qPrintable(error));
    }
    if (m_server && !listenTcp(m_tcpPort, &error))
        std::fprintf(stderr, "q410-sim: %s\n", qPrintable(error));
    // Both flags are cleared even if a link failed to reopen, since either one would make
    // handleBurst discard every command. The fault count runs on, so the same outage does not fire
    // again.
    m_gone = false;
    m_closing = false;
}

void Simulator::answerDiscovery() {
    // Datagrams are read even while the instrument is away: Qt signals readyRead again only after
    // the waiting ones have been read.
    while (m_udpListen->hasPendingDatagrams()) {
        const QNetworkDatagram d = m_udpListen->receiveDatagram();
        m_log.write(QStringLiteral("udp"), escapeForLog(d.data()));
        if (m_gone || d.data() != "quor")
            continue;
        QHostAddress sender = d.senderAddress();
        bool ok = false;
        // An IPv4 address wrapped in IPv6 form is unwrapped for the reply; a sender with no IPv4
        // form keeps its address.
        const quint32 v4 = sender.toIPv4Address(&ok);
        if (ok)
            sender = QHostAddress(v4);
        for (int i = 0; i < m_options.udpReplies; ++i)
            m_udpReply->writeDatagram(QByteArrayLiteral("quor"), sender,
                                      static_cast<quint16>(d.senderPort()));
    }
}

} // namespace q410sim
