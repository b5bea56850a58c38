#pragma once

// Instrument discovery and the riser lookup. Both block the calling thread until they are done
// (the main window runs them on a worker thread); every link is opened and closed within the
// call, and every exchange they make is bounded by kExchangeLimit.

#include <QList>
#include <QString>
#include <stop_token>

namespace lucivolt::FindDevices {

// One instrument found: its address (a serial port name or a dotted IPv4 address) and its
// label, "Q" followed by the board number.
struct FoundDevice {
    QString address;
    QString label;
    bool operator==(const FoundDevice&) const = default;
};
// Serial instruments first in port order, then network instruments in order of their first
// discovery reply; one entry per address.
using DeviceDict = QList<FoundDevice>;

// Seconds that a TCP connection, a command's write and the first byte of its reply may take
// during a search or a riser lookup. The instrument answers these commands at once; the limit
// keeps an unreachable or stalled responder from holding the search (and a window that waits
// for the search to stop before it closes) for the measurement engines' much longer limits.
inline constexpr double kExchangeLimit = 1.0;

// Probes every serial port that can be opened ("product id", answer "Q-410") and broadcasts
// "quor" to UDP port 8889 of quorbane::defaultBroadcastAddress(). Boards whose serial-number
// year field reads 67 are left out. A candidate that fails in any way (port not openable,
// reply not UTF-8, TCP refused or not answering within kExchangeLimit, serial word not
// hexadecimal) is skipped; the search goes on. A stop request is honoured between two
// exchanges: the search then returns at once with what it has found so far.
DeviceDict findDevices(std::stop_token stop = {});

// The riser ID of the device holder fitted to the instrument at `address` (0 when none is
// reported). The link follows quorbane::portForAddress; a link that cannot be opened, or an
// instrument that does not answer within kExchangeLimit, fails with the link's failure.
int getSmartRiserID(const QString& address);

// Steps of findDevices (exposed for tests).
// Whether the serial port answers the probe with "Q-410" (its first five bytes).
bool probeSerialPort(const QString& port_name);
// The IPv4 addresses that answer the discovery datagram, in order of arrival with repeats.
QStringList broadcastSearch(const QString& broadcast_address, double timeout = 0.1);

} // namespace lucivolt::FindDevices
