#pragma once

#include <QString>

// The section names of the settings records of both tabs, for the code that maps keys to
// values: the settings table and the plan readers.
namespace lucivolt::sections {

inline const QString kSystem = QStringLiteral("SYSTEM");
inline const QString kIvl = QStringLiteral("IVL");
inline const QString kLifetime = QStringLiteral("LIFETIME");
inline const QString kDevice = QStringLiteral("DEVICE");
inline const QString kSave = QStringLiteral("SAVE");

} // namespace lucivolt::sections
