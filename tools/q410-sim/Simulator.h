#pragma once

#include "CommandLog.h"
#include "DeviceModel.h"
#include "Instrument.h"
#include "Outbox.h"
#include "SimOptions.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

namespace q410sim {

class PtyPort;

// Joins the transports (TCP listener, pseudo-terminal, UDP discovery responder) to the
// instrument: frames and logs each command, applies the fault options and sends every reply
// through its link's outbox, in one piece or paced as a real line.
class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(const SimOptions& options, QObject* parent = nullptr);
    ~Simulator() override;

    bool start(QString* error);
    // "q410-sim ready tcp=ADDR:PORT pty=PATH"
    QString readyLine() const;
    // Closes every transport and removes the pseudo-terminal's link.
    void shutdown();

private:
    enum class Transport { Tcp, Serial };

    void acceptConnections();
    void handleBurst(Transport transport, const QByteArray& burst, QTcpSocket* socket);
    // What happens to the links once a reply has gone.
    enum class After { Nothing, Drop, Vanish, Outage };
    void deliver(Transport transport, QPointer<QTcpSocket> socket, const QByteArray& reply,
                 After after);
    LineModel lineModel() const;
    void answerDiscovery();
    // Closes every link for good; a reply just written to the serial side is left to be read
    // before the terminal goes.
    void vanish(bool serialReplyPending);
    // Goes away as vanish does (the discovery responder stays) and comes back after
    // --outage-ms under the same port and pseudo-terminal link.
    void beginOutage(bool serialReplyPending);
    void endOutage();
    bool openPty(QString* error);
    bool listenTcp(quint16 port, QString* error);

    SimOptions m_options;
    Instrument m_instrument;
    CommandLog m_log;
    QTcpServer* m_server = nullptr;
    PtyPort* m_pty = nullptr;
    Outbox* m_serialOut = nullptr;
    QUdpSocket* m_udpListen = nullptr;
    QUdpSocket* m_udpReply = nullptr;
    quint16 m_tcpPort = 0; // the port listened on, kept for coming back after an outage
    qint64 m_commands = 0;
    qint64 m_faultCommands = 0; // the commands the faults count (from --faults-from)
    qint64 m_bursts = 0;
    Random m_lateLineEnds;  // the delays of --late-line-end
    bool m_closing = false; // the last command has come; the links go after its reply
    bool m_gone = false;
};

} // namespace q410sim
