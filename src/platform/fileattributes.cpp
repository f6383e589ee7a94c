// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileattributes.h"
#include "platform/names.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <QFile>

#include <sys/stat.h>
#endif

namespace pv {

std::optional<int> fileAttributes(const QString& path) {
#ifdef _WIN32
    if (path.isEmpty()) return std::nullopt;
    const DWORD value = ::GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.utf16()));
    if (value == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return static_cast<int>(value);
#else
    // A NUL inside the text would make the C calls ask about a shorter, different name.
    const std::optional<QByteArray> nativeName = nativePath(path);
    if (path.isEmpty() || !nativeName) return std::nullopt;
    const QByteArray& native = *nativeName;

    struct stat target {};
    if (::stat(native.constData(), &target) != 0) return std::nullopt;
    int value = 0;
    if (S_ISDIR(target.st_mode))
        value |= attr::Directory;
    else if (S_ISREG(target.st_mode))
        value |= attr::Archive;

    // Folder entries carry a trailing separator, and lstat would follow a link through it.
    QByteArray linkPath = native;
    while (linkPath.size() > 1 && linkPath.endsWith('/')) linkPath.chop(1);
    struct stat link {};
    if (::lstat(linkPath.constData(), &link) == 0 && S_ISLNK(link.st_mode))
        value |= attr::ReparsePoint;

    const QByteArray name = linkPath.mid(linkPath.lastIndexOf('/') + 1);
    if (name.startsWith('.') && name != "." && name != "..") value |= attr::Hidden;
    return value;
#endif
}

}  // namespace pv
