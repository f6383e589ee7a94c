// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/files/outputfolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>

#include "engine/files/atomicfile.h"
#include "platform/names.h"

namespace pv {
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

OutputFolder failed(int error, const QString& cause) { return {UniqueFd(), error, cause}; }

// Why a name inside parent could not be opened as a folder.
OutputFolder refusal(int parent, const QByteArray& name, int error) {
    struct stat st;
    if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return failed(ELOOP, QStringLiteral("a link is in the way"));
        if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR, QStringLiteral("a file is in the way"));
    }
    return failed(error, writeErrorCause(error));
}

// The names leading from root down to folder; false when folder is not below root.
bool namesBelow(const QString& root, const QString& folder, QStringList& names) {
    const QString top = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString bottom = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (bottom == top) return true;
    const QString prefix = top.endsWith(QLatin1Char('/')) ? top : top + QLatin1Char('/');
    if (!bottom.startsWith(prefix)) return false;
    names = bottom.mid(prefix.size()).split(QLatin1Char('/'));
    for (const QString& name : names)
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return false;
    return true;
}

}  // namespace

OutputRoot openOutputRoot(const QString& path) {
    OutputRoot root(path);
    const std::optional<QByteArray> native = nativePath(path);
    if (path.isEmpty() || !native) {
        errno = EINVAL;
        return root;
    }
    UniqueFd fd(::open(native->constData(), kFolderFlags));
    if (fd.valid()) root.folder = std::make_shared<const UniqueFd>(std::move(fd));
    return root;
}

OutputFolder openOutputFolder(const OutputRoot& root, const QString& folder, mode_t mode) {
    if (holdsNul(root.path) || holdsNul(folder))
        return failed(EINVAL, QStringLiteral("the name holds a NUL character"));
    QStringList names;
    if (!namesBelow(root.path, folder, names))
        return failed(EINVAL, QStringLiteral("the page's folder is not inside the output folder"));

    // The root is the user's choice and may itself be reached through a link; opened once for
    // a run, it is not looked up again.
    UniqueFd current(root.folder ? ::fcntl(root.folder->get(), F_DUPFD_CLOEXEC, 0)
                                 : ::open(QFile::encodeName(root.path).constData(), kFolderFlags));
    if (!current.valid()) return failed(errno, writeErrorCause(errno));

    for (const QString& name : names) {
        const QByteArray local = QFile::encodeName(name);
        UniqueFd next(::openat(current.get(), local.constData(), kFolderFlags | O_NOFOLLOW));
        if (!next.valid() && errno == ENOENT) {
            // EEXIST: another worker made it just now, or something else stands there, which
            // the second open tells apart.
            if (::mkdirat(current.get(), local.constData(), mode) != 0 && errno != EEXIST)
                return refusal(current.get(), local, errno);
            next.reset(::openat(current.get(), local.constData(), kFolderFlags | O_NOFOLLOW));
        }
        if (!next.valid()) return refusal(current.get(), local, errno);
        current = std::move(next);
    }
    return {std::move(current), 0, {}};
}

}  // namespace pv
