/*
 * Supplies the update addresses as QUrl values; an environment override for the version file
 * counts only when it is not empty.
 */
#include "gui/Defaults.h"

#include <QtGlobal>

namespace lucivolt::Defaults {

QUrl remoteUpdateUrl() {
    const QString overridden = qEnvironmentVariable("LUCIVOLT_UPDATE_URL");
    return QUrl(overridden.isEmpty() ? QString::fromLatin1(REMOTE_UPDATE_URL) : overridden);
}

QUrl downloadPage() {
    return QUrl(QString::fromLatin1(DOWNLOAD_PAGE));
}

} // namespace lucivolt::Defaults
