// SPDX-License-Identifier: GPL-3.0-or-later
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

#include "engine/files/atomicfile.h"
#include "engine/formats/jpeg/jpegwriter.h"
#include "engine/formats/png/pngwriter.h"
#include "engine/base/types.h"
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

const QByteArray kEarlier = "an earlier page that must stay whole";

// An earlier file of ours keeps the bits its owner took away, never more than the new page
// may have; anyone else's file at that name is replaced as a new page, ours and private.
TEST(PageWriter, AReplacedPageKeepsItsModeWithinWhatIsAllowedNow) {
    ScratchDir dir;
    const uid_t me = ::geteuid();
    const gid_t myGroup = ::getegid();
    const uid_t other = me == 0 ? 65534 : 0;
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        mode_t allowed;  // newFileMode: what the photo allows now
        mode_t expected;
        uid_t expectedOwner;
    } cases[] = {
        {"private page", 0600, me, 0666, 0600, me},
        {"page shared with the group", 0640, me, 0666, 0640, me},
        {"readable page of a photo made private since", 0644, me, 0600, 0600, me},
        {"page planted by another user", 0666, other, 0644, 0644 & ~pv::currentUmask(), me},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path(QString::fromUtf8(c.name) + ".jpg");
        ASSERT_TRUE(pvtest::writeBytes(path, kEarlier));
        chmodPath(path, c.mode);
        if (c.owner != me && ::chown(local(path).constData(), c.owner, c.owner) != 0)
            GTEST_SKIP() << "cannot give a file to another user here";

        pv::WriteOptions options;
        options.newFileMode = c.allowed;
        ASSERT_TRUE(pv::writeFileAtomically(path, "new", 3, options).ok());
        EXPECT_EQ(pvtest::readBytes(path), QByteArray("new"));
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(st.st_uid, c.expectedOwner);
        if (c.owner != me) {
            EXPECT_EQ(st.st_gid, myGroup);
        }
    }
}

// The page's group is its photo's where the writer may give it, else nobody of the folder's
// group reads it; run as root, the page is the photo owner's, as cp -p makes it.
TEST(PageWriter, ThePageTakesThePhotosOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to stand for another user";
    ScratchDir dir;
    // A shared folder whose new files get group 0 (setgid), open to everyone.
    const QString shared = dir.path("shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chown(local(shared).constData(), 0, 0), 0);
    chmodPath(shared, 02777);
    chmodPath(dir.path(), 0755);

    // Root converting another user's photo: the page is theirs.
    pv::WriteOptions options;
    options.newFileMode = 0640;
    options.owner = pv::WriteOptions::Owner{65534, 65534};
    const QString rootsPage = shared + "/by-root.jpg";
    ASSERT_TRUE(pv::writeFileAtomically(rootsPage, "page", 4, options).ok());
    EXPECT_EQ(statOf(rootsPage).st_uid, 65534u);
    EXPECT_EQ(statOf(rootsPage).st_gid, 65534u);
    EXPECT_EQ(statOf(rootsPage).st_mode & 0777, 0640 & ~pv::currentUmask());

    struct Case {
        const char* name;
        gid_t photoGroup;
        gid_t expectedGroup;
        mode_t expected;
    } cases[] = {
        // Its own group: the folder's setgid group is not kept.
        {"photo of the user's own group", 65534, 65534, 0640},
        // A group the user is not in: the page stays in the folder's group, unreadable to it.
        {"photo of a group the user is not in", 4, 0, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString page = shared + "/" + QString::fromUtf8(c.name) + ".jpg";
        EXPECT_EQ(pvtest::runAsNobody([&] {
                      ::umask(022);
                      pv::WriteOptions o;
                      o.newFileMode = 0640;
                      o.owner = pv::WriteOptions::Owner{65534, c.photoGroup};
                      return pv::writeFileAtomically(page, "page", 4, o).ok() ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(statOf(page).st_gid, c.expectedGroup);
        EXPECT_EQ(statOf(page).st_mode & 0777, c.expected);
    }
}

QString refuseText(int fd) {
    char c = 0;
    return ::pread(fd, &c, 1, 0) == 1 && c == 't' ? QStringLiteral("not ours") : QString();
}

// What is at the name is looked at without following links: a link is never replaced, nor is
// its target written through it, nor a file the caller refuses.
TEST(PageWriter, ALinkOrAFileNotOursIsLeftAsItIs) {
    ScratchDir dir;
    const QString target = dir.path("someone-elses.jpg");
    ASSERT_TRUE(pvtest::writeBytes(target, "their file"));
    ASSERT_EQ(::symlink(local(target).constData(), local(dir.path("link.jpg")).constData()), 0);
    ASSERT_TRUE(pvtest::writeBytes(dir.path("text.jpg"), "text, not ours"));
    ASSERT_TRUE(pvtest::writeBytes(dir.path("ours.jpg"), "ours"));

    pv::WriteOptions options;
    options.refuseToReplace = refuseText;
    const pv::WriteOutcome link = pv::writeFileAtomically(dir.path("link.jpg"), "page", 4, options);
    EXPECT_FALSE(link.ok());
    EXPECT_EQ(link.cause, QStringLiteral("a link is in the way"));
    const pv::WriteOutcome refused =
        pv::writeFileAtomically(dir.path("text.jpg"), "page", 4, options);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.cause, QStringLiteral("not ours"));
    EXPECT_TRUE(pv::writeFileAtomically(dir.path("ours.jpg"), "page", 4, options).ok());

    EXPECT_EQ(pvtest::readBytes(target), QByteArray("their file"));
    EXPECT_EQ(pvtest::readBytes(dir.path("text.jpg")), QByteArray("text, not ours"));
    EXPECT_EQ(pvtest::readBytes(dir.path("ours.jpg")), QByteArray("page"));
    EXPECT_EQ(QFileInfo(dir.path("link.jpg")).symLinkTarget(), target);
    EXPECT_EQ(entries(dir.path()), QStringList({"link.jpg", "ours.jpg", "someone-elses.jpg", "text.jpg"}));
}

// Until it is whole the file has no name, so nothing a signal or a kill ends is left behind;
// a file written but never committed leaves no trace at all.
TEST(PageWriter, AFileBeingWrittenHasNoNameUntilItIsWhole) {
    ScratchDir dir;
    const QString page = dir.path("page.jpg");
    {
        pv::AtomicFile file;
        ASSERT_TRUE(file.open(page).ok());
        ASSERT_TRUE(file.write("half a page", 11));
        EXPECT_EQ(entries(dir.path()), QStringList());
    }
    EXPECT_EQ(entries(dir.path()), QStringList());
    pv::AtomicFile file;
    ASSERT_TRUE(file.open(page).ok());
    ASSERT_TRUE(file.write("a page", 6));
    ASSERT_TRUE(file.commit().ok());
    EXPECT_EQ(entries(dir.path()), QStringList{"page.jpg"});
    EXPECT_EQ(pvtest::readBytes(page), QByteArray("a page"));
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
