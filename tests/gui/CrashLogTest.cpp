/*
 * Checks the crash log from outside, by running a helper program that fails on purpose in a
 * separate process, since some of those failures kill the process. Each run gets a fresh temporary
 * folder, and the child's exit status, standard output and log file come back together for the
 * tests to compare. The header-line format and the log path's ending are checked directly in this
 * process.
 */
#include "gui/CrashLog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lucivolt;

namespace {

// Matches any time stamp, because the child stamps records with its own clock. It carries no
// anchors, so each use adds the line start and the newline.
const QString kHeader = QStringLiteral(R"(\[\d\d-\d\d-\d\d \d\d:\d\d:\d\d\] - v3\.0\.0\.0)");

struct ChildRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::NormalExit;
    QString out;
    QString log;
};

// Runs the crash child with its temporary folder pointed at `tmp`.
ChildRun runChild(const QString& mode, const QString& tmp) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt takes its temporary folder from TMPDIR on Unix, so the child's log lands in the folder
    // read back below.
    env.insert(QStringLiteral("TMPDIR"), tmp);
    // The offscreen platform lets the child's GUI application start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LUCIVOLT_CRASH_CHILD), {mode});
    p.waitForFinished(30000);
    ChildRun r;
    r.exitCode = p.exitCode();
    r.status = p.exitStatus();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    QFile log(QDir(tmp).filePath(QStringLiteral("Varnel Lucivolt.log")));
    // A log that cannot be opened leaves the text empty, so the callers' content checks fail and
    // not this helper.
    if (log.open(QIODevice::ReadOnly))
        r.log = QString::fromLocal8Bit(log.readAll());
    return r;
}

TEST(CrashLog, HeaderLineAndPath) {
    EXPECT_EQ(crashHeaderLine(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
              "[24-03-05 14:07:09] - v3.0.0.0\n");
    EXPECT_TRUE(crashLogPath().endsWith(QStringLiteral("/Varnel Lucivolt.log")));
}

TEST(CrashLog, TwoFailuresInEventHandlersGiveTwoRecordsAndTheProgramRunsOn) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // A log from an earlier run stays and is appended to.
    {
        // The inner scope closes the file, which flushes it to disk before the child starts.
        QFile earlier(QDir(tmp.path()).filePath(QStringLiteral("Varnel Lucivolt.log")));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier record\n");
    }
    const ChildRun r = runChild(QStringLiteral("events"), tmp.path());
    EXPECT_EQ(r.status, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("still running after 2 failures")))
        << r.out.toStdString();

    EXPECT_TRUE(r.log.startsWith(QStringLiteral("earlier record\n")));
    int records = 0;
    // The multiline option lets ^ match after every newline; without it only the start of the log
    // could match, and that holds the earlier record.
    auto it = QRegularExpression(QStringLiteral("^") + kHeader + QStringLiteral("\n"),
                                 QRegularExpression::MultilineOption)
                  .globalMatch(r.log);
    while (it.hasNext()) {
        it.next();
        ++records;
    }
    EXPECT_EQ(records, 2) << r.log.toStdString();
    // Each record ends with the failure's kind and message; where it happened comes before.
    EXPECT_TRUE(r.log.contains(
        QStringLiteral("event handler of QObject \"thrower\" for event Timer\n"
                       "lucivolt::ConnectionFailure: Could not connect to 127.0.0.9\n")))
        << r.log.toStdString();
    EXPECT_TRUE(r.log.endsWith(QStringLiteral("std::out_of_range: index 7 past the end\n")));

    // The dialog showed each record, header included, with the program name and the log path.
    EXPECT_EQ(r.out.count(QStringLiteral("dialog|Varnel Lucivolt|") + tmp.path() +
                          QStringLiteral("/Varnel Lucivolt.log|[")),
              2);
}

TEST(CrashLog, TerminateAndFatalSignalWriteARecord) {
    for (const QString& mode : {QStringLiteral("terminate"), QStringLiteral("segv")}) {
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const ChildRun r = runChild(mode, tmp.path());
        // CrashExit means the child still died of its failure after writing the record, rather
        // than exiting with a code.
        EXPECT_EQ(r.status, QProcess::CrashExit) << mode.toStdString();
        // Without the multiline option ^ matches only at the very start, so in this new folder the
        // log must open with the header.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + kHeader + QStringLiteral("\n"))
                        .match(r.log)
                        .hasMatch())
            << r.log.toStdString();
        const QString last = mode == QStringLiteral("terminate")
                                 ? QStringLiteral("std::logic_error: escaped everything\n")
                                 : QStringLiteral("Signal 11: SIGSEGV (invalid memory access)\n");
        EXPECT_TRUE(r.log.endsWith(last)) << r.log.toStdString();
        // One record only: the abort after terminate adds none.
        EXPECT_EQ(r.log.count(QStringLiteral("] - v3.0.0.0\n")), 1);
    }
}

} // namespace
