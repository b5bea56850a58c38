#pragma once

#include <QString>
#include <stdexcept>

namespace lucivolt {

// The failure kinds that travel between layers. Callers catch by kind; every kind carries the
// text that is shown to the user.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& message);
    QString message() const { return m_message; }
    // A short name of the kind, for diagnostics.
    virtual const char* kind() const noexcept { return "Failure"; }

private:
    QString m_message;
};

// The serial link failed: the port is missing, busy, gone or cannot be written.
class SerialFailure : public Failure {
public:
    using Failure::Failure;
    const char* kind() const noexcept override { return "SerialFailure"; }
};

// A network link failed (refused, reset, no reply in time), or a device holder is missing.
class ConnectionFailure : public Failure {
public:
    using Failure::Failure;
    const char* kind() const noexcept override { return "ConnectionFailure"; }
};

// An awaited reply did not come in time. The link it was awaited on is closed: a late reply
// must not be read as the answer to a later command.
class NoReplyFailure : public ConnectionFailure {
public:
    NoReplyFailure() : ConnectionFailure(QStringLiteral("No reply from instrument.")) {}
    const char* kind() const noexcept override { return "NoReplyFailure"; }
};

// A rejected setting, or a reply that is not the number it should be.
class ValueFailure : public Failure {
public:
    using Failure::Failure;
    const char* kind() const noexcept override { return "ValueFailure"; }
};

// The sensor lid of the test board is open.
class LidOpenFailure : public Failure {
public:
    LidOpenFailure() : Failure(QStringLiteral("Warning: sensor lid open.")) {}
    using Failure::Failure;
    const char* kind() const noexcept override { return "LidOpenFailure"; }
};

// Something looked up does not exist (a file, a profile, a port).
class NotFoundFailure : public Failure {
public:
    using Failure::Failure;
    const char* kind() const noexcept override { return "NotFoundFailure"; }
};

} // namespace lucivolt
