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
