#pragma once

#include <QMap>
#include <QString>
#include <functional>

namespace quorbane {

// Levels of the package log, ordered by severity.
enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40 };

// The level words accepted in the environment variable LOG.
const QMap<QString, LogLevel>& log_levels();

// The level for a value of LOG: the lower-cased word looked up in log_levels(); an absent
// variable or an unknown word gives the warning level.
LogLevel logLevelFromText(const QString* word);

// The current level of the "Quorbane" log (read from LOG on first use).
LogLevel logLevel();
void setLogLevel(LogLevel level);

// Writes one record "LEVEL:logger:message" to the standard error stream when the level is
// enabled. The package log is "Quorbane"; the general log is "root" and always shows warnings
// and errors.
void logRecord(LogLevel level, const char* logger, const QString& message);

void logDebug(const QString& message);
void logInfo(const QString& message);
void logWarning(const QString& message);
void logError(const QString& message);

// Every written record (its full line, without the line end) also goes to this function when
// set; used by tests to observe the log. Pass an empty function to remove it.
void setLogSink(std::function<void(const QString& line)> sink);

} // namespace quorbane
