// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens a page's folder below an output folder, creating the folders missing between them.

#include <sys/types.h>

#include <QString>

#include "engine/uniquefd.h"

namespace pv {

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
OutputFolder openOutputFolder(const QString& root, const QString& folder, mode_t mode);

}  // namespace pv
