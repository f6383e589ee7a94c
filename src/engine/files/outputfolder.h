// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens a page's folder below an output folder, creating the folders missing between them.

#include <sys/types.h>

#include <QString>

#include <memory>

#include "engine/base/uniquefd.h"

namespace pv {

// The folder a run's pages go below. Opened once, at the run's start, so that the folder
// swapped for a link meanwhile is not followed: every page and subfolder is found from the handle.
struct OutputRoot {
    OutputRoot() = default;
    OutputRoot(const QString& folderPath) : path(folderPath) {}  // NOLINT: opened when used
    QString path;
    std::shared_ptr<const UniqueFd> folder;  // when null, the path is opened when used

    bool isEmpty() const { return path.isEmpty(); }
};

// The root opened now (following a link in its path: it is the user's choice). On failure the
// handle is null and errno tells why.
OutputRoot openOutputRoot(const QString& path);

struct OutputFolder {
    UniqueFd fd;    // the page's folder (O_PATH), valid on success
    int error = 0;  // errno of the failing step
    QString cause;  // a few words for the user on failure

    bool ok() const { return fd.valid(); }
};

// root is an existing folder and folder lies below it (or is it). The folders between them are
// opened, or created with mode (the umask is taken off), one at a time, each inside the one
// opened before: a symbolic link in the way is refused, never followed. A folder that another
// thread or process creates at the same moment is simply used.
OutputFolder openOutputFolder(const OutputRoot& root, const QString& folder, mode_t mode);

}  // namespace pv
