#include "quorbane/Connection.h"

#include "core/Errors.h"
#include "quorbane/Log.h"

#include <QCoreApplication>
#include <QHash>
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

namespace {

// The line end learned per instrument address ("host:port" or the port name).
struct LearnedLineEnds {
    std::mutex mutex;
    QHash<QString, LineEnd> byEndpoint;
};
LearnedLineEnds& learnedLineEnds() {
    static LearnedLineEnds l;
    return l;
}

const char* lineEndName(LineEnd e) {
    switch (e) {
    case LineEnd::Lf:
        return "\\n";
    case LineEnd::CrLf:
        return "\\r\\n";
    case LineEnd::None:
        return "none";
    case LineEnd::Unknown:
        break;
    }
    return "unknown";
}

} // namespace

LineEnd StreamConnection::lineEnd() const {
    LearnedLineEnds& l = learnedLineEnds();
    std::lock_guard lock(l.mutex);
    return l.byEndpoint.value(endpoint(), LineEnd::Unknown);
}

void StreamConnection::learnLineEnd(LineEnd lineEnd) {
    LearnedLineEnds& l = learnedLineEnds();
    std::lock_guard lock(l.mutex);
    const LineEnd before = l.byEndpoint.value(endpoint(), LineEnd::Unknown);
    if (before == lineEnd)
        return;
    l.byEndpoint.insert(endpoint(), lineEnd);
    logDebug(QStringLiteral("Replies from %1 end in line end: %2")
                 .arg(endpoint(), QLatin1String(lineEndName(lineEnd))));
}

void StreamConnection::discardStaleInput(const QByteArray& next_command) {
    const QByteArray stale = receive(0);
    if (stale.isEmpty())
        return;
    LinkMemory& m = memory();
    const bool owed = m.lineEndOwed;
    m.lineEndOwed = false;
    const QString text = QStringLiteral("Discarded %1 byte(s) from %2 that belong to no reply, "
                                        "before '%3': %4")
                             .arg(stale.size())
                             .arg(endpoint(), QString::fromUtf8(next_command), printable(stale));
    // The line end of a reply that was taken whole before it came is expected; the
    // instrument ends its replies in one.
    if (owed && leadingLineEnd(stale) == stale.size()) {
        learnLineEnd(trailingLineEnd(stale));
        logDebug(text);
    } else {
        logWarning(text);
    }
}

void StreamConnection::write(const QByteArray& cmd) {
    takeToCurrentThread();
    if (!isOpen())
        failClosed();
    discardStaleInput(cmd);
    if (!isOpen() || peerClosed())
        failClosed();
    LinkMemory& m = memory();
    pauseUntil(m.lastSent + seconds(m_limits.command_spacing));
    send(cmd, Clock::now() + seconds(m_limits.reply_timeout));
    m.lastSent = Clock::now();
}

std::optional<QString> StreamConnection::read(bool wait) {
    return readReply({wait, ReplyShape::Lines, false});
}

std::optional<QString> StreamConnection::readReply(const ReplyRequest& request) {
    takeToCurrentThread();
    if (!isOpen())
        failClosed();
    LinkMemory& m = memory();
    QByteArray collected;
    if (request.wait) {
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
        // A fixed pause follows: it is the command's silence, and what comes in it is
        // discarded before the next command.
        if (collected.isEmpty() && (request.pauseFollows || !silenceWithoutReply()))
            return QString();
    }

    // The first awaited reply on a link is read to the silence, to learn the line end.
    const LineEnd known = lineEnd();
    const bool learning = request.wait && known == LineEnd::Unknown;
    const bool owed = m.lineEndOwed;
    // A line end that leads the reply, when the last reply ended without one, is that reply's
    // late line end; the reply proper starts after it.
    auto body = [&]() -> QByteArrayView {
        QByteArrayView b(collected);
        return owed ? b.sliced(leadingLineEnd(b)) : b;
    };
    auto whole = [&] {
        return request.wait && !learning && replyWhole(request.shape, known, body());
    };

    // The reply ends when it is whole, after the silence since its last byte, or when the link
    // closes. It may not go on for longer than the reply time limit.
    const auto silenceLength = seconds(silence());
    const auto replyEnd = Clock::now() + seconds(m_limits.reply_timeout);
    auto silenceEnd = Clock::now() + silenceLength;
    bool endedBySilence = false;
    for (;;) {
        if (collected.size() > m_limits.max_reply_bytes)
            failAndClose(QStringLiteral("Reply from %1 is longer than %2 bytes: the link is "
                                        "not carrying replies.")
                             .arg(endpoint())
                             .arg(m_limits.max_reply_bytes));
        if (whole())
            break;
        const auto now = Clock::now();
        if (now >= silenceEnd || peerClosed()) {
            endedBySilence = now >= silenceEnd;
            break;
        }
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

    if (owed) {
        const qsizetype late = leadingLineEnd(collected);
        if (late > 0 && late < collected.size()) {
            logDebug(QStringLiteral("Dropped the late line end of the last reply from %1")
                         .arg(endpoint()));
            learnLineEnd(trailingLineEnd(QByteArrayView(collected).first(late)));
            collected.remove(0, late);
        }
    }
    if (request.wait) {
        m.lastSent = {};
        const LineEnd ending = trailingLineEnd(collected);
        m.lineEndOwed = ending == LineEnd::None;
        // A reply read to the silence shows whether the instrument ends its replies in a line
        // end. A reply that may span lines is left out once the line end is known.
        if (learning || (endedBySilence && request.shape != ReplyShape::Lines))
            learnLineEnd(ending);
    }

    // A bracketed reply is its brackets: the line end after them ("\r\n" too, which the
    // "auto" formatting would not take) is not part of its value.
    const qsizetype bracketed = bracketedLength(collected);
    if (bracketed > 0 &&
        leadingLineEnd(QByteArrayView(collected).sliced(bracketed)) == collected.size() - bracketed)
        collected.truncate(bracketed);

    std::optional<QString> text = decodeUtf8(collected);
    if (!text)
        throw ConnectionFailure(QStringLiteral("Reply from %1 is not valid UTF-8 text: %2")
                                    .arg(endpoint(), printable(collected)));
    return text;
}

} // namespace quorbane
