// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stateless path helpers over path strings. The string helpers take a path style so that the
// Windows behaviour (backslash, UNC pair) and the POSIX one (slash) are both testable anywhere.

#include <QString>

namespace pv {

enum class PathStyle {
    Windows,  // separator '\', a leading run of separators becomes exactly two (UNC)
    Posix,    // separator '/', a leading run of separators folds to one
#ifdef _WIN32
    Native = Windows,
#else
    Native = Posix,
#endif
};

QChar pathSeparator(PathStyle style = PathStyle::Native);

// Everything up to and including the last separator; empty when there is none.
QString GetFolderPart(const QString& path, PathStyle style = PathStyle::Native);
// Everything after the last separator; the whole path when there is none.
QString GetFileNamePart(const QString& path, PathStyle style = PathStyle::Native);
// Doubled separators made single in one left-to-right pass; a leading run made two (Windows)
// or one (POSIX).
QString CollapseBackslashes(const QString& path, PathStyle style = PathStyle::Native);

// File-system questions; they never throw.
bool FileExists(const QString& path);
bool IsDirectory(const QString& path);
// The path the loader opens. POSIX has no short form: the path itself, or empty when missing.
QString GetShortFilename(const QString& path);
// The desktop folder followed by one separator; where there is no desktop folder, the Pictures
// folder, else the home folder, so a first run never starts at a missing folder.
QString GetDesktopFolder();

}  // namespace pv
