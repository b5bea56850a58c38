#pragma once

#include "SimProcess.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <mutex>

// Collects every Qt warning raised during a test: blocking socket use on the wrong thread shows
// up as "QSocketNotifier ..." or "QObject::moveToThread ..." warnings.
class QtWarningCapture {
public:
    QtWarningCapture() { m_previous = qInstallMessageHandler(&QtWarningCapture::handler); }
    ~QtWarningCapture() { qInstallMessageHandler(m_previous); }
    QtWarningCapture(const QtWarningCapture&) = delete;
    QtWarningCapture& operator=(const QtWarningCapture&) = delete;

    static QStringList warnings() {
        std::lock_guard lock(mutex());
        return list();
    }
    static void clear() {
        std::lock_guard lock(mutex());
        list().clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        std::lock_guard lock(mutex());
        list().append(text);
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static QStringList& list() {
        static QStringList l;
        return l;
    }
    QtMessageHandler m_previous = nullptr;
};

// The log as text, for failure messages.
inline std::string logText(const QList<simtest::LogEntry>& log) {
    std::string out;
    for (const auto& e : log)
        out += std::to_string(e.time) + " " + e.transport.toStdString() + " " +
               e.command.toStdString() + "\n";
    return out;
}

// Sanitized builds run several times slower: time limits that guard against waiting too long
// are scaled by this factor there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kSanitizerScale = 5.0;
#else
constexpr double kSanitizerScale = 1.0;
#endif

// Gaps in seconds between consecutive entries of a simulator's log.
inline QList<double> logGaps(const QList<simtest::LogEntry>& log) {
    QList<double> gaps;
    for (qsizetype i = 1; i < log.size(); ++i)
        gaps.append(log[i].time - log[i - 1].time);
    return gaps;
}

// Checks the gaps between consecutive log entries against a floor set by the protocol: on
// average at least the floor (less a little rounding), each one no more than `slack` above
// it. Single gaps may fall short by the jitter with which the simulator stamps receipts on a
// loaded machine, but not the average.
inline void expectGapsAtFloor(const QList<simtest::LogEntry>& log, double floor, double slack) {
    const QList<double> gaps = logGaps(log);
    ASSERT_FALSE(gaps.isEmpty());
    const double mean = (log.last().time - log.first().time) / double(gaps.size());
    EXPECT_GE(mean, floor - 0.0005) << logText(log);
    for (double gap : gaps) {
        EXPECT_GE(gap, floor - 0.02) << logText(log);
        EXPECT_LT(gap, floor + slack * kSanitizerScale) << logText(log);
    }
}
