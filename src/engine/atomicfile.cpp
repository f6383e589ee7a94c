// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/atomicfile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "engine/uniquefd.h"

namespace pv {
namespace {

WriteOutcome failed(int error, const QString& cause) {
    return {error == ENOMEM ? WriteResult::OutOfMemory : WriteResult::CannotWrite, error, cause};
}

WriteOutcome failed(int error) { return failed(error, writeErrorCause(error)); }

// Random letters for the temporary name: another process must not be able to guess it.
std::string randomSuffix() {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[12];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        thread_local std::random_device device;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    }
    std::string s;
    for (unsigned char b : bytes) s += kAlphabet[b % (sizeof kAlphabet - 1)];
    return s;
}

// Creates ".<name>.<random>" in the folder exclusively, private until its mode is set.
int createTemporary(int folder, const std::string& name, std::string& tmpName) {
    // Keep the temporary name within NAME_MAX even when the target's name nearly fills it.
    const std::size_t room = NAME_MAX - 2 - 12;
    const std::string stem = name.size() > room ? name.substr(0, room) : name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmpName = "." + stem + "." + randomSuffix();
        int fd;
        do {
            fd = ::openat(folder, tmpName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {  // no progress and no error: treat like a full disk
            errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The page's owner made it read-only: it is kept, even from root, who could write it anyway.
bool isReadOnlyPage(int folder, const std::string& name, const struct stat& st, int& error) {
    error = EACCES;
    if ((st.st_mode & 0222) == 0) return true;
    if (::geteuid() == 0) return false;
    if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0) return false;
    error = errno;
    return true;
}

// A replaced page keeps its owner and group where we may give them. When its group cannot be
// kept, the new page's group is other people, so it loses the group's bits.
mode_t keepOwner(int fd, const struct stat& st, mode_t mode) {
    if (st.st_uid == ::geteuid() && st.st_gid == ::getegid()) return mode;
    if (::fchown(fd, st.st_uid, st.st_gid) == 0) return mode;
    if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) == 0) return mode;
    return mode & ~mode_t{0070};
}

// Makes the rename itself durable. A folder we may not read cannot be opened to flush it, and
// some file systems cannot flush folders; neither makes the written page any less whole.
int syncFolder(int folder) {
    const UniqueFd dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return 0;
    if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
    return 0;
}

}  // namespace

QString writeErrorCause(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return QStringLiteral("read-only folder");
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("disk full");
        case ENAMETOOLONG:
            return QStringLiteral("file name too long");
        case EISDIR:
        case ENOTDIR:
            return QStringLiteral("a folder is in the way");
        case ENOENT:
            return QStringLiteral("the folder does not exist");
        case EFBIG:
            return QStringLiteral("file too large");
        case EIO:
            return QStringLiteral("the disk reported an error");
        default:
            return {};
    }
}

mode_t currentUmask() {
    // umask(2) can only be read by setting it, which would race with files that other threads
    // create meanwhile; the kernel shows it in /proc. Without /proc it is read that way once.
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    static const mode_t once = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return once;
}

WriteOutcome writeFileAtomically(const QString& path, const void* data, std::size_t size,
                                 const WriteOptions& options) {
    // The system calls would stop at a NUL: "a.png\0.txt" would name a.png.
    if (path.contains(QChar(0)))
        return failed(EINVAL, QStringLiteral("the name holds a NUL character"));
    const QByteArray local = QFile::encodeName(path);
    const std::string target(local.constData(), static_cast<std::size_t>(local.size()));
    const std::size_t slash = target.rfind('/');
    const std::string folderPath = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return failed(EISDIR);

    UniqueFd ownFolder;
    int folder = options.folder;
    if (folder < 0) {
        ownFolder.reset(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!ownFolder.valid()) return failed(errno);
        folder = ownFolder.get();
    }

    // A folder, FIFO or device in the target's place stays as it is; it is never opened.
    struct stat st;
    const bool replacing = ::fstatat(folder, name.c_str(), &st, 0) == 0;
    mode_t mode = options.newFileMode & 0777 & ~currentUmask();
    if (replacing) {
        if (!S_ISREG(st.st_mode)) return failed(EISDIR);
        if (options.guard && st.st_dev == options.guardDevice && st.st_ino == options.guardInode)
            return failed(EEXIST, QStringLiteral("the page would replace its own photo"));
        int error = 0;
        if (isReadOnlyPage(folder, name, st, error))
            return failed(error, error == EACCES ? QStringLiteral("the page is read-only")
                                                 : writeErrorCause(error));
        mode = st.st_mode & 0777;
    } else if (errno != ENOENT) {
        return failed(errno);
    }

    std::string tmpName;
    UniqueFd fd(createTemporary(folder, name, tmpName));
    if (!fd.valid()) return failed(errno);

    bool ok = writeAll(fd.get(), data, size);
    if (ok && replacing) mode = keepOwner(fd.get(), st, mode);
    // Mode and data reach the disk before the name does: a crash leaves the earlier page.
    ok = ok && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd.release()) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::renameat(folder, tmpName.c_str(), folder, name.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(folder, tmpName.c_str(), 0);
        return failed(error);
    }
    // The page is in place but may not survive a crash: that is still not a success.
    if (const int syncError = syncFolder(folder)) return failed(syncError);
    return {};
}

}  // namespace pv
