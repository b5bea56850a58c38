#pragma once

// Runs the simulated instrument q410-sim as a child process for integration tests and reads
// its command log.

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

class QTemporaryDir;

namespace simtest {

// One received command: monotonic time stamp (seconds, steady clock), "tcp", "serial" or
// "udp", and the command text exactly as received.
struct LogEntry {
    double time;
    QString transport;
    QString command;
    // With --log-bursts: the number of the read that brought the command; commands that
    // arrived together share it. 0 without.
    qint64 burst = 0;
};

// A loopback address 127.x.y.z unique to this process (derived from its pid) and to n, so
// that tests running in parallel never share an address. n from 0 to 63.
QString loopbackAddress(int n = 1);

// The path of the q410-sim program.
QString simulatorPath();

class SimProcess {
public:
    // Starts q410-sim --address address --log <temp file> --no-udp plus extraArgs ("--udp" in
    // extraArgs enables the discovery responder instead). Waits up to 10 s for the ready line;
    // throws std::runtime_error on failure.
    explicit SimProcess(const QString& address, const QStringList& extraArgs = {});
    ~SimProcess(); // terminates and waits
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    QString address() const;
    QString ptyPath() const; // the pseudo-terminal's path; empty with --no-serial
    QString logPath() const; // the command log file
    // All commands received so far, in order. With --udp, "udp" entries may also come from
    // discovery broadcasts of other tests running at the same time.
    QList<LogEntry> log() const;
    QStringList commands() const; // just their texts
    void clearLog();              // forget what was logged so far
    bool isRunning() const;
    // Waits up to timeoutMs for n log entries (counted since the last clearLog); returns
    // whether they arrived. For commands that get no reply and so give nothing to wait on.
    bool waitForCommands(int n, int timeoutMs = 5000) const;
    // With --log-replies: waits up to timeoutMs for n replies (counted since the last clearLog)
    // to have been handed to their links; returns whether they were. For a late reply that
    // nobody reads.
    bool waitForReplies(int n, int timeoutMs = 10000) const;

private:
    void keep(const QStringList& args, std::promise<QString> ready);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_address;
    QString m_pty;
    qint64 m_logOffset = 0;
    std::atomic<bool> m_running{false};
    int m_stop[2] = {-1, -1}; // a pipe: written when this object goes
    std::thread m_keeper;
};

// Reverses the log's escapes (\\ \t \n \r \0 \xHH).
QString unescapeLogText(const QString& text);

} // namespace simtest
