/*
 * One mutex guards the queue and both flags, and one condition variable wakes the loop for work
 * and waitIdle() for its end.
 */
#include "runs/WriterThread.h"

namespace lucivolt {

WriterThread::WriterThread() : m_thread([this] { loop(); }) {}

WriterThread::~WriterThread() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void WriterThread::post(std::function<void()> task) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_changed.notify_all();
}

void WriterThread::waitIdle() const {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_tasks.empty() && !m_running; });
}

void WriterThread::loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_tasks.empty(); });
        // Tested instead of m_quit, so tasks still queued at destruction run first.
        if (m_tasks.empty())
            return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_running = true;
        // Unlocked, so that post() can add tasks meanwhile; m_running keeps waitIdle() waiting
        // although the queue may be empty.
        lock.unlock();
        task();
        lock.lock();
        m_running = false;
        m_changed.notify_all();
    }
}

} // namespace lucivolt
