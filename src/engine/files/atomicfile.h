// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes a whole file or nothing: the bytes go to an unnamed file in the target's folder
// (O_TMPFILE; where the file system has none, a hidden file created exclusively under a random
// name), flushed to the disk, and only then given a name and renamed over the target. A failure,
// a signal or a kill leaves no partial file and an earlier file of that name whole.

#include <sys/types.h>

#include <QString>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "engine/base/uniquefd.h"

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
    // Whose file this is made from (the photo's owner and group). The file takes that group
    // where the system allows, else it loses its group bits; run as root, also that owner. An
    // existing file is kept as the one to replace (its mode, limited to newFileMode) only when
    // it belongs to the same owner the new one would have; anyone else's is replaced as new.
    struct Owner {
        uid_t uid;
        gid_t gid;
    };
    std::optional<Owner> owner;
    // When set, asked about a regular file already at the target, opened read-only (without
    // following links): a non-empty answer keeps that file and fails the write with it as the
    // cause. Pages use it so that only a page is ever replaced, books so that only a book is.
    QString (*refuseToReplace)(int fd) = nullptr;
    // Written unnamed where the file system can; false takes the hidden-name way at once, as a
    // file system without unnamed files does (tests run that way with it).
    bool unnamed = true;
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

// A file written in pieces and put in place whole at commit(); dropped without a trace when
// destroyed uncommitted. The target's folder is opened once, at open(), and everything after
// happens relative to it. What stands at the target is looked at without following links, at
// open() and again just before the rename: a link, a folder, a device, the guarded photo, a
// read-only file or one refuseToReplace refuses is never replaced.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    WriteOutcome open(const QString& path, const WriteOptions& options = {});
    // False when the bytes could not be written; commit() then says why.
    bool write(const void* data, std::size_t size);
    // Who may read it and whose it is, when that is known only once the bytes are written.
    void setAccess(mode_t newFileMode, const std::optional<WriteOptions::Owner>& owner);
    WriteOutcome commit();
    // Drops what was written; the target stays as it was.
    void discard();

private:
    struct Existing;
    WriteOutcome inspect(Existing& existing) const;

    WriteOptions options_;
    UniqueFd ownFolder_;
    int folder_ = -1;
    std::string name_;
    UniqueFd fd_;
    std::string tmpName_;  // the hidden name while it has one; empty for an unnamed file
    int writeError_ = 0;
};

WriteOutcome writeFileAtomically(const QString& path, const void* data, std::size_t size,
                                 const WriteOptions& options = {});

// The words for a failed write's errno: "disk full", "read-only folder"; empty when none fits.
QString writeErrorCause(int error);

// Ends the process at once with `status`, for an ending that cannot wait for the work under way
// (a worker stuck in a long step): no file of ours is left under a hidden name, and none is half
// renamed, since each file is written unnamed or hidden until whole. Never returns.
[[noreturn]] void endProcessNow(int status);

// Ends the process with `status` after `grace`, unless it ends by its own way before.
void endProcessUnlessEndedWithin(std::chrono::milliseconds grace, int status);

// The process's umask, read without changing it (another thread may be creating files).
mode_t currentUmask();

}  // namespace pv
