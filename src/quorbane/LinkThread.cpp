#include "quorbane/LinkThread.h"

#include "quorbane/Log.h"

namespace quorbane {

LinkThread::LinkThread() : m_thread(QThread::create([this] { loop(); })) {
    m_thread->setObjectName(QStringLiteral("quorbane link"));
    m_thread->start();
}

LinkThread::~LinkThread() {
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_all();
    m_thread->wait();
    // The loop's last step released the mutex: taking it here orders everything the thread
    // did before what follows (QThread::wait itself is not visible to the thread sanitizer).
    std::lock_guard lock(m_mutex);
}

void LinkThread::post(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void LinkThread::run(const std::function<void()>& job) {
    if (isCurrent()) {
        job();
        return;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr failure;
    };
    auto done = std::make_shared<Done>();
    post([done, &job] {
        std::exception_ptr failure;
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(done->mutex);
        done->failure = failure;
        done->done = true;
        done->cv.notify_all();
    });
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
    if (done->failure)
        std::rethrow_exception(done->failure);
}

bool LinkThread::isCurrent() const {
    return QThread::currentThread() == m_thread.get();
}

void LinkThread::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_ending || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job();
        } catch (const std::exception& e) {
            // Posted jobs handle their own failures; this only keeps the thread alive.
            logError(QStringLiteral("Link job failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

} // namespace quorbane
