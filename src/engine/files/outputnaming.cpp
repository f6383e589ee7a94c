// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/files/outputnaming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "engine/formats/pagemark/pagemark.h"
#include "platform/names.h"

#include <sys/stat.h>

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

bool isPageFileName(const QString& name) {
    // \z, not $: "$" also matches before a final newline, and "x-grayscale.jpg\n" is a photo.
    static const QRegularExpression page(
        QStringLiteral("-grayscale(-[0-9]+)?\\.(jpg|png|svg|pdf)\\z"));
    return page.match(name).hasMatch();
}

bool isEarlierOutput(const QString& path) {
    switch (ownFileKind(path)) {
        case OwnFile::Book:
            return true;
        case OwnFile::Page:
            return isPageFileName(QFileInfo(path).fileName());
        case OwnFile::None:
            break;
    }
    return false;
}

bool isEarlierSvgPageOrBook(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".svg")))
        return isPageFileName(name) && ownFileKind(path) == OwnFile::Page;
    if (name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return ownFileKind(path) == OwnFile::Book;
    return false;
}

QString numberedPagePath(const QString& page, int number) {
    if (number <= 1) return page;
    const qsizetype dot = page.lastIndexOf(u'.');
    const qsizetype sep = page.lastIndexOf(pathSeparator());
    const qsizetype at = dot > sep ? dot : page.size();
    return page.left(at) + u'-' + QString::number(number) + page.mid(at);
}

QString companionPath(const QString& page, const QString& extension) {
    const qsizetype dot = page.lastIndexOf(u'.');
    const qsizetype sep = page.lastIndexOf(pathSeparator());
    return (dot > sep ? page.left(dot) : page) + u'.' + extension;
}

QString PageAssigner::fileKey(const QString& path) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    auto it = folderKeys_.constFind(folder);
    if (it == folderKeys_.cend()) {
        QString key = QDir::cleanPath(folder);
        struct stat st {};
        const std::optional<QByteArray> native = nativePath(folder);
        if (native && ::stat(native->constData(), &st) == 0)
            key = QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino);
        it = folderKeys_.insert(folder, key);
    }
    return *it + u'/' + info.fileName();
}

void PageAssigner::reservePhoto(const QString& photo) {
    const QString key = fileKey(photo);
    pageOwners_.insert(key, key);
}

bool PageAssigner::holds(const QString& path) { return pageOwners_.contains(fileKey(path)); }

bool isTakenByOthers(const QString& path) {
    struct stat st {};
    const std::optional<QByteArray> native = nativePath(path);
    if (!native || ::lstat(native->constData(), &st) != 0)
        return false;
    // A folder or device stays where it is and fails the page's save, as it always has.
    if (S_ISLNK(st.st_mode)) return true;
    return S_ISREG(st.st_mode) && ownFileKind(path) != OwnFile::Page;
}

QString PageAssigner::assign(const QString& photo, const QString& page) {
    const QString photoKey = fileKey(photo);
    for (int number = 1;; ++number) {
        const QString candidate = numberedPagePath(page, number);
        QStringList files{candidate};
        for (const QString& extension : companions_) files << companionPath(candidate, extension);
        QStringList newKeys;
        bool free = true;
        for (const QString& file : files) {
            const QString key = fileKey(file);
            const auto owner = pageOwners_.constFind(key);
            // Its own file is left to the engine, which refuses to write a page over its photo.
            if (key == photoKey) continue;
            if (owner != pageOwners_.cend()) {
                free = *owner == photoKey;
            } else if (isTakenByOthers(file)) {
                free = false;
            } else {
                newKeys << key;
            }
            if (!free) break;
        }
        if (!free) continue;
        for (const QString& key : newKeys) pageOwners_.insert(key, photoKey);
        return candidate;
    }
}

}  // namespace pv
