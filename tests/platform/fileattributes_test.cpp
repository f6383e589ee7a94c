// SPDX-License-Identifier: GPL-3.0-or-later
// Attribute values composed from POSIX facts, as the folder walk and the file filters read them.

#include "platform/fileattributes.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using pv::fileAttributes;

TEST(FileAttributes, ComposedFromTypeLinkAndLeadingDot) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    ASSERT_TRUE(pvtest::writeBytes(dir.path("plain.jpg"), "x"));
    ASSERT_TRUE(pvtest::writeBytes(dir.path(".secret.jpg"), "x"));
    ASSERT_TRUE(root.mkdir(QStringLiteral("folder")));
    ASSERT_TRUE(root.mkdir(QStringLiteral(".hidden")));
    ASSERT_TRUE(QFile::link(dir.path("plain.jpg"), dir.path("link.jpg")));
    ASSERT_TRUE(QFile::link(dir.path("plain.jpg"), dir.path(".link.jpg")));
    ASSERT_TRUE(QFile::link(dir.path("folder"), dir.path("folderlink")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path("fifo")).constData(), 0600), 0);

    const struct {
        const char* name;
        int expected;
    } cases[] = {
        {"plain.jpg", 32},
        {".secret.jpg", 34},    // the value the file filters skip
        {"folder", 16},
        {"folder/", 16},
        {".hidden", 18},        // hidden folders are walked: not 22
        {".hidden/", 18},       // collection entries end in a separator
        {"link.jpg", 1056},
        {".link.jpg", 1058},
        {"folderlink", 1040},
        {"folderlink/", 1040},  // the link itself, not followed through the separator
        {"fifo", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileAttributes(dir.path(QString::fromUtf8(c.name))), c.expected);
    }
    EXPECT_EQ(fileAttributes(QStringLiteral("/")), 16);
}

TEST(FileAttributes, NothingForWhatCannotBeExamined) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(QFile::link(dir.path("gone.jpg"), dir.path("dangling.jpg")));
    EXPECT_EQ(fileAttributes(dir.path("dangling.jpg")), std::nullopt);
    EXPECT_EQ(fileAttributes(dir.path("missing.jpg")), std::nullopt);
    EXPECT_EQ(fileAttributes(QString()), std::nullopt);
    // The C call would see only the part before the NUL, which exists.
    EXPECT_EQ(fileAttributes(dir.path() + QChar(u'\0') + QStringLiteral("x")), std::nullopt);
}

}  // namespace
