#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lucivolt {

// A thread of its own that runs the tasks handed to it one after the other, in the order they
// came: the file writes of a run, so that the thread that hands them over (the user-interface
// thread) never waits for the disk. The tasks handed over are run before the writer goes.
class WriterThread {
public:
    WriterThread();
    ~WriterThread();
    WriterThread(const WriterThread&) = delete;
    WriterThread& operator=(const WriterThread&) = delete;

    void post(std::function<void()> task);
    // Waits until every task handed over has run.
    void waitIdle() const;

private:
    void loop();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread; // last: started once the members above exist
};

} // namespace lucivolt
