/*
 * Searches for instruments in stages: serial ports are probed with a raw exchange, those that
 * answer are reopened as devices to read their label, and then the addresses that answer a
 * broadcast are asked for label and product id. Results collect in one list through enter(), which
 * holds an address once. An exception drops only the candidate that raised it, and the stop token
 * is polled between steps, so a stopped search returns a partial list. The riser lookup uses the
 * same link limits but lets a failed connection reach its caller.
 */
#include "board/FindDevices.h"

#include "board/Smartboardv2.h"
#include "core/Errors.h"
#include "quorbane/Device.h"
#include "quorbane/SerialLine.h"
#include "quorbane/SerialPorts.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QStringDecoder>
#include <exception>

namespace lucivolt::FindDevices {

namespace {
constexpr int kProbeTimeoutMs = 100;
constexpr int kCommandPort = 8888;
constexpr quint32 kExcludedYear = 67;
const QString kProductId = QStringLiteral("Q-410");

quorbane::DeviceOptions searchOptions() {
    quorbane::DeviceOptions options;
    options.serial_timeout = kProbeTimeoutMs / 1000.0;
    options.limits.reply_timeout = kExchangeLimit;
    return options;
}

// Strict UTF-8 decoding: false when the bytes are not valid UTF-8.
bool decodeUtf8(const QByteArray& bytes, QString* out) {
    // Stateless makes a sequence cut off at the end of the bytes an error too, instead of state
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *out = decoder.decode(bytes);
    return !decoder.hasError();
}

// Reads the serial-number word twice (once for the label, once for the year) and gives the
// label, or an empty text when the board is excluded.
QString labelOf(quorbane::Device& dev) {
    const quorbane::SerialNumber forLabel = dev.serial();
    const quorbane::SerialNumber forYear = dev.serial();
    if (forYear.year == kExcludedYear)
        return {};
    return QStringLiteral("Q%1").arg(forLabel.board_number);
}

// Updates the label in place when the address is already listed, so a repeated discovery reply
// keeps the entry's first position.
void enter(DeviceDict& dict, const QString& address, const QString& label) {
    for (auto& entry : dict) {
        if (entry.address == address) {
            entry.label = label;
            return;
        }
    }
    dict.append({address, label});
}
} // namespace

bool probeSerialPort(const QString& port_name) {
    QSerialPort port(port_name);
    quorbane::configureSerialPort(port);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.clear(QSerialPort::Input); // stale bytes from an earlier user must not count
    port.write("product id");
    const auto limit = quorbane::Clock::now() + quorbane::seconds(kProbeTimeoutMs / 1000.0);
    if (quorbane::waitUntilSent(port, limit) != quorbane::SendWait::Sent) {
        port.close();
        return false;
    }
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    // The limit covers the whole answer, not each byte: once 60 ms have passed, the next wait
    // lasts at most 40 ms. Bytes after the fifth are not read, so a line end behind the product id
    // does not spoil the comparison.
    while (answer.size() < 5) {
        if (port.bytesAvailable() == 0) {
            const qint64 left = kProbeTimeoutMs - timer.elapsed();
            if (left <= 0 || !port.waitForReadyRead(static_cast<int>(left)))
                break;
        }
        answer += port.read(5 - answer.size());
    }
    port.close();
    QString text;
    return decodeUtf8(answer, &text) && text == kProductId;
}

QStringList broadcastSearch(const QString& broadcast_address, double timeout) {
    try {
        return quorbane::discoverAddresses(broadcast_address, timeout);
    } catch (const Failure&) {
        // A failed broadcast counts as no network instruments, so the serial ones already found
        // are still returned.
        return {};
    }
}

DeviceDict findDevices(std::stop_token stop) {
    DeviceDict dict;
    QStringList instrumentPorts;
    for (const QString& name : quorbane::serial_ports()) {
        if (stop.stop_requested())
            return dict;
        try {
            if (probeSerialPort(name))
                instrumentPorts.append(name);
        } catch (const std::exception&) {
        }
    }
    for (const QString& name : instrumentPorts) {
        if (stop.stop_requested())
            return dict;
        try {
            quorbane::Device dev(name, 0, searchOptions());
            const QString label = labelOf(dev);
            if (!label.isEmpty())
                enter(dict, name, label);
        } catch (const std::exception&) {
        }
    }
    if (stop.stop_requested())
        return dict;
    for (const QString& address : broadcastSearch(quorbane::defaultBroadcastAddress())) {
        if (stop.stop_requested())
            return dict;
        try {
            quorbane::Device dev(address, kCommandPort, searchOptions());
            const QString label = labelOf(dev);
            if (stop.stop_requested())
                return dict;
            // Other equipment may answer a broadcast, so the product id is checked here; serial
            // ports passed that check in the probe.
            const quorbane::Reply product = dev.call({"product", "id"});
            if (!label.isEmpty() && product.isText() && product.text() == kProductId)
                enter(dict, address, label);
        } catch (const std::exception&) {
        }
    }
    return dict;
}

int getSmartRiserID(const QString& address) {
    quorbane::Device dev(address, quorbane::portForAddress(address), searchOptions());
    return Smartboardv2::getRiserType(dev);
}

} // namespace lucivolt::FindDevices
