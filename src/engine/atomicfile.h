// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes a whole file or nothing: the bytes go to a temporary file created exclusively beside
// the target, flushed to the disk, then renamed over it. A failure leaves no partial file and an
// earlier file of that name whole.

#include <sys/types.h>

#include <QString>

#include <cstddef>

namespace pv {

enum class WriteResult {
    Ok,
    CannotWrite,  // folder missing, no permission, disk full, target not a regular file
    OutOfMemory,
};

struct WriteOptions {
    // Permission bits of a new file, before the umask. A file that is replaced keeps its own.
    mode_t newFileMode = 0666;
    // The target's folder, already open (O_PATH is enough): the target's name is then looked up
    // in it alone, so nothing the path's folders became meanwhile is followed. -1: the path's.
    int folder = -1;
    // A file that must never be replaced, by device and inode (the photo a page is made from).
    bool guard = false;
    dev_t guardDevice = 0;
    ino_t guardInode = 0;
};

struct WriteOutcome {
    WriteResult result = WriteResult::Ok;
    int error = 0;  // errno of the failing call (or the closest one for a refusal)
    QString cause;  // a few words for the user, "disk full"; empty when there is no better word

    bool ok() const { return result == WriteResult::Ok; }
    // Callers that only need the verdict use the outcome as one.
    operator WriteResult() const { return result; }  // NOLINT(google-explicit-constructor)
    friend bool operator==(const WriteOutcome& o, WriteResult r) { return o.result == r; }
};

WriteOutcome writeFileAtomically(const QString& path, const void* data, std::size_t size,
                                 const WriteOptions& options = {});

// The words for a failed write's errno: "disk full", "read-only folder"; empty when none fits.
QString writeErrorCause(int error);

// The process's umask, read without changing it (another thread may be creating files).
mode_t currentUmask();

}  // namespace pv
