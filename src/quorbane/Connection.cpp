#include "quorbane/Connection.h"

#include "core/Errors.h"
#include "quorbane/Log.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QThread>

namespace quorbane {

using lucivolt::ConnectionFailure;
using lucivolt::Failure;

namespace {

// Decodes a whole reply; nullopt when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Bytes as they appear in a log record: printable ASCII as it is, the rest as \xHH.
QString printable(const QByteArray& bytes) {
    constexpr qsizetype kShown = 60;
    QString out;
    for (const char ch : bytes.left(kShown)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out += QLatin1Char(ch);
        else
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    if (bytes.size() > kShown)
        out += QStringLiteral("...");
    return out;
}

bool onlyLineEnds(const QByteArray& bytes) {
    for (const char c : bytes)
        if (c != '\n' && c != '\r')
            return false;
    return true;
}

QString secondsText(double s) {
    return QString::number(s, 'g', 3);
}

} // namespace

void StreamConnection::takeToCurrentThread() {
    QObject* object = ioObject();
    if (!object)
        return;
    QThread* current = QThread::currentThread();
    std::lock_guard lock(m_affinity);
    if (object->thread() == current)
        return;
    if (object->thread() != nullptr)
        throw Failure(QStringLiteral("%1 is held by another thread.").arg(toString()));
    object->moveToThread(current);
    // Parking disabled the socket notifiers and queued their re-enabling for a thread that
    // never runs it; drop those queued calls so that they do not pile up. The blocking waits
    // poll the descriptor themselves and re-enable the notifiers they need.
    for (QSocketNotifier* notifier : object->findChildren<QSocketNotifier*>())
        QCoreApplication::removePostedEvents(notifier, QEvent::MetaCall);
}

void StreamConnection::park() {
    QObject* object = ioObject();
    if (!object)
        return;
    std::lock_guard lock(m_affinity);
    if (object->thread() == QThread::currentThread())
        object->moveToThread(nullptr);
}

void StreamConnection::failAndClose(const QString& message) {
    shut();
    throw ConnectionFailure(message);
}

void StreamConnection::close() {
    takeToCurrentThread();
    shut();
}

void StreamConnection::discardStaleInput(const QByteArray& next_command) {
    QByteArray stale;
    // After a reply that ended by its own form, wait until the line has been silent for the
    // transport's silence: a trailing byte can come no later than that.
    Clock::time_point quietAt = trailingUntil();
    while (Clock::now() < quietAt) {
        const QByteArray got = receive(std::max(1, millisecondsUntil(quietAt)));
        if (!got.isEmpty()) {
            stale += got;
            quietAt = Clock::now() + seconds(silence());
        }
    }
    setTrailingUntil({});
    stale += receive(0);
    if (stale.isEmpty())
        return;
    const QString text = QStringLiteral("Discarded %1 byte(s) from %2 that belong to no reply, "
                                        "before '%3': %4")
                             .arg(stale.size())
                             .arg(endpoint(), QString::fromUtf8(next_command), printable(stale));
    // A line end after a bracketed reply is its usual end; anything else is worth a warning.
    if (onlyLineEnds(stale))
        logDebug(text);
    else
        logWarning(text);
}

void StreamConnection::write(const QByteArray& cmd) {
    takeToCurrentThread();
    if (!isOpen())
        failClosed();
    discardStaleInput(cmd);
    if (!isOpen() || peerClosed())
        failClosed();
    send(cmd, Clock::now() + seconds(m_limits.reply_timeout));
}

std::optional<QString> StreamConnection::read(bool wait) {
    takeToCurrentThread();
    if (!isOpen())
        failClosed();
    QByteArray collected;
    if (wait) {
        const auto deadline = Clock::now() + seconds(m_limits.reply_timeout);
        collected = receive(0);
        while (collected.isEmpty()) {
            if (peerClosed())
                failClosed();
            if (Clock::now() >= deadline) {
                shut();
                throw lucivolt::NoReplyFailure();
            }
            collected = receive(std::max(1, millisecondsUntil(deadline)));
        }
    } else {
        collected = receive(0);
        if (collected.isEmpty() && !silenceWithoutReply())
            return QString();
    }

    // The reply ends after the silence since its last byte, when the link closes, or when its
    // own form shows its end. It may not go on for longer than the reply time limit.
    const auto silenceLength = seconds(silence());
    const auto replyEnd = Clock::now() + seconds(m_limits.reply_timeout);
    auto silenceEnd = Clock::now() + silenceLength;
    for (;;) {
        if (collected.size() > m_limits.max_reply_bytes)
            failAndClose(QStringLiteral("Reply from %1 is longer than %2 bytes: the link is "
                                        "not carrying replies.")
                             .arg(endpoint())
                             .arg(m_limits.max_reply_bytes));
        if (replyComplete(collected)) {
            setTrailingUntil(silenceEnd);
            break;
        }
        const auto now = Clock::now();
        if (now >= silenceEnd || peerClosed())
            break;
        if (now >= replyEnd)
            failAndClose(QStringLiteral("Reply from %1 did not end within %2 s.")
                             .arg(endpoint(), secondsText(m_limits.reply_timeout)));
        QByteArray got;
        try {
            got = receive(millisecondsUntil(std::min(silenceEnd, replyEnd)));
        } catch (const Failure&) {
            // The link broke after the reply began: the reply is what came; the next command
            // meets the broken link.
            break;
        }
        if (!got.isEmpty()) {
            collected += got;
            silenceEnd = Clock::now() + silenceLength;
        }
    }
    if (peerClosed())
        collected += receive(0);

    std::optional<QString> text = decodeUtf8(collected);
    if (!text)
        throw ConnectionFailure(QStringLiteral("Reply from %1 is not valid UTF-8 text: %2")
                                    .arg(endpoint(), printable(collected)));
    return text;
}

} // namespace quorbane
