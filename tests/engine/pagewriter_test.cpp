// Writing a page: names the system calls would cut short, the cause a failure names, the mode and
// owner a replaced page keeps, and read-only pages.

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "engine/atomicfile.h"
#include "engine/jpegwriter.h"
#include "engine/types.h"
#include "testsupport.h"

namespace {

using pvtest::ScratchDir;

QByteArray local(const QString& path) { return QFile::encodeName(path); }

struct stat statOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(local(path).constData(), &st), 0) << qPrintable(path);
    return st;
}

void chmodPath(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(local(path).constData(), mode), 0) << qPrintable(path);
}

// Every name in a folder, hidden ones too, so a left-over temporary file shows.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

pv::GrayImage smallGray() {
    pv::GrayImage g = pv::GrayImage::allocate(16, 8);
    for (int i = 0; i < 16 * 8; ++i) g.pixels[static_cast<std::size_t>(i)] = std::uint8_t(i * 2);
    return g;
}

// The description a save throws, or "saved".
QString saveMessage(const std::function<void()>& save) {
    try {
        save();
        return QStringLiteral("saved");
    } catch (const pv::EngineError& e) {
        return e.description();
    }
}

int runInChild(const std::function<int()>& fn) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) _exit(fn());
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(PageWriter, ANameHoldingANulNeverReachesTheSystem) {
    // Cut at the NUL, each of these names the photo beside it.
    ScratchDir dir;
    ASSERT_TRUE(pvtest::writeBytes(dir.path("a.png"), "the photo"));
    const QString cut = dir.path("a.png") + QChar(0) + QStringLiteral(".txt");
    const pv::GrayImage gray = smallGray();

    const pv::WriteOutcome outcome = pv::writeFileAtomically(cut, "page", 4);
    EXPECT_EQ(outcome.result, pv::WriteResult::CannotWrite);
    EXPECT_EQ(outcome.cause, QStringLiteral("the name holds a NUL character"));
    const QString refused =
        QStringLiteral("Cannot save the image. GDI+ Error:2 (the name holds a NUL character)");
    EXPECT_EQ(saveMessage([&] { pv::SaveJPG(gray, cut, 85); }), refused);
    EXPECT_EQ(saveMessage([&] { pv::SavePNG(gray, cut); }), refused);

    EXPECT_EQ(pvtest::readBytes(dir.path("a.png")), QByteArray("the photo"));
    EXPECT_EQ(entries(dir.path()), QStringList{"a.png"});
}

// From here on, in this process, fsync() fails as a failing disk makes it fail.
bool failEveryFsync() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Targets that cannot be written: the cause on the message, the earlier page whole, nothing
// else in the folder.
enum class Runner { Here, AsNobody, SmallFileLimit, FailingFsync };

struct CauseCase {
    const char* name;
    Runner runner;
    std::function<QString(const ScratchDir&)> make;  // prepares the scene, returns the target
    const char* message;
};
void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.name; }

const QByteArray kEarlier = "an earlier page that must stay whole";

const CauseCase kCauseCases[] = {
    {"missing folder", Runner::Here, [](const ScratchDir& d) { return d.path("gone/p.jpg"); },
     "Cannot save the image. GDI+ Error:7 (the folder does not exist)"},
    {"folder in the page's place", Runner::Here,
     [](const ScratchDir& d) {
         QDir(d.path()).mkpath("p.jpg/inside");
         return d.path("p.jpg");
     },
     "Cannot save the image. GDI+ Error:7 (a folder is in the way)"},
    {"name too long", Runner::Here,
     [](const ScratchDir& d) { return d.path(QString(300, QChar('n')) + ".jpg"); },
     "Cannot save the image. GDI+ Error:7 (file name too long)"},
    {"page made read-only by its owner", Runner::Here,
     [](const ScratchDir& d) {
         pvtest::writeBytes(d.path("p.jpg"), kEarlier);
         chmodPath(d.path("p.jpg"), 0444);
         return d.path("p.jpg");
     },
     "Cannot save the image. GDI+ Error:7 (the page is read-only)"},
    {"page we may not write, in a folder we may", Runner::AsNobody,
     [](const ScratchDir& d) {
         pvtest::writeBytes(d.path("p.jpg"), kEarlier);
         chmodPath(d.path("p.jpg"), 0644);
         chmodPath(d.path(), 0777);
         return d.path("p.jpg");
     },
     "Cannot save the image. GDI+ Error:7 (the page is read-only)"},
    {"read-only folder", Runner::AsNobody,
     [](const ScratchDir& d) {
         QDir(d.path()).mkdir("ro");
         pvtest::writeBytes(d.path("ro/p.jpg"), kEarlier);
         chmodPath(d.path("ro/p.jpg"), 0666);
         chmodPath(d.path("ro"), 0555);
         chmodPath(d.path(), 0755);
         return d.path("ro/p.jpg");
     },
     "Cannot save the image. GDI+ Error:7 (read-only folder)"},
    {"file size limit", Runner::SmallFileLimit,
     [](const ScratchDir& d) {
         pvtest::writeBytes(d.path("p.jpg"), kEarlier);
         return d.path("p.jpg");
     },
     "Cannot save the image. GDI+ Error:7 (file too large)"},
    {"data that never reached the disk", Runner::FailingFsync,
     [](const ScratchDir& d) {
         pvtest::writeBytes(d.path("p.jpg"), kEarlier);
         return d.path("p.jpg");
     },
     "Cannot save the image. GDI+ Error:7 (the disk reported an error)"},
};

