#pragma once

#include <QString>

namespace lucivolt {

// The program's own version: four dot-separated whole numbers. Shown in the window title and in
// every crash-log record, and compared with the latest published version by the update check.
inline constexpr char kVersion[] = "3.0.0.0";

inline QString versionText() {
    return QString::fromLatin1(kVersion);
}

} // namespace lucivolt
