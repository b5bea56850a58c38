#pragma once

#include "quorbane/Connection.h"

#include <QStringList>
#include <functional>

// A transport that records what is written and answers from a script; for the pure-logic tests
// of command texts and reply handling (the transports themselves are tested against q410-sim).
class ScriptedConnection : public quorbane::Connection {
public:
    QStringList written;
    QList<bool> waits;                             // the wait flag of each read
    std::function<QString(const QString&)> answer; // reply to the last written command
    std::function<void()> duringRead;              // runs inside each read

    std::optional<QString> read(bool wait) override {
        waits.append(wait);
        if (duringRead)
            duringRead();
        return answer ? answer(written.isEmpty() ? QString() : written.last()) : QString();
    }
    using Connection::write;
    void write(const QByteArray& cmd) override { written.append(QString::fromUtf8(cmd)); }
    void close() override { closed = true; }
    QString toString() const override { return QStringLiteral("<Scripted />"); }
    void setLimits(const quorbane::LinkLimits&) override {}
    bool closed = false;
};
