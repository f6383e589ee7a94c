// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pathhelpers.h"
#include "platform/names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace pv {

namespace {

// Every non-overlapping pair of separators becomes one, left to right in a single pass, so a
// run of three becomes two: callers rely on exactly this, not on a full collapse.
QString collapsePairs(QStringView text, QChar sep) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == sep && i + 1 < text.size() && text[i + 1] == sep) ++i;
    }
    return out;
}

#ifndef _WIN32
// stat() that follows links. A NUL inside the text would make the C call ask about a shorter,
// different name, so such a path is answered as missing.
bool statPath(const QString& path, struct stat& st) {
    const std::optional<QByteArray> native = nativePath(path);
    return !path.isEmpty() && native && ::stat(native->constData(), &st) == 0;
}
#endif

}  // namespace

QChar pathSeparator(PathStyle style) {
    return style == PathStyle::Windows ? QChar(u'\\') : QChar(u'/');
}

QString GetFolderPart(const QString& path, PathStyle style) {
    const qsizetype last = path.lastIndexOf(pathSeparator(style));
    return last < 0 ? QString() : path.left(last + 1);
}

QString GetFileNamePart(const QString& path, PathStyle style) {
    return path.mid(path.lastIndexOf(pathSeparator(style)) + 1);
}

QString CollapseBackslashes(const QString& path, PathStyle style) {
    const QChar sep = pathSeparator(style);
    if (path.isEmpty() || path.front() != sep) return collapsePairs(path, sep);

    // A leading run is a UNC pair on Windows and the root on POSIX, however long it was typed.
    qsizetype rest = 1;
    while (rest < path.size() && path[rest] == sep) ++rest;
    const QString lead = style == PathStyle::Windows ? QString(2, sep) : QString(sep);
    return lead + collapsePairs(QStringView(path).mid(rest), sep);
}

// A folder counts as existing too: the answer is "the path's metadata can be read".
bool FileExists(const QString& path) {
#ifdef _WIN32
    return !path.isEmpty() && QFileInfo::exists(path);
#else
    struct stat st {};
    return statPath(path, st);
#endif
}

bool IsDirectory(const QString& path) {
#ifdef _WIN32
    return !path.isEmpty() && QFileInfo(path).isDir();
#else
    struct stat st {};
    return statPath(path, st) && S_ISDIR(st.st_mode);
#endif
}

// Names are Unicode end to end, so no platform needs the 8.3 form to open a file; the path is
// handed back as it is, and a missing path gives the empty string as the loader expects.
QString GetShortFilename(const QString& path) { return FileExists(path) ? path : QString(); }

QString GetDesktopFolder() {
    QString folder;
    for (const auto location :
         {QStandardPaths::DesktopLocation, QStandardPaths::PicturesLocation}) {
        const QString candidate = QStandardPaths::writableLocation(location);
        if (IsDirectory(candidate)) {
            folder = candidate;
            break;
        }
    }
    if (folder.isEmpty()) folder = QDir::homePath();
    // A service account's home may not exist (nobody's is /nonexistent); the root always does.
    if (!IsDirectory(folder)) folder = QDir::rootPath();

    folder = QDir::toNativeSeparators(QDir::cleanPath(folder));
    const QChar sep = pathSeparator();
    if (!folder.endsWith(sep)) folder += sep;
    return folder;
}

}  // namespace pv
