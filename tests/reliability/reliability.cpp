// SPDX-License-Identifier: GPL-3.0-or-later
#include "reliability.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QImage>
#include <QImageReader>
#include <QThreadPool>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Read so that each child gets a copy of this process's environment, changed only by
// childEnvironment.
extern char** environ;

namespace pvtest {
namespace {

// The ids that a root run switches to, both in runChild's child and in ActAsNobody.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// The caller's environment, with the locale set here: names are UTF-8 text to the program.
// `suppressions`, when given, is where a child's leak suppressions are read from instead.
std::vector<std::string> childEnvironment(const QString& suppressions = {}) {
    // Every variable is copied except the locale ones, and LC_ALL is added last, so a caller's
    // LANG with another encoding cannot change how the program reads names.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view var(*e);
        if (var.starts_with("LC_") || var.starts_with("LANG=") || var.starts_with("LANGUAGE="))
            continue;
        if (!suppressions.isEmpty() && var.starts_with("LSAN_OPTIONS=")) {
            QString options = QString::fromUtf8(var.data(), qsizetype(var.size()));
            // Only the suppressions option is swapped, whether it comes first or after a colon; \1
            // keeps that prefix. For example, "LSAN_OPTIONS=verbosity=1:suppressions=/src/x.supp"
            // keeps verbosity=1 and points at the copy instead.
            options.replace(QRegularExpression(QStringLiteral("(^LSAN_OPTIONS=|:)suppressions=[^:]*")),
                            QStringLiteral("\\1suppressions=") + suppressions);
            env.emplace_back(options.toStdString());
            continue;
        }
        env.emplace_back(var);
    }
    env.emplace_back("LC_ALL=C.UTF-8");
    return env;
}

// A child that runs as nobody may not reach the source tree (a clone in a private folder), where
// the sanitizers' leak suppressions are: it reads a copy anyone may read, or the sanitizer's
// complaint about the missing file would end up in the output under test.
QString suppressionsForNobody(QTemporaryFile& copy) {
    const QByteArray options = qgetenv("LSAN_OPTIONS");
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("(?:^|:)suppressions=([^:]*)")).match(QString::fromUtf8(options));
    // With no suppressions option, or when the copy cannot be made, the empty result leaves
    // LSAN_OPTIONS as the caller had it.
    if (!m.hasMatch()) return {};
    QFile source(m.captured(1));
    if (!source.open(QIODevice::ReadOnly) || !copy.open()) return {};
    copy.write(source.readAll());
    copy.close();
    // Other users need read access, since the child runs as nobody; the QTemporaryFile belongs to
    // runChild and is removed when runChild returns, after the child has finished.
    copy.setPermissions(copy.permissions() | QFileDevice::ReadOther);
    return copy.fileName();
}

// The pointers point into the strings' own buffers, so the strings must stay alive and unchanged
// until execve; the trailing null ends the array, as execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

bool runningAsRoot() { return ::geteuid() == 0; }

