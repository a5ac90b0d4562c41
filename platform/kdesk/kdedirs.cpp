// Directory lookups of the desktop layer that need only Qt's core.
#include "kdedirs.h"

#include <QStandardPaths>
#include <QStringList>

QString kde_htmldir() {
    const QString sub = QStringLiteral("doc/HTML");
    // Only a directory matches; a plain file of that name is passed over.
    const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, sub,
                                                 QStandardPaths::LocateDirectory);
    if (!found.isEmpty())
        return found;
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // This path need not exist: with "/usr/share" last, it is "/usr/share/doc/HTML" even when that
    // is missing.
    return (dirs.isEmpty() ? QStringLiteral("/usr/share") : dirs.last()) + QLatin1Char('/') + sub;
}
