/*
 * Turns failures that nothing else handled into records in a log file in the temporary folder. An
 * exception caught at the top of the program is described, printed, logged and then shown in a
 * dialog, and the program goes on. When std::terminate is called, a record is written without a
 * dialog and the process aborts. Both paths share the same header line and one-line summary; fatal
 * signals are left to the platform handlers installed here with the same log path.
 */
#include "gui/CrashLog.h"

#include "core/Errors.h"
#include "gui/CrashSignals.h"
#include "gui/Defaults.h"
#include "gui/Version.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <typeinfo>
#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace lucivolt {

namespace {

QString typeName(const std::type_info& type) {
#if defined(__GNUG__)
    int status = 0;
    // GCC and Clang give mangled names, such as "St13runtime_error" for std::runtime_error. The
    // result is allocated with malloc, so it is copied and then released with free.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        QString name = QString::fromLatin1(demangled);
        std::free(demangled);
        return name;
    }
#endif
    return QString::fromLatin1(type.name());
}

CrashDialogFunction& dialogFunction() {
    // Empty until setCrashDialogFunction is called; reportUnhandledFailure then shows no dialog.
    static CrashDialogFunction show;
    return show;
}

std::mutex& reportMutex() {
    static std::mutex m;
    return m;
}

} // namespace

QString crashLogPath() {
    return QDir(QDir::tempPath()).filePath(QStringLiteral("Varnel Lucivolt.log"));
}

QString crashHeaderLine(const QDateTime& localTime) {
    return QStringLiteral("[%1] - v%2\n")
        .arg(localTime.toString(QStringLiteral("yy-MM-dd HH:mm:ss")), versionText());
}

QString failureSummary(const std::exception_ptr& failure) {
    if (!failure)
        return QStringLiteral("unknown failure");
    try {
        // An exception_ptr does not reveal its type, so the failure is thrown again and sorted by
        // the handlers, which are tried in order.
        std::rethrow_exception(failure);
    } catch (const Failure& f) {
        return QStringLiteral("lucivolt::%1: %2").arg(QLatin1String(f.kind()), f.message());
    } catch (const std::exception& e) {
        // Caught by reference, so typeid gives the thrown type: std::runtime_error("x") becomes
        // "std::runtime_error: x".
        return QStringLiteral("%1: %2").arg(typeName(typeid(e)), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return QStringLiteral("unknown failure (not derived from std::exception)");
    }
}

QStringList describeFailure(const std::exception_ptr& failure, const QStringList& where) {
    QStringList lines;
    lines.append(QStringLiteral("Unhandled failure, chain of calls (innermost last):\n"));
    for (const QString& step : where)
        lines.append(QStringLiteral("  in ") + step + QLatin1Char('\n'));
    lines.append(failureSummary(failure) + QLatin1Char('\n'));
    return lines;
}

bool appendCrashRecord(const QString& logPath, const QStringList& lines) {
    QFile file(logPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = lines.join(QString()).toLocal8Bit();
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    return ok;
}

void setCrashDialogFunction(CrashDialogFunction show) {
    dialogFunction() = std::move(show);
}

void reportUnhandledFailure(const std::exception_ptr& failure, const QStringList& where) {
    // One record at a time; a failure while the dialog of another is open still gets its own.
    QStringList lines;
    QString path;
    {
        // The lock ends before the dialog opens. A modal dialog runs an event loop, and a second
        // failure there on the same thread would otherwise lock a mutex it already holds.
        std::lock_guard<std::mutex> lock(reportMutex());
        const QStringList description = describeFailure(failure, where);
        std::fputs(description.join(QString()).toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        path = crashLogPath();
        lines = description;
        lines.prepend(crashHeaderLine(QDateTime::currentDateTime()));
        if (!appendCrashRecord(path, lines))
            std::fprintf(stderr, "Could not write the crash log %s\n", qPrintable(path));
    }
    if (dialogFunction())
        dialogFunction()(QString::fromLatin1(Defaults::kSoftwareName), lines, path);
}

namespace {

char g_logPath[4096];

[[noreturn]] void onTerminate() {
    // The failure in flight, if any, is described like any other unhandled failure; the
    // dialog is not shown because the process is about to end.
    const std::exception_ptr current = std::current_exception();
    const QString path = QString::fromLocal8Bit(g_logPath);
    const QString header = crashHeaderLine(QDateTime::currentDateTime());
    const QString intro = QStringLiteral("std::terminate, chain of calls (innermost first):\n");
    const QString summary = failureSummary(current) + QLatin1Char('\n');
    std::fputs((header + intro + summary).toLocal8Bit().constData(), stderr);
    // The record is written in three steps because appendBacktrace opens the log itself.
    // appendCrashRecord closes the file each time, so the header comes before the frames and the
    // summary after them.
    appendCrashRecord(path, {header, intro});
    platform::appendBacktrace(g_logPath);
    appendCrashRecord(path, {summary});
    // Must come before abort(), which raises SIGABRT: the signal handler would otherwise add a
    // second record.
    platform::recordWritten();
    std::abort();
}

} // namespace

void installCrashHandlers() {
    // The path is worked out now and kept in a static buffer, since a signal handler cannot build
    // a QString. Paths longer than 4095 bytes are cut to leave room for the terminator. The buffer
    // must be filled before the handlers are set.
    const QByteArray path = crashLogPath().toLocal8Bit();
    const auto n =
        std::min<std::size_t>(static_cast<std::size_t>(path.size()), sizeof(g_logPath) - 1);
    std::copy_n(path.constData(), n, g_logPath);
    g_logPath[n] = '\0';
    std::set_terminate(onTerminate);
    platform::installFatalSignalHandlers(g_logPath, kVersion);
}

} // namespace lucivolt
