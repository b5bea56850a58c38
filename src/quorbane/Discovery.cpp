/*
 * Broadcasts one short datagram and gathers the addresses of whoever answers, blocking the caller
 * until a whole timeout passes without a datagram. The target is checked before a socket is
 * opened, and failures up to the send are thrown; after it, silence simply gives an empty list.
 */
#include "quorbane/Discovery.h"

#include "core/Errors.h"
#include "quorbane/Timing.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QUdpSocket>

namespace quorbane {

using lucivolt::ConnectionFailure;

namespace {
constexpr quint16 kDiscoveryPort = 8889;
} // namespace

QString defaultBroadcastAddress() {
    const QString fromEnvironment = qEnvironmentVariable("LUCIVOLT_BROADCAST");
    return fromEnvironment.isEmpty() ? QStringLiteral("255.255.255.255") : fromEnvironment;
}

QStringList discoverAddresses(const QString& broadcast_address, double timeout) {
    const QString address =
        broadcast_address.isEmpty() ? defaultBroadcastAddress() : broadcast_address;
    const QHostAddress target(address);
    if (target.isNull() || target.protocol() != QAbstractSocket::IPv4Protocol)
        throw ConnectionFailure(QStringLiteral("Not an IPv4 broadcast address: '%1'").arg(address));

    QUdpSocket socket;
    bool bound = false;
    // bounded() excludes its upper end, so ports run from 6000 to 49999. A port already taken
    // makes bind() fail, and another is drawn, up to 20 times.
    for (int attempt = 0; attempt < 20 && !bound; ++attempt) {
        const auto port = static_cast<quint16>(QRandomGenerator::global()->bounded(6000, 50000));
        bound = socket.bind(QHostAddress::AnyIPv4, port);
    }
    if (!bound)
        throw ConnectionFailure(
            QStringLiteral("Could not open a socket for the search: %1").arg(socket.errorString()));
    if (socket.writeDatagram("quor", 4, target, kDiscoveryPort) != 4)
        throw ConnectionFailure(QStringLiteral("Could not send the search datagram to %1: %2")
                                    .arg(target.toString(), socket.errorString()));

    QStringList found;
    auto deadline = Clock::now() + seconds(timeout);
    for (;;) {
        if (!socket.hasPendingDatagrams()) {
            if (Clock::now() >= deadline)
                break;
            // At least 1 ms, because a timeout of -1 makes waitForReadyRead() wait without limit.
            socket.waitForReadyRead(std::max(1, millisecondsUntil(deadline)));
            continue;
        }
        // Only the sender counts: readDatagram() drops whatever exceeds these four bytes, and the
        // content is not looked at.
        char buffer[4];
        QHostAddress sender;
        if (socket.readDatagram(buffer, sizeof buffer, &sender) < 0)
            continue;
        // With a timeout of 0.1, answers at 0.05 and 0.12 seconds keep the search open until 0.22.
        deadline = Clock::now() + seconds(timeout);
        bool isV4 = false;
        const quint32 v4 = sender.toIPv4Address(&isV4);
        if (isV4)
            found.append(QHostAddress(v4).toString());
    }
    socket.close();
    return found;
}

} // namespace quorbane
