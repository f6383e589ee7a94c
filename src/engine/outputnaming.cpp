#include "engine/outputnaming.h"

namespace pv {

QString outputFileName(const QString& inputPath, PathStyle style, const QString& extension) {
    const QString name = GetFileNamePart(inputPath, style);
    // Up to the last dot: "a.b.png" keeps "a.b", ".gif" keeps nothing, "scan" keeps itself.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot < 0 ? name : name.left(dot);
    return base + QStringLiteral("-grayscale.") + extension;
}

QString outputPath(const QString& rowText, OutputOption option, const QString& folderText,
                   PathStyle style, const QString& extension) {
    const QString folder =
        option == OutputOption::ToFolder ? folderText : GetFolderPart(rowText, style);
    const QString name = outputFileName(rowText, style, extension);
    // A bare file name has no folder; joining it with a separator would move the result to the
    // root (POSIX) or turn it into a UNC server name (Windows). It stays beside the input instead.
    if (folder.isEmpty()) return name;
    // Joining always adds a separator; collapsing undoes the pair a trailing one makes.
    return CollapseBackslashes(folder + pathSeparator(style) + name, style);
}

}  // namespace pv
