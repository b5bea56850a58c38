/*
 * Redirects the package log into a list while the object lives, at the chosen level, then takes
 * the sink out and restores the saved level.
 */
#pragma once

#include "quorbane/Log.h"

#include <QStringList>
#include <mutex>

// Collects the records of the package log for the length of a test.
class LogCapture {
public:
    explicit LogCapture(quorbane::LogLevel level = quorbane::LogLevel::Warning)
        : m_saved(quorbane::logLevel()) {
        quorbane::setLogLevel(level);
        quorbane::setLogSink([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    ~LogCapture() {
        // The sink holds this, so it goes before m_mutex and m_lines are destroyed.
        quorbane::setLogSink({});
        quorbane::setLogLevel(m_saved);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    quorbane::LogLevel m_saved;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};
