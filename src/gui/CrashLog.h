#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

namespace lucivolt {

// The crash log: "Varnel Lucivolt.log" in the system's temporary folder, appended to and never
// truncated, one record per unhandled failure.
QString crashLogPath();

// "[24-03-05 14:07:09] - v3.0.0.0\n"
QString crashHeaderLine(const QDateTime& localTime);

// The lines that describe a failure: where it happened (outermost first), then a last line
// with its kind and message. Every line ends with "\n".
QStringList describeFailure(const std::exception_ptr& failure, const QStringList& where);

// The kind and message of a failure, as one line without line break.
QString failureSummary(const std::exception_ptr& failure);

// Appends `lines` to the log; false when the file cannot be written.
bool appendCrashRecord(const QString& logPath, const QStringList& lines);

// Shows the crash dialog (software name, the record's lines, the log path). Tests replace it
// so that no modal loop runs; by default it shows the application's error dialog modally.
using CrashDialogFunction =
    std::function<void(const QString& software, const QStringList& lines, const QString& path)>;
void setCrashDialogFunction(CrashDialogFunction show);

// The unhandled-failure handler: prints the failure to the standard error stream, appends a
// record (header line, then the description) to the crash log and shows the crash dialog.
// `where` names the chain of calls that led to the failure, outermost first.
void reportUnhandledFailure(const std::exception_ptr& failure, const QStringList& where);

// Installs the process-wide handlers (std::set_terminate and fatal signals) that write a
// record before the process ends. Call first thing in main().
void installCrashHandlers();

} // namespace lucivolt
