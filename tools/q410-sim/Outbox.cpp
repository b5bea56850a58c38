/*
 * Spreads replies over time as a paced line would and hands each piece to a writer callback when
 * it is due. deliverySchedule turns one reply into pieces with offsets; send adds these to a start
 * time and queues them, and flushDue writes what is due and arms a single-shot timer for the next
 * entry. m_busyUntil holds the latest due time queued, so replies and actions run in the order
 * they were queued.
 */
#include "Outbox.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace q410sim {

QList<Piece> deliverySchedule(const QByteArray& reply, const LineModel& line) {
    if (reply.isEmpty())
        return {};
    // When the last bit of byte i is on the wire.
    auto onWire = [&](qsizetype i) {
        return line.baud > 0 ? static_cast<double>(i + 1) * 10.0 / line.baud : 0.0;
    };
    QList<qsizetype> cuts; // the end of each piece
    if (line.chunkMs > 0 && line.chunkBytes > 0) {
        // Stops short of the full size, which is added below, so 8 bytes in pieces of 4 give the
        // cuts 4 and 8 and no empty last piece.
        for (qsizetype end = line.chunkBytes; end < reply.size(); end += line.chunkBytes)
            cuts.append(end);
        cuts.append(reply.size());
    } else if (line.chunkMs > 0) {
        // A one-byte reply has no halves: the cut would be at 0 and give an empty piece.
        if (reply.size() > 1)
            cuts.append(reply.size() / 2);
        cuts.append(reply.size());
    } else if (line.baud > 0) {
        for (qsizetype end = 1; end <= reply.size(); ++end)
            cuts.append(end);
    } else {
        cuts.append(reply.size());
    }
    QList<Piece> pieces;
    qsizetype from = 0;
    for (qsizetype k = 0; k < cuts.size(); ++k) {
        const double turn = line.chunkMs > 0 ? static_cast<double>(k) * line.chunkMs / 1000.0 : 0.0;
        // At 9600 baud a 32-byte chunk needs 33.3 ms on the wire, so with chunkMs 16 the first one
        // leaves at 33.3 ms, not at 0.
        pieces.append({std::max(turn, onWire(cuts[k] - 1)), reply.mid(from, cuts[k] - from)});
        from = cuts[k];
    }
    return pieces;
}

Outbox::Outbox(LineModel line, Writer writer, QObject* parent)
    : QObject(parent), m_line(line), m_writer(std::move(writer)), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &Outbox::flushDue);
}

void Outbox::send(const QByteArray& reply, Clock::time_point start) {
    const Clock::time_point begin = std::max(start, m_busyUntil);
    for (const Piece& piece : deliverySchedule(reply, m_line)) {
        const auto due = begin + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(piece.offset));
        m_queue.push_back({due, piece.bytes, {}});
        m_busyUntil = std::max(m_busyUntil, due);
    }
    flushDue();
}

void Outbox::sendAfter(const QByteArray& bytes, Clock::duration gap) {
    send(bytes, std::max(Clock::now(), m_busyUntil) + gap);
}

void Outbox::then(Clock::time_point notBefore, std::function<void()> action) {
    m_busyUntil = std::max(m_busyUntil, notBefore);
    m_queue.push_back({m_busyUntil, {}, std::move(action)});
    flushDue();
}

void Outbox::clear() {
    m_queue.clear();
    m_timer->stop();
}

void Outbox::flushDue() {
    while (!m_queue.empty() && m_queue.front().due <= Clock::now()) {
        // Taken off the queue before the callbacks run, since these may call send, then or clear.
        Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        if (!entry.bytes.isEmpty())
            m_writer(entry.bytes);
        if (entry.action) {
            // The action may close the link and so delete this outbox with it.
            const QPointer<Outbox> self(this);
            entry.action();
            if (!self)
                return;
        }
    }
    arm();
}

void Outbox::arm() {
    if (m_queue.empty())
        return;
    const auto left = m_queue.front().due - Clock::now();
    // Rounded up: with 0.4 ms left, rounding down would start a zero timer again and again until
    // the entry is due.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    m_timer->start(static_cast<int>(std::max<long long>(0, ms)));
}

} // namespace q410sim
