// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who may see a photo, so that nothing made from it is seen by more people.
//
// The rule: a new page gets the photo's read and write bits for its group and for everyone else
// (the owner always reads and writes the page, so it can be replaced next time), and a new
// folder gets all its bits; in both, the bits of the group are taken off when any folder on the
// photo's real path, from its own up to the root, denies the group search (no 0010), and those
// of everyone else when any denies them search (no 0001): nobody could reach the photo, so they
// get no page either. The umask is taken off afterwards, as for any file.

#include <sys/types.h>

#include <QString>

#include <optional>

namespace pv {

struct PhotoAccess {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;          // the photo's own st_mode
    uid_t owner = 0;          // whose photo it is: the page takes the same group, and as root
    gid_t group = 0;          // the same owner

    bool groupShut = false;   // a folder above it denies its group search
    bool othersShut = false;  // a folder above it denies everyone else search
};

// Reads the photo's mode and its folders' (following links). nullopt when it cannot be stat'ed.
std::optional<PhotoAccess> photoAccess(const QString& path);

// Permission bits, before the umask, of a new page and of a new folder made for that photo.
mode_t pageModeFor(const PhotoAccess& photo);
mode_t folderModeFor(const PhotoAccess& photo);

}  // namespace pv
