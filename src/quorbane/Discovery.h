#pragma once

#include <QString>
#include <QStringList>

namespace quorbane {

// The network search's datagram exchange: sends "quor" to UDP port 8889 of the broadcast
// address (empty: defaultBroadcastAddress()) from a socket bound to a random local port from
// 6000 to 49999, and collects the IPv4 address of every datagram that comes back, in order of
// arrival and with repeats. The wait ends `timeout` seconds after the send or the latest
// answer. Fails with ConnectionFailure when the address is not IPv4 or the datagram cannot be
// sent.
QStringList discoverAddresses(const QString& broadcast_address = {}, double timeout = 0.1);

// The discovery broadcast address: $LUCIVOLT_BROADCAST, else 255.255.255.255.
QString defaultBroadcastAddress();

} // namespace quorbane
