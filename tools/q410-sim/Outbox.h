#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <chrono>
#include <deque>
#include <functional>

class QTimer;

namespace q410sim {

// One piece of a reply on the line: its bytes and when they are handed over, in seconds after
// the reply begins.
struct Piece {
    double offset = 0.0;
    QByteArray bytes;
    bool operator==(const Piece&) const = default;
};

// How a reply reaches the client on a real line.
struct LineModel {
    int baud = 0;       // > 0: bytes at the line rate, 10 bits each (8N1)
    int chunkMs = 0;    // > 0: the reply in pieces this far apart (a USB bridge's latency timer)
    int chunkBytes = 0; // with chunkMs: bytes per piece; 0: two pieces, the first half and the rest
    bool paced() const { return baud > 0 || chunkMs > 0; }
};

// The pieces of a reply: one piece at once on an unpaced line; with a baud rate each byte when
// its last bit is on the wire; in chunks, each chunk at its turn but not before its last byte
// is on the wire.
QList<Piece> deliverySchedule(const QByteArray& reply, const LineModel& line);

// The outgoing side of one link: replies leave in order, each in its pieces, and a reply does
// not start before the one ahead of it has gone. An action (closing the link) can be queued
// behind the replies.
class Outbox : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    using Writer = std::function<void(const QByteArray&)>;

    Outbox(LineModel line, Writer writer, QObject* parent);

    // Queues a reply that may start at `start` (later when the line is still busy).
    void send(const QByteArray& reply, Clock::time_point start);
    // Queues bytes that start `gap` after everything queued so far has gone.
    void sendAfter(const QByteArray& bytes, Clock::duration gap);
    // Runs `action` once everything queued so far has gone, and not before `notBefore`.
    void then(Clock::time_point notBefore, std::function<void()> action);
    // Drops everything queued.
    void clear();

private:
    struct Entry {
        Clock::time_point due;
        QByteArray bytes;
        std::function<void()> action;
    };
    void flushDue();
    void arm();

    LineModel m_line;
    Writer m_writer;
    std::deque<Entry> m_queue;
    Clock::time_point m_busyUntil{};
    QTimer* m_timer;
};

} // namespace q410sim
