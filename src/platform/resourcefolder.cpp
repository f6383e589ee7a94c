// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/resourcefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pv {

QString resourceFolderFor(const QString& binaryFolder) {
    // The build lays resources/ beside the binaries; the sample folder or the cursor tells
    // that it did (a build may have its samples removed).
    const QDir here(binaryFolder);
    if (QFileInfo(here.filePath(QStringLiteral("Samples"))).isDir() ||
        QFileInfo(here.filePath(QStringLiteral("HAND-M.CUR"))).isFile())
        return QDir::cleanPath(binaryFolder);
    // Relative to the binary (from the install's own layout), never an absolute prefix, so the
    // installed tree can be moved as a whole.
    return QDir::cleanPath(here.filePath(QStringLiteral(PENCILVANE_RESOURCES_FROM_BINARY)));
}

QString resourceFolder() { return resourceFolderFor(QCoreApplication::applicationDirPath()); }

}  // namespace pv
