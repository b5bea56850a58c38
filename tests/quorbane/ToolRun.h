/*
 * Blocks the caller until the client ends or 60 s pass; exitCode stays -1 if it crashed, timed out
 * or could not be started.
 */
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the q410 command-line client and collects its output.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;

    static ToolRun run(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(Q410_PATH), args);
        ToolRun r;
        if (!p.waitForFinished(60000)) {
            // Waits for the killed child to end before p is destroyed; its partial output is
            // dropped.
            p.kill();
            p.waitForFinished();
            r.err = QStringLiteral("q410 did not finish");
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
};
