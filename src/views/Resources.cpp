/*
 * Keeps the compiled resources registered at most once through a file-wide flag, so that repeated
 * register or unregister calls do nothing, and loads the application style sheet from them.
 */
#include "views/Resources.h"

#include <QFile>
#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initVarnelResources() {
    Q_INIT_RESOURCE(varnel);
}
static void cleanupVarnelResources() {
    Q_CLEANUP_RESOURCE(varnel);
}

namespace lucivolt {

namespace {
bool g_registered = false;
}

void registerResources() {
    if (g_registered)
        return;
    initVarnelResources();
    g_registered = true;
}

void unregisterResources() {
    if (!g_registered)
        return;
    cleanupVarnelResources();
    g_registered = false;
}

QString applicationStyleSheet() {
    // The ":/" path can be opened only after registration.
    registerResources();
    QFile file(QStringLiteral(":/varnel-stylesheet"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace lucivolt
