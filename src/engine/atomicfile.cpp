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
#include <random>
#include <string>

namespace pv {
namespace {

WriteResult resultFor(int error) {
    return error == ENOMEM ? WriteResult::OutOfMemory : WriteResult::CannotWrite;
}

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

// Creates "<folder>/.<name>.<random>" exclusively. The mode 0666 lets the umask (and any
// default ACL) decide the final permissions, exactly as for a file created in place.
int createTemporary(const std::string& folder, const std::string& name, std::string& tmpPath) {
    // Keep the temporary name within NAME_MAX even when the target's name nearly fills it.
    const std::size_t room = NAME_MAX - 2 - 12;
    const std::string stem = name.size() > room ? name.substr(0, room) : name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmpPath = folder + "/." + stem + "." + randomSuffix();
        int fd;
        do {
            fd =
                ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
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

}  // namespace

WriteResult writeFileAtomically(const QString& path, const void* data, std::size_t size) {
    const QByteArray local = QFile::encodeName(path);
    const std::string target(local.constData(), static_cast<std::size_t>(local.size()));
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return WriteResult::CannotWrite;

    // A folder, FIFO or device in the target's place stays as it is; it is never opened.
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return WriteResult::CannotWrite;
    } else if (errno != ENOENT) {
        return resultFor(errno);
    }

    std::string tmpPath;
    const int fd = createTemporary(folder, name, tmpPath);
    if (fd < 0) return resultFor(errno);

    bool ok = writeAll(fd, data, size);
    int error = ok ? 0 : errno;
    // Linux releases the descriptor even when close() fails, so it is never retried.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(tmpPath.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(tmpPath.c_str());
        return resultFor(error);
    }
    return WriteResult::Ok;
}

}  // namespace pv
