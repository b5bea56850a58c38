/*
 * Filters log records by level, writes them to standard error and passes the same line to an
 * optional sink. The named helpers all go through logRecord(), which checks the threshold before
 * it formats or locks anything. The level is an atomic that can be read without a lock, while one
 * mutex covers both the output and the sink.
 */
#include "quorbane/Log.h"

#include <QByteArray>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace quorbane {

namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> s;
    return s;
}

LogLevel levelFromEnvironment() {
    if (!qEnvironmentVariableIsSet("LOG"))
        return logLevelFromText(nullptr);
    const QString word = qEnvironmentVariable("LOG");
    return logLevelFromText(&word);
}

// LOG is read once, on the first use of the level; later changes to the variable have no effect,
// but setLogLevel() does.
std::atomic<int>& currentLevel() {
    static std::atomic<int> level{static_cast<int>(levelFromEnvironment())};
    return level;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Warning:
        return "WARNING";
    case LogLevel::Error:
        return "ERROR";
    }
    return "LOG";
}

} // namespace

const QMap<QString, LogLevel>& log_levels() {
    // "warning" is not a key, yet it gives the same level as "warn" through the fallback in
    // logLevelFromText().
    static const QMap<QString, LogLevel> levels{{QStringLiteral("debug"), LogLevel::Debug},
                                                {QStringLiteral("info"), LogLevel::Info},
                                                {QStringLiteral("warn"), LogLevel::Warning},
                                                {QStringLiteral("error"), LogLevel::Error}};
    return levels;
}

LogLevel logLevelFromText(const QString* word) {
    if (!word)
        return LogLevel::Warning;
    return log_levels().value(word->toLower(), LogLevel::Warning);
}

LogLevel logLevel() {
    return static_cast<LogLevel>(currentLevel().load());
}

void setLogLevel(LogLevel level) {
    currentLevel().store(static_cast<int>(level));
}

void logRecord(LogLevel level, const char* logger, const QString& message) {
    // setLogLevel() affects only this logger; other names keep the fixed warning threshold.
    const bool packageLog = qstrcmp(logger, "Quorbane") == 0;
    const LogLevel threshold = packageLog ? logLevel() : LogLevel::Warning;
    if (static_cast<int>(level) < static_cast<int>(threshold))
        return;
    // One arg() call with all three texts fills the places in a single pass, so a "%1" inside the
    // message stays as it is.
    const QString line = QStringLiteral("%1:%2:%3")
                             .arg(QLatin1String(levelName(level)), QLatin1String(logger), message);
    const QByteArray bytes = line.toUtf8() + '\n';
    // Held through the sink call too, which keeps records whole and in the same order in both
    // places. The mutex is not recursive, so a sink must not write a record or call setLogSink().
    std::lock_guard lock(sinkMutex());
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    if (sink())
        sink()(line);
}

void logDebug(const QString& message) {
    logRecord(LogLevel::Debug, "Quorbane", message);
}
void logInfo(const QString& message) {
    logRecord(LogLevel::Info, "Quorbane", message);
}
void logWarning(const QString& message) {
    logRecord(LogLevel::Warning, "Quorbane", message);
}
void logError(const QString& message) {
    logRecord(LogLevel::Error, "Quorbane", message);
}

// Waits for a record in progress, so the previous sink is no longer running once this returns.
void setLogSink(std::function<void(const QString&)> s) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(s);
}

} // namespace quorbane
