#pragma once

#include <QString>

namespace lucivolt {

// Registers the compiled resources (images, style sheet) of resources/varnel.qrc. Call once at
// start-up before the first widget is made; calling it again is harmless.
void registerResources();
// Unregisters them again (at exit; optional).
void unregisterResources();

// The application style sheet, read from ":/varnel-stylesheet" (registers the resources first).
// Empty when the resource cannot be read.
QString applicationStyleSheet();

} // namespace lucivolt
