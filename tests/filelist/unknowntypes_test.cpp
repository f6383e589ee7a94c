// SPDX-License-Identifier: GPL-3.0-or-later
// The folder walk on a file system that does not say what an entry is (d_type DT_UNKNOWN, as
// some network and older file systems answer): links still count as links, so a link to a folder
// is no subfolder there either, and a link to a file is still a link.
//
// This program's own readdir() stands in for the C library's (the walk is linked into it) and,
// while a test asks for it, blanks the type of every entry it hands out, exactly as such a file
// system would. Nothing else of the entries changes.

#include "filelist/folderwalk.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

namespace {

std::atomic<bool> typesHidden{false};
std::atomic<int> entriesBlanked{0};

template <typename Entry>
Entry* blankType(Entry* entry) {
    if (entry && typesHidden.load()) {
        entry->d_type = DT_UNKNOWN;
        ++entriesBlanked;
    }
    return entry;
}

}  // namespace

extern "C" {

struct dirent* readdir(DIR* dir) {
    using Real = struct dirent* (*)(DIR*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "readdir"));
    return blankType(real(dir));
}

struct dirent64* readdir64(DIR* dir) {
    using Real = struct dirent64* (*)(DIR*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "readdir64"));
    return blankType(real(dir));
}

}  // extern "C"

namespace {

// While it lives, every entry read has no type.
class EntryTypesUnknown {
public:
    EntryTypesUnknown() {
        entriesBlanked = 0;
        typesHidden = true;
    }
    ~EntryTypesUnknown() { typesHidden = false; }
    EntryTypesUnknown(const EntryTypesUnknown&) = delete;
    EntryTypesUnknown& operator=(const EntryTypesUnknown&) = delete;
};

void makeLink(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0)
        << link.toStdString();
}

QStringList relative(const QString& root, const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths)
        out << (p.startsWith(root + u'/') ? p.mid(root.size() + 1) : QStringLiteral("<") + p);
    return out;
}

// The same tree walked with the entries' types told and with them unknown: links to folders,
// back up the tree, out of it, onto themselves and nowhere are no subfolders, and links to
// files stay links (a hidden one is kept, as a hidden regular file is not).
class WalkWithEntryTypes : public ::testing::TestWithParam<bool> {};

TEST_P(WalkWithEntryTypes, LinksToFoldersAreNotFollowed) {
    pvtest::ScratchDir dir;
    const QString tree = dir.path("tree");
    for (const char* folder : {"tree/sub", "private/deeper"})
        ASSERT_TRUE(QDir(dir.path()).mkpath(QLatin1String(folder)));
    for (const char* file : {"tree/a.jpg", "tree/sub/b.jpg", "tree/.h.jpg", "private/secret.jpg",
                             "private/deeper/secret.jpg"})
        ASSERT_TRUE(pvtest::writeBytes(dir.path(QLatin1String(file)), "x"));
    makeLink(QStringLiteral(".."), tree + QStringLiteral("/sub/loop"));
    makeLink(tree + QStringLiteral("/sub"), tree + QStringLiteral("/A-sub"));
    makeLink(dir.path("private"), tree + QStringLiteral("/elsewhere"));
    makeLink(tree + QStringLiteral("/self"), tree + QStringLiteral("/self"));
    makeLink(dir.path("nothing"), tree + QStringLiteral("/gone"));
    makeLink(tree + QStringLiteral("/a.jpg"), tree + QStringLiteral("/photo.jpg"));
    makeLink(tree + QStringLiteral("/a.jpg"), tree + QStringLiteral("/.l.jpg"));

    const bool unknown = GetParam();
    std::optional<EntryTypesUnknown> blank;
    if (unknown) blank.emplace();
    QStringList skipped;
    pv::WalkContext ctx;
    ctx.onSkipped = [&](const QString& path, const QString& reason) {
        skipped << relative(tree, {path}).front() + QStringLiteral(": ") + reason;
    };
    QStringList folders{tree + u'/'};
    pv::GetSubDirectories2016(folders, true, ctx);
    const QStringList files = pv::collectFolderFiles(tree, QStringLiteral("*.*"), ctx);
    const int blanked = entriesBlanked.load();
    blank.reset();

    EXPECT_EQ(relative(tree, folders), (QStringList{"", "sub/"}));
    EXPECT_EQ(relative(tree, files), (QStringList{".l.jpg", "a.jpg", "photo.jpg", "sub/b.jpg"}));
    EXPECT_EQ(skipped, QStringList{});
    if (unknown) {
        EXPECT_GT(blanked, 0) << "the walk did not read its folders through readdir()";
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, WalkWithEntryTypes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? std::string("TypeUnknown") : std::string("TypeTold");
                         });

}  // namespace
