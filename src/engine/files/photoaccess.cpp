// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/files/photoaccess.h"
#include "platform/names.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

namespace pv {
namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

mode_t narrowed(mode_t bits, const PhotoAccess& photo) {
    if (photo.groupShut) bits &= ~mode_t{0070};
    if (photo.othersShut) bits &= ~mode_t{0007};
    return bits;
}

}  // namespace

std::optional<PhotoAccess> photoAccess(const QString& path) {
    const std::optional<QByteArray> local = nativePath(path);
    struct stat st;
    if (path.isEmpty() || !local || ::stat(local->constData(), &st) != 0) return std::nullopt;
    PhotoAccess access{st.st_dev, st.st_ino, st.st_mode, st.st_uid, st.st_gid};

    // The real path: the folders a link leads through are the ones that guard the photo.
    const std::unique_ptr<char, FreeDeleter> real(::realpath(local->constData(), nullptr));
    if (!real) {  // the photo is there but its folders cannot be told: keep it private
        access.groupShut = access.othersShut = true;
        return access;
    }
    std::string folder(real.get());
    while (folder.size() > 1) {
        const std::size_t slash = folder.rfind('/');
        folder.resize(slash == 0 ? 1 : slash);
        struct stat fs;
        if (::stat(folder.c_str(), &fs) != 0) {
            access.groupShut = access.othersShut = true;
            break;
        }
        access.groupShut = access.groupShut || (fs.st_mode & S_IXGRP) == 0;
        access.othersShut = access.othersShut || (fs.st_mode & S_IXOTH) == 0;
    }
    return access;
}

mode_t pageModeFor(const PhotoAccess& photo) {
    return narrowed(0600 | (photo.mode & 0066), photo);
}

mode_t folderModeFor(const PhotoAccess& photo) { return narrowed(0777, photo); }

}  // namespace pv
