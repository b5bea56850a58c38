#pragma once

#include <QThread>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace quorbane {

// The one thread on which a device's links live and all of its exchanges run, one after the
// other in the order they were asked for. Qt's socket and port objects may be used only by the
// thread they belong to; keeping them on one thread of their own makes a device usable from
// any thread, and safe to destroy from any thread.
class LinkThread {
public:
    LinkThread();
    // Runs the jobs still queued, then ends the thread.
    ~LinkThread();
    LinkThread(const LinkThread&) = delete;
    LinkThread& operator=(const LinkThread&) = delete;

    // Queues a job and returns at once.
    void post(std::function<void()> job);
    // Queues a job and waits for it; a failure it throws is thrown here. On the link thread
    // itself (from a posted job) the job runs at once.
    void run(const std::function<void()>& job);
    bool isCurrent() const;

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_ending = false;
    std::unique_ptr<QThread> m_thread;
};

} // namespace quorbane