class SaveCause : public ::testing::TestWithParam<CauseCase> {};

TEST_P(SaveCause, NamedOnTheMessageAndNothingChanged) {
    const CauseCase& c = GetParam();
    ScratchDir dir;
    const QString target = c.make(dir);
    const QString folder = QFileInfo(target).absolutePath();
    const QStringList before = entries(folder);
    const QByteArray earlier = QFileInfo(target).isFile() ? pvtest::readBytes(target) : QByteArray();

    // Large enough to pass the small file limit below.
    pv::GrayImage gray = pv::GrayImage::allocate(300, 200);
    for (int i = 0; i < 300 * 200; ++i) gray.pixels[std::size_t(i)] = std::uint8_t(i * 131);
    const QString expected = QString::fromUtf8(c.message);
    auto check = [&] {
        const QString message = saveMessage([&] { pv::SaveJPG(gray, target, 95); });
        if (message == expected) return 0;
        std::fprintf(stderr, "got: %s\n", qPrintable(message));
        return 1;
    };
    switch (c.runner) {
        case Runner::Here:
            EXPECT_EQ(check(), 0);
            break;
        case Runner::AsNobody:
            EXPECT_EQ(pvtest::runAsNobody(check), 0);
            break;
        case Runner::SmallFileLimit:
            EXPECT_EQ(runInChild([&] {
                          // Past the limit write() fails with EFBIG instead of killing the process.
                          std::signal(SIGXFSZ, SIG_IGN);
                          const rlimit limit{4096, 4096};
                          if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
                          return check();
                      }),
                      0);
            break;
        case Runner::FailingFsync:
            EXPECT_EQ(runInChild([&] { return failEveryFsync() ? check() : 3; }), 0);
            break;
    }
    EXPECT_EQ(entries(folder), before);
    if (!earlier.isEmpty()) {
        EXPECT_EQ(pvtest::readBytes(target), earlier);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveCause, ::testing::ValuesIn(kCauseCases),
                         [](const auto& param) {
                             std::string name = param.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(PageWriter, AReplacedPageKeepsItsModeAndOwner) {
    ScratchDir dir;
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        gid_t group;
    } cases[] = {
        {"private page", 0600, 0, 0},
        {"page shared with the group", 0640, 0, 0},
        {"page of another user", 0664, 65534, 65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path(QString::fromUtf8(c.name) + ".jpg");
        ASSERT_TRUE(pvtest::writeBytes(path, kEarlier));
        chmodPath(path, c.mode);
        ASSERT_EQ(::chown(local(path).constData(), c.owner, c.group), 0);

        pv::WriteOptions options;
        options.newFileMode = 0666;  // what a new page would get; a replaced one keeps its own
        ASSERT_TRUE(pv::writeFileAtomically(path, "new", 3, options).ok());
        EXPECT_EQ(pvtest::readBytes(path), QByteArray("new"));
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
    }
}

TEST(PageWriter, TheGuardedFileIsNeverReplaced) {
    ScratchDir dir;
    const QString photo = dir.path("photo.jpg");
    ASSERT_TRUE(pvtest::writeBytes(photo, "the photo"));
    ASSERT_EQ(::link(local(photo).constData(), local(dir.path("other-name.jpg")).constData()), 0);
    const struct stat st = statOf(photo);
    pv::WriteOptions options;
    options.guard = true;
    options.guardDevice = st.st_dev;
    options.guardInode = st.st_ino;

    const pv::WriteOutcome outcome =
        pv::writeFileAtomically(dir.path("other-name.jpg"), "page", 4, options);
    EXPECT_EQ(outcome.result, pv::WriteResult::CannotWrite);
    EXPECT_EQ(outcome.cause, QStringLiteral("the page would replace its own photo"));
    EXPECT_EQ(pvtest::readBytes(photo), QByteArray("the photo"));
    EXPECT_EQ(entries(dir.path()), QStringList({"other-name.jpg", "photo.jpg"}));
}

}  // namespace
