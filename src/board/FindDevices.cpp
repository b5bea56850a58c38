#include "board/FindDevices.h"

#include "board/Smartboardv2.h"
#include "core/Errors.h"
#include "quorbane/Device.h"
#include "quorbane/SerialPorts.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QStringDecoder>
#include <QUdpSocket>
#include <exception>

namespace lucivolt::FindDevices {

namespace {
constexpr int kProbeTimeoutMs = 100;
constexpr quint16 kDiscoveryPort = 8889;
constexpr int kCommandPort = 8888;
constexpr quint32 kExcludedYear = 67;
const QString kProductId = QStringLiteral("Q-410");

// Strict UTF-8 decoding: false when the bytes are not valid UTF-8.
bool decodeUtf8(const QByteArray& bytes, QString* out) {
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
    port.setBaudRate(9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.clear(QSerialPort::Input); // stale bytes from an earlier user must not count
    port.write("product id");
    QElapsedTimer timer;
    timer.start();
    while (port.bytesToWrite() > 0) {
        const qint64 left = kProbeTimeoutMs - timer.elapsed();
        if (left <= 0 || !port.waitForBytesWritten(static_cast<int>(left)))
            break;
    }
    if (port.bytesToWrite() > 0) {
        port.close();
        return false;
    }
    QByteArray answer;
    timer.restart();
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
    QStringList found;
    QUdpSocket socket;
    bool bound = false;
    for (int attempt = 0; attempt < 20 && !bound; ++attempt) {
        const auto port = static_cast<quint16>(QRandomGenerator::global()->bounded(6000, 50000));
        bound = socket.bind(QHostAddress::AnyIPv4, port);
    }
    if (!bound)
        return found;
    const QHostAddress target(broadcast_address);
    if (target.isNull() || socket.writeDatagram("quor", 4, target, kDiscoveryPort) != 4)
        return found;
    const int window = static_cast<int>(timeout * 1000);
    QElapsedTimer since;
    since.start();
    while (since.elapsed() <= window) {
        if (!socket.hasPendingDatagrams() &&
            !socket.waitForReadyRead(std::max(1, window - static_cast<int>(since.elapsed()))))
            break;
        while (socket.hasPendingDatagrams()) {
            QHostAddress sender;
            char buffer[4];
            if (socket.readDatagram(buffer, sizeof buffer, &sender) < 0)
                continue;
            bool ok = false;
            const quint32 v4 = sender.toIPv4Address(&ok);
            if (ok)
                found.append(QHostAddress(v4).toString());
            since.restart();
        }
    }
    return found;
}

DeviceDict findDevices() {
    DeviceDict dict;
    QStringList instrumentPorts;
    for (const QString& name : quorbane::serial_ports()) {
        try {
            if (probeSerialPort(name))
                instrumentPorts.append(name);
        } catch (const std::exception&) {
        }
    }
    for (const QString& name : instrumentPorts) {
        try {
            quorbane::Device dev(name, 0, 0.1);
            const QString label = labelOf(dev);
            if (!label.isEmpty())
                enter(dict, name, label);
        } catch (const std::exception&) {
        }
    }
    for (const QString& address : broadcastSearch(quorbane::defaultBroadcastAddress())) {
        try {
            quorbane::Device dev(address, kCommandPort);
            const QString label = labelOf(dev);
            const quorbane::Reply product = dev.call({"product", "id"});
            if (!label.isEmpty() && product.isText() && product.text() == kProductId)
                enter(dict, address, label);
        } catch (const std::exception&) {
        }
    }
    return dict;
}

int getSmartRiserID(const QString& address) {
    quorbane::Device dev(address, quorbane::portForAddress(address));
    return Smartboardv2::getRiserType(dev);
}

} // namespace lucivolt::FindDevices
