#pragma once

#include "core/Errors.h"

namespace lucivolt {

// An operating-system failure while writing, reading or removing a file. The reason lets
// callers tell a refused permission from a missing file or a full disk.
class FileFailure : public Failure {
public:
    enum class Reason { NotFound, Permission, NoSpace, Other };

    FileFailure(Reason reason, const QString& message) : Failure(message), m_reason(reason) {}
    Reason reason() const { return m_reason; }
    const char* kind() const noexcept override { return "FileFailure"; }

private:
    Reason m_reason;
};

} // namespace lucivolt