ChildRun runChild(const QByteArray& program, const QList<QByteArray>& args, bool asNobody,
                  int guardSeconds) {
    // argv[0] is also the path that execve runs, so the program is given as a path, not looked up
    // in PATH.
    std::vector<std::string> argStrings{program.toStdString()};
    for (const QByteArray& a : args) argStrings.emplace_back(a.constData(), std::size_t(a.size()));
    // When the test is not root, asNobody is ignored and the child runs as the caller.
    const bool drop = asNobody && runningAsRoot();
    QTemporaryFile suppressions(QDir::tempPath() + QStringLiteral("/pv-lsan-XXXXXX.supp"));
    std::vector<std::string> envStrings =
        childEnvironment(drop ? suppressionsForNobody(suppressions) : QString());
    // Everything the child needs is built before fork, so the child only has to make system calls.
    std::vector<char*> argv = pointers(argStrings);
    std::vector<char*> envp = pointers(envStrings);

    ChildRun run;
    int out[2], err[2];
    // The pipes are close-on-exec, but dup2 clears that flag on the copies, so only fds 1 and 2
    // survive into the program.
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {  // only calls that are safe after fork() from here on
        const int nothing = ::open("/dev/null", O_RDONLY);
        // Each setup step has its own exit code: 97 for redirection, 99 for dropping ids, 98 when
        // execve fails.
        if (nothing < 0 || ::dup2(nothing, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0)
            ::_exit(97);
        // Groups and gid are changed before the uid, because once the uid is nobody they can no
        // longer be changed.
        if (drop &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0))
            ::_exit(99);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(98);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return run;
    }

    // Both pipes are drained together, so a child that fills one of them never blocks while the
    // other is being read.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    QByteArray* sinks[2] = {&run.out, &run.err};
    const auto deadline = started + std::chrono::seconds(guardSeconds);
    bool hung = false;
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Past the deadline the child is killed and hung is set, which makes exitCode -3.
        if (left.count() <= 0) {
            hung = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // At end of file read returns 0 and the pipe is closed; its fd of -1 makes poll ignore
            // it from then on.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Closes what is still open after a kill or a poll error.
    for (pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);

    int status = 0;
    rusage usage{};
    // wait4 also fills in the child's resource usage; on Linux ru_maxrss is in kilobytes.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.peakKb = usage.ru_maxrss;
    // -2 means the child did not exit normally, for example when a signal killed it.
    run.exitCode = hung ? -3 : WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    return run;
}

ActAsNobody::ActAsNobody() {
    // Does nothing when not root; switched_ stays false, so the destructor does nothing either.
    if (!runningAsRoot()) return;
    // No group of root's stays with the process either.
    if (::setgroups(0, nullptr) != 0 || ::setegid(kNogroup) != 0 || ::seteuid(kNobody) != 0) {
        ADD_FAILURE() << "cannot act as nobody: " << std::strerror(errno);
        return;
    }
    switched_ = true;
}

ActAsNobody::~ActAsNobody() {
    if (!switched_) return;
    const gid_t root = 0;
    // seteuid(0) comes first because the saved uid is still root, and only after that can the gid
    // and groups change; the group list becomes just group 0.
    if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(1, &root) != 0)
        ADD_FAILURE() << "cannot act as root again: " << std::strerror(errno);
}

QList<QByteArray> treeEntries(const QByteArray& root) {
    namespace fs = std::filesystem;
    QList<QByteArray> out;
    const fs::path base(root.toStdString());
    std::error_code ec;
    // Paths are relative to root, such as "jpg/whole.jpg"; the first error ends the walk and fails
    // the test.
    for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(base).string();
        out << QByteArray(rel.data(), static_cast<qsizetype>(rel.size()));
    }
    if (ec) ADD_FAILURE() << "cannot read the tree " << root.constData() << ": " << ec.message();
    std::sort(out.begin(), out.end());
    return out;
}

void setFolderModes(const QByteArray& root, unsigned mode) {
    namespace fs = std::filesystem;
    ::chmod(root.constData(), mode);
    std::error_code ec;
    // Each folder's mode is set as it is met, before the walk goes into it.
    for (fs::recursive_directory_iterator it(fs::path(root.toStdString()), ec), end;
         !ec && it != end; it.increment(ec)) {
        // Folders are opened before the walk enters them, so a mode-0 folder gets listed;
        // symlinked folders are not followed out of the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), mode);
    }
}

void removeTree(const QByteArray& root) {
    // 0700 lets remove_all enter the locked folders to delete their contents.
    setFolderModes(root, 0700);
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(root.toStdString()), ec);
}

int openDescriptors(bool idleThreadsGone) {
    // Threads of the global pool that are still alive may hold descriptors; waiting for them to
    // finish first keeps them out of the count.
    if (idleThreadsGone) QThreadPool::globalInstance()->waitForDone();
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                                .size());
}

::testing::AssertionResult pageDecodes(const QString& page, QSize size) {
    QImageReader reader(page);
    // The size comes from the header alone, before any pixels are decoded.
    if (reader.size() != size)
        return ::testing::AssertionFailure()
               << page.toStdString() << " is " << reader.size().width() << " x "
               << reader.size().height() << ", not " << size.width() << " x " << size.height();
    // Pages above 4096 pixels on a side are read at an eighth of their size, rounded up, to save
    // memory: 16384 becomes 2048.
    const bool large = std::max(size.width(), size.height()) > 4096;
    if (large) reader.setScaledSize(QSize((size.width() + 7) / 8, (size.height() + 7) / 8));
    const QImage image = reader.read();
    if (image.isNull())
        return ::testing::AssertionFailure()
               << page.toStdString() << " does not decode: " << reader.errorString().toStdString();
    if (!image.isGrayscale())
        return ::testing::AssertionFailure() << page.toStdString() << " is not gray";
    return ::testing::AssertionSuccess();
}

}  // namespace pvtest
