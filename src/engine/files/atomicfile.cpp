// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/files/atomicfile.h"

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
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/uniquefd.h"
#include "platform/names.h"

namespace pv {
namespace {

// Names a file has on the disk before it is whole: the fallback's hidden file from its creation,
// an unnamed file between its link and its rename. Each is listed, under this lock, for as long
// as it exists, so that an ending that cannot wait for the workers removes them; that ending
// takes the lock for good.
std::mutex g_namingLock;
std::vector<std::pair<int, std::string>>& hiddenNames() {
    // Never destroyed: an ending may come while the process's statics are being torn down.
    static auto* const names = new std::vector<std::pair<int, std::string>>;
    return *names;
}

void forgetHiddenName(int folder, const std::string& name) {
    auto& names = hiddenNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        if (it->first == folder && it->second == name) {
            names.erase(it);
            return;
        }
}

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

// ".<name>.<random>", within NAME_MAX even when the target's name nearly fills it.
std::string temporaryName(const std::string& name) {
    const std::size_t room = NAME_MAX - 2 - 12;
    return "." + (name.size() > room ? name.substr(0, room) : name) + "." + randomSuffix();
}

// Creates a temporary name in the folder exclusively, private until its mode is set.
int createTemporary(int folder, const std::string& name, std::string& tmpName) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmpName = temporaryName(name);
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

struct AtomicFile::Existing {
    bool present = false;
    struct stat st {};
};

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    if (!tmpName_.empty()) {
        const std::lock_guard lock(g_namingLock);
        ::unlinkat(folder_, tmpName_.c_str(), 0);
        forgetHiddenName(folder_, tmpName_);
    }
    tmpName_.clear();
    fd_.reset();
}

WriteOutcome AtomicFile::inspect(Existing& existing) const {
    existing = {};
    const char* name = name_.c_str();
    // A link is never followed, nor taken for the file to replace.
    if (::fstatat(folder_, name, &existing.st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? WriteOutcome{} : failed(errno);
    const struct stat& st = existing.st;
    if (S_ISLNK(st.st_mode)) return failed(ELOOP, QStringLiteral("a link is in the way"));
    // A folder, FIFO or device in the target's place stays as it is; it is never opened.
    if (!S_ISREG(st.st_mode)) return failed(EISDIR);
    if (options_.guard && st.st_dev == options_.guardDevice && st.st_ino == options_.guardInode)
        return failed(EEXIST, QStringLiteral("the page would replace its own photo"));
    int error = 0;
    if (isReadOnlyPage(folder_, name_, st, error))
        return failed(error, error == EACCES ? QStringLiteral("the page is read-only")
                                             : writeErrorCause(error));
    if (options_.refuseToReplace) {
        const UniqueFd file(::openat(folder_, name,
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened;
        if (!file.valid() || ::fstat(file.get(), &opened) != 0 || opened.st_dev != st.st_dev ||
            opened.st_ino != st.st_ino)
            return failed(EACCES, QStringLiteral("the file in the way cannot be read"));
        const QString refusal = options_.refuseToReplace(file.get());
        if (!refusal.isEmpty()) return failed(EEXIST, refusal);
    }
    existing.present = true;
    return {};
}

WriteOutcome AtomicFile::open(const QString& path, const WriteOptions& options) {
    discard();
    options_ = options;
    writeError_ = 0;
    ownFolder_.reset();
    // The system calls would stop at a NUL: "a.png\0.txt" would name a.png.
    const std::optional<QByteArray> native = nativePath(path);
    if (!native) return failed(EINVAL, QStringLiteral("the name holds a NUL character"));
    const QByteArray& local = *native;
    const std::string target(local.constData(), static_cast<std::size_t>(local.size()));
    const std::size_t slash = target.rfind('/');
    const std::string folderPath = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : target.substr(0, slash);
    name_ = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name_.empty() || name_ == "." || name_ == "..") return failed(EISDIR);

    folder_ = options.folder;
    if (folder_ < 0) {
        ownFolder_.reset(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!ownFolder_.valid()) return failed(errno);
        folder_ = ownFolder_.get();
    }
    Existing existing;
    if (const WriteOutcome refused = inspect(existing); !refused.ok()) return refused;

    // Unnamed until whole: nothing a signal or a kill leaves behind. Naming it needs /proc.
    static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
    if (canName && options.unnamed) {
        int fd;
        do {
            fd = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            fd_.reset(fd);
            return {};
        }
        // Only a file system without unnamed files falls back; any other failure is the folder's.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return failed(errno);
    }
    const std::lock_guard lock(g_namingLock);
    fd_.reset(createTemporary(folder_, name_, tmpName_));
    if (!fd_.valid()) {
        tmpName_.clear();
        return failed(errno);
    }
    hiddenNames().emplace_back(folder_, tmpName_);
    return {};
}

bool AtomicFile::write(const void* data, std::size_t size) {
    if (writeError_ != 0) return false;
    if (!fd_.valid()) {
        writeError_ = EBADF;
        return false;
    }
    if (writeAll(fd_.get(), data, size)) return true;
    writeError_ = errno;
    return false;
}

void AtomicFile::setAccess(mode_t newFileMode, const std::optional<WriteOptions::Owner>& owner) {
    options_.newFileMode = newFileMode;
    options_.owner = owner;
}

WriteOutcome AtomicFile::commit() {
    if (!fd_.valid()) return failed(EBADF);
    auto fail = [this](const WriteOutcome& outcome) {
        discard();
        return outcome;
    };
    if (writeError_ != 0) return fail(failed(writeError_));

    // Looked at again just before the name changes hands: whatever came meanwhile counts.
    Existing existing;
    if (const WriteOutcome refused = inspect(existing); !refused.ok()) return fail(refused);

    const uid_t me = ::geteuid();
    const std::optional<WriteOptions::Owner>& owner = options_.owner;
    const uid_t expectedOwner = owner && me == 0 ? owner->uid : me;
    const mode_t allowed = options_.newFileMode & 0777;
    // An earlier file of ours keeps any bits its owner took away, never more than allowed now.
    const bool keep = existing.present && existing.st.st_uid == expectedOwner;
    mode_t mode = keep ? existing.st.st_mode & allowed : allowed & ~currentUmask();

    struct stat made;
    if (::fstat(fd_.get(), &made) != 0) return fail(failed(errno));
    uid_t uid = made.st_uid;
    gid_t gid = made.st_gid;
    if (owner) {
        gid = owner->gid;
        if (me == 0) uid = owner->uid;
    } else if (keep) {
        gid = existing.st.st_gid;
    }
    // A group we cannot give it would be someone else's: its bits go.
    if ((uid != made.st_uid || gid != made.st_gid) && ::fchown(fd_.get(), uid, gid) != 0 &&
        (gid == made.st_gid || ::fchown(fd_.get(), static_cast<uid_t>(-1), gid) != 0))
        mode &= ~mode_t{0070};

    // Mode and data reach the disk before the name does: a crash leaves the earlier file.
    if (::fchmod(fd_.get(), mode) != 0 || ::fsync(fd_.get()) != 0) return fail(failed(errno));
    if (tmpName_.empty()) {
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
        int error = EEXIST;
        {
            const std::lock_guard lock(g_namingLock);
            for (int attempt = 0; attempt < 100; ++attempt) {
                const std::string tmpName = temporaryName(name_);
                if (::linkat(AT_FDCWD, proc.c_str(), folder_, tmpName.c_str(),
                             AT_SYMLINK_FOLLOW) == 0) {
                    tmpName_ = tmpName;
                    hiddenNames().emplace_back(folder_, tmpName_);
                    break;
                }
                if (errno != EEXIST) {
                    error = errno;
                    break;
                }
            }
        }
        if (tmpName_.empty()) return fail(failed(error));
    }
    if (::close(fd_.release()) != 0) return fail(failed(errno));
    {
        const std::lock_guard lock(g_namingLock);
        if (::renameat(folder_, tmpName_.c_str(), folder_, name_.c_str()) != 0) {
            const int error = errno;
            ::unlinkat(folder_, tmpName_.c_str(), 0);
            forgetHiddenName(folder_, tmpName_);
            tmpName_.clear();
            return fail(failed(error));
        }
        forgetHiddenName(folder_, tmpName_);
    }
    tmpName_.clear();
    // The file is in place but may not survive a crash: that is still not a success.
    if (const int syncError = syncFolder(folder_)) return failed(syncError);
    return {};
}

void endProcessNow(int status) {
    g_namingLock.lock();  // never given back: no name changes hands from here on
    for (const auto& [folder, name] : hiddenNames()) ::unlinkat(folder, name.c_str(), 0);
    ::_exit(status);
}

void endProcessUnlessEndedWithin(std::chrono::milliseconds grace, int status) {
    std::thread([grace, status] {
        std::this_thread::sleep_for(grace);
        endProcessNow(status);
    }).detach();
}

WriteOutcome writeFileAtomically(const QString& path, const void* data, std::size_t size,
                                 const WriteOptions& options) {
    AtomicFile file;
    if (const WriteOutcome opened = file.open(path, options); !opened.ok()) return opened;
    file.write(data, size);
    return file.commit();
}

}  // namespace pv
