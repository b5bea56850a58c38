#include "presenters/ContinuedRunFeed.h"

#include <QThread>
#include <limits>
#include <utility>

namespace lucivolt {

ContinuedRunFeed::ContinuedRunFeed(Show show, QObject* parent)
    : QObject(parent), m_show(std::move(show)) {}

ContinuedRunFeed::~ContinuedRunFeed() {
    reset();
}

void ContinuedRunFeed::reset() {
    ++m_generation;
    if (QThread* thread = std::exchange(m_thread, nullptr)) {
        // The read touches only files and m_read; it is short, and waited for here so that it
        // never outlives this object.
        thread->disconnect(this);
        thread->wait();
        delete thread;
    }
    m_read = {};
    m_waiting.clear();
}

void ContinuedRunFeed::begin(const QList<PixelFile>& files) {
    reset();
    const quint64 generation = m_generation;
    m_thread = QThread::create([this, files] { m_read = readEarlierCycles(files); });
    connect(m_thread, &QThread::finished, this, [this, generation] { finish(generation); });
    m_thread->start();
}

void ContinuedRunFeed::cycle(const CycleRecord& record) {
    if (m_thread)
        m_waiting.append(record);
    else
        m_show(record);
}

void ContinuedRunFeed::finish(quint64 generation) {
    if (generation != m_generation || !m_thread)
        return;
    std::exchange(m_thread, nullptr)->deleteLater();
    const EarlierCycles read = std::exchange(m_read, {});
    // The run's writer may have appended new cycles before the files were read: those rows
    // arrive as new cycles too, so the rows read stop before the first of them.
    const double first_new = m_waiting.isEmpty() || m_waiting.first().isEmpty()
                                 ? std::numeric_limits<double>::infinity()
                                 : m_waiting.first().first().time;
    for (const CycleRecord& c : read.cycles)
        if (!c.isEmpty() && c.first().time < first_new)
            m_show(c);
    for (const CycleRecord& c : std::exchange(m_waiting, {}))
        m_show(c);
    emit loaded(read.last_cycle, read.unreadable);
}

} // namespace lucivolt
