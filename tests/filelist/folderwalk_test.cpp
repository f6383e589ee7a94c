// SPDX-License-Identifier: GPL-3.0-or-later
// The folder walk, the folder listing and their filters, on real folder trees.

#include "engine/base/types.h"
#include "fakeprompts.h"
#include "filelist/folderwalk.h"
#include "testsupport.h"
#include "platform/sanitizers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Failures name paths as text, not as code units.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using pv::collectFolderFiles;
using pv::GetSubDirectories2016;
using pv::ListFolderFiles;

// Creates the entries under root: names ending in "/" are folders, the others small files.
void makeTree(const QString& root, const QStringList& entries) {
    for (const QString& entry : entries) {
        if (entry.endsWith(u'/'))
            ASSERT_TRUE(QDir(root).mkpath(entry)) << entry.toStdString();
        else
            ASSERT_TRUE(QDir(root).mkpath(QFileInfo(root + u'/' + entry).path()) &&
                        pvtest::writeBytes(root + u'/' + entry, "x"))
                << entry.toStdString();
    }
}

void makeLink(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
}

// The paths with the root and its separator taken off, for readable comparisons.
QStringList relative(const QString& root, const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths)
        out << (p.startsWith(root + u'/') ? p.mid(root.size() + 1) : QStringLiteral("<") + p);
    return out;
}

// Walks from root the way the folder button does and answers the folders relative to it.
QStringList walk(const QString& root, bool recurse = true, const pv::WalkContext& ctx = {}) {
    QStringList folders{root + u'/'};
    GetSubDirectories2016(folders, recurse, ctx);
    return relative(root, folders);
}

// What a walk tells it left out, as "path: reason" with the root taken off ("." for the root).
struct SkipLog {
    explicit SkipLog(const QString& from) : root(from) {}
    std::function<void(const QString&, const QString&)> handler() {
        return [this](const QString& path, const QString& reason) {
            lines << (path == root ? QStringLiteral(".") : relative(root, {path}).front()) +
                         QStringLiteral(": ") + reason;
        };
    }
    QString root;
    QStringList lines;
};

TEST(MatchesWildcard, FollowsTheDirectorySearchRules) {
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"photo.jpg", "*.jpg", true},
        {"PHOTO.JPG", "*.jpg", true},        // letters compared ignoring case
        {"photo.jpg", "*.JPG", true},
        {"ФОТО.jpg", "фото.*", true},
        {"photo.jpeg", "*.jpg", false},
        {"photo.jpg.bak", "*.jpg", false},
        {"README", "*.*", true},             // every name, also without a dot
        {".profile", "*.*", true},
        {"README", "*", true},
        {"README", "READ*.*", true},         // a final ".*" may stand for the end of the name
        {"READ", "READ*.*x", false},
        {"photo..jpg", "*..jpg", true},      // an extension typed with its dot
        {"photo.jpg", "*..jpg", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},                // '?' is exactly one character
        {"abbc", "a?c", false},
        {"🎨.png", "?.png", true},           // one character, though two UTF-16 units
        {"a*b", "a*b", true},
        {"photo.jpg", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
        EXPECT_EQ(pv::matchesWildcard(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)),
                  c.matches);
    }
}

TEST(MatchesWildcard, ManyStarsDoNotExplode) {
    // Naive backtracking would try on the order of n^10 splits here.
    const QString name(5000, u'a');
    EXPECT_FALSE(pv::matchesWildcard(name, QStringLiteral("*a*a*a*a*a*a*a*a*a*a*b")));
    EXPECT_TRUE(pv::matchesWildcard(name + u'b', QStringLiteral("*a*a*a*a*a*a*a*a*a*a*b")));
}

TEST(HasOddCharacters, ControlCharactersAndQuestionMarkOnly) {
    const struct {
        QString name;
        bool odd;
    } cases[] = {
        {QString(), false},
        {QStringLiteral("Holiday 2021"), false},
        {QStringLiteral("tab\there"), true},
        {QStringLiteral("why?"), true},
        {QStringLiteral("del") + QChar(0x7F), true},
        {QStringLiteral("c1") + QChar(0x80), true},
        {QStringLiteral("c1") + QChar(0x9F), true},
        {QStringLiteral("nbsp") + QChar(0xA0), false},
        {QStringLiteral("café"), false},
        {QStringLiteral("price €"), false},  // an ordinary character, whatever its code page byte
        {QStringLiteral("写真 🎨"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(pv::HasOddCharacters(c.name), c.odd);
    }
}

TEST(IsOpenableFile, RegularFilesOnlyAndNeverOpened) {
    pvtest::ScratchDir dir;
    makeTree(dir.path(), {QStringLiteral("a.jpg"), QStringLiteral("folder/")});
    makeLink(dir.path("a.jpg"), dir.path("link.jpg"));
    makeLink(dir.path("gone.jpg"), dir.path("dangling.jpg"));
    // Opening a FIFO without a writer would block this test forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path("pipe.jpg")).constData(), 0600), 0);

    const struct {
        QString path;
        bool openable;
    } cases[] = {
        {dir.path("a.jpg"), true},
        {dir.path("link.jpg"), true},
        {dir.path("folder"), false},
        {dir.path("pipe.jpg"), false},
        {dir.path("dangling.jpg"), false},
        {dir.path("missing.jpg"), false},
        {QStringLiteral("/dev/null"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(pv::IsOpenableFile(c.path), c.openable);
    }
}

TEST(ListFolderFiles, ExtensionPatternsTakeFilesOnly) {
    pvtest::ScratchDir dir;
    makeTree(dir.path(), {QStringLiteral("a.jpg"), QStringLiteral("b.JPG"), QStringLiteral("c.png"),
                          QStringLiteral("README"), QStringLiteral("d..jpg"), QStringLiteral(".e.jpg"),
                          QStringLiteral("sub.jpg/")});
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path("pipe.jpg")).constData(), 0600), 0);

    const struct {
        const char* pattern;  // "*." followed by the extension as typed
        QStringList names;
    } cases[] = {
        {"*.*", {".e.jpg", "a.jpg", "b.JPG", "c.png", "d..jpg", "README"}},
        {"*.jpg", {".e.jpg", "a.jpg", "b.JPG", "d..jpg"}},
        {"*.JPG", {".e.jpg", "a.jpg", "b.JPG", "d..jpg"}},
        {"*..jpg", {"d..jpg"}},
        {"*.gif", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(ListFolderFiles(dir.path(), QString::fromUtf8(c.pattern)), c.names);
        EXPECT_EQ(ListFolderFiles(dir.path() + u'/', QString::fromUtf8(c.pattern)), c.names);
    }
}

TEST(ListFolderFiles, ManyFilesAllListedSortedIgnoringCase) {
    pvtest::ScratchDir dir;
    QStringList expected;
    for (int i = 0; i < 150; ++i) {
        const QString name = QStringLiteral("photo%1.jpg").arg(i, 3, 10, QChar(u'0'));
        expected << (i % 3 == 0 ? name.toUpper() : name);
    }
    QStringList shuffled = expected;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    makeTree(dir.path(), shuffled);
    EXPECT_EQ(ListFolderFiles(dir.path(), QStringLiteral("*.jpg")), expected);
}

TEST(ListFolderFiles, AFolderThatCannotBeListedRaisesPathNotFound) {
    pvtest::ScratchDir dir;
    makeTree(dir.path(), {QStringLiteral("file.jpg")});
    for (const QString& folder : {dir.path("missing"), dir.path("file.jpg")}) {
        SCOPED_TRACE(folder.toStdString());
        try {
            ListFolderFiles(folder, QStringLiteral("*.*"));
            ADD_FAILURE() << "no error";
        } catch (const pv::EngineError& e) {
            EXPECT_EQ(e.number(), pv::errnum::PathNotFound);
            EXPECT_TRUE(e.description().contains(folder)) << e.description().toStdString();
        }
    }
}

TEST(GetSubDirectories2016, BreadthFirstLevelByLevel) {
    pvtest::ScratchDir dir;
    // Created in the reverse of the expected order, so the listing order cannot hide a fault.
    makeTree(dir.path(), {QStringLiteral("B/B1/"), QStringLiteral("A/A2/"),
                          QStringLiteral("A/A1/X/")});
    EXPECT_EQ(walk(dir.path()),
              (QStringList{"", "A/", "B/", "A/A1/", "A/A2/", "B/B1/", "A/A1/X/"}));
    EXPECT_EQ(walk(dir.path(), false), (QStringList{"", "A/", "B/"}));
}

// Folder names in mixed case: sorted by code unit, "Charlie" would come before "alpha2" and
// "Zulu" before "yankee".
TEST(Walks, SubfoldersAreTakenInOrderIgnoringCase) {
    pvtest::ScratchDir dir;
    makeTree(dir.path(), {QStringLiteral("delta/d.jpg"), QStringLiteral("Charlie/c.jpg"),
                          QStringLiteral("bravo/Zulu/z.jpg"), QStringLiteral("bravo/yankee/y.jpg"),
                          QStringLiteral("alpha2/a2.jpg"), QStringLiteral("Alpha/a.jpg")});
    EXPECT_EQ(walk(dir.path()),
              (QStringList{"", "Alpha/", "alpha2/", "bravo/", "Charlie/", "delta/", "bravo/yankee/",
                           "bravo/Zulu/"}));
    EXPECT_EQ(relative(dir.path(), collectFolderFiles(dir.path(), QStringLiteral("*.jpg"))),
              (QStringList{"Alpha/a.jpg", "alpha2/a2.jpg", "Charlie/c.jpg", "delta/d.jpg",
                           "bravo/yankee/y.jpg", "bravo/Zulu/z.jpg"}));
}

TEST(GetSubDirectories2016, LeavesOutOddNamesAndWhatLiesBeneath) {
    pvtest::ScratchDir dir;
    makeTree(dir.path(), {QStringLiteral(".hidden/inner/"), QStringLiteral("tab\tname/inner/"),
                          QStringLiteral("c1") + QChar(0x85) + QStringLiteral("/inner/"),
                          QStringLiteral("price €/"), QStringLiteral("Папка/")});
    // Bytes that are no UTF-8 cannot be named as text again.
    const QByteArray undecodable = QFile::encodeName(dir.path()).append("/bad\xff");
    ASSERT_EQ(::mkdir(undecodable.constData(), 0755), 0);
    EXPECT_EQ(walk(dir.path()),
              (QStringList{"", ".hidden/", "price €/", "Папка/", ".hidden/inner/"}));
    ::rmdir(undecodable.constData());  // the scratch folder's removal goes by text names
}

// Such names are left out as before, but a caller who asks is told of each one it would have taken.
TEST(Walks, NamesThatAreNoTextAreToldWhenAsked) {
    pvtest::ScratchDir dir;
    makeTree(dir.path(), {QStringLiteral("ok.jpg")});
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    const QByteArray folders[] = {"bad\xff", "tab\t\xff"};  // the second is odd anyway
    const QByteArray files[] = {"\xd0\xa4\xd0\xbe\xe2\x82.jpg",  // a character cut short
                                "notes\xfd.txt", "~lock\xfc.jpg", ".h\xfb.jpg", "c\xc0\xaf.jpg"};
    for (const QByteArray& f : folders) ASSERT_EQ(::mkdir((root + f).constData(), 0755), 0);
    for (const QByteArray& f : files) ASSERT_EQ(::close(::creat((root + f).constData(), 0644)), 0);

    const QString why = QStringLiteral(": the name is not valid text in this system's encoding");
    SkipLog told(dir.path());
    pv::WalkContext ctx;
    ctx.onSkipped = told.handler();
    EXPECT_EQ(walk(dir.path(), true, ctx), QStringList{""});
    EXPECT_EQ(told.lines, QStringList{QStringLiteral("bad\\xFF") + why});
    told.lines.clear();
    // Names that the pattern, "~" or the hidden-file rule leave out anyway are not told.
    EXPECT_EQ(relative(dir.path(), collectFolderFiles(dir.path(), QStringLiteral("*.jpg"), ctx)),
              QStringList{"ok.jpg"});
    EXPECT_EQ(told.lines, (QStringList{QStringLiteral("bad\\xFF") + why,
                                       QStringLiteral("c\\xC0\\xAF.jpg") + why,
                                       QStringLiteral("Фо\\xE2\\x82.jpg") + why}));

    // The scratch folder's removal goes by text names.
    for (const QByteArray& f : folders) ::rmdir((root + f).constData());
    for (const QByteArray& f : files) ::unlink((root + f).constData());
}

// A link planted in a shared folder must not lead a run into a folder the user did not choose.
TEST(GetSubDirectories2016, LinksToFoldersAreNotDescended) {
    pvtest::ScratchDir dir;
    const QString tree = dir.path("tree");
    makeTree(dir.path(), {QStringLiteral("tree/a.jpg"), QStringLiteral("tree/sub/b.jpg"),
                          QStringLiteral("private/secret.jpg")});
    makeLink(QStringLiteral(".."), tree + QStringLiteral("/sub/loop"));        // back up the tree
    makeLink(tree + QStringLiteral("/sub"), tree + QStringLiteral("/A-sub"));  // met before sub
    makeLink(dir.path("private"), tree + QStringLiteral("/elsewhere"));        // out of the tree
    makeLink(tree + QStringLiteral("/self"), tree + QStringLiteral("/self"));
    makeLink(tree + QStringLiteral("/a.jpg"), tree + QStringLiteral("/photo.jpg"));
    makeLink(tree, dir.path("chosen"));

    // The chosen folder is walked even when it is a link: the user chose it.
    for (const QString& root : {tree, dir.path("chosen")}) {
        SCOPED_TRACE(root.toStdString());
        SkipLog told(root);
        pv::WalkContext ctx;
        ctx.onSkipped = told.handler();
        EXPECT_EQ(walk(root, true, ctx), (QStringList{"", "sub/"}));
        EXPECT_EQ(relative(root, collectFolderFiles(root, QStringLiteral("*.*"), ctx)),
                  (QStringList{"a.jpg", "photo.jpg", "sub/b.jpg"}));
        EXPECT_EQ(told.lines, QStringList{});  // a link to a folder is simply no subfolder
    }
}

// A subfolder swapped for a link while the walk is under way (between reading its parent and
// reading it, or its own subfolders) leads nowhere else either, wherever the swap falls.
TEST(CollectFolderFiles, AFolderReplacedByALinkMidWalkIsNotEntered) {
    for (int swapAt = 1;; ++swapAt) {
        SCOPED_TRACE(swapAt);
        pvtest::ScratchDir dir;
        const QString tree = dir.path("tree");
        makeTree(dir.path(), {QStringLiteral("tree/a.jpg"), QStringLiteral("tree/sub/deeper/b.jpg"),
                              QStringLiteral("private/secret.jpg"),
                              QStringLiteral("private/deeper/secret.jpg")});
        int calls = 0;
        bool swapped = false;
        pv::WalkContext ctx;
        ctx.yield = [&] {
            if (++calls != swapAt) return;
            const QByteArray sub = QFile::encodeName(tree + QStringLiteral("/sub"));
            const QByteArray moved = QFile::encodeName(dir.path("moved"));
            ASSERT_EQ(::rename(sub.constData(), moved.constData()), 0);
            makeLink(dir.path("private"), tree + QStringLiteral("/sub"));
            swapped = true;
        };
        const QStringList files = collectFolderFiles(tree, QStringLiteral("*.*"), ctx);
        for (const QString& f : files)
            EXPECT_FALSE(f.contains(QStringLiteral("secret"))) << f.toStdString();
        if (!swapped) break;  // past the walk's last yield
    }
}

TEST(GetSubDirectories2016, NameAndPathLimits) {
    pvtest::ScratchDir dir;
    const QString longest(NAME_MAX, u'n');
    const QString shorter(NAME_MAX - 1, u's');
    makeTree(dir.path(), {longest + QStringLiteral("/"), shorter + QStringLiteral("/")});
    // A subfolder name of NAME_MAX bytes is left out, one byte less is walked.
    EXPECT_EQ(walk(dir.path()), (QStringList{"", shorter + u'/'}));
}

// A chain of folders deeper than PATH_MAX, each holding one file: only paths the system can
// open by name come back, and nothing breaks on the way down.
TEST(GetSubDirectories2016, TreesBeyondThePathLimit) {
    pvtest::ScratchDir dir;
    // Deep trees outlive the usual removal; rm works relative to each folder.
    struct RemoveDeepTree {
        QByteArray path;
        ~RemoveDeepTree() { std::system(("rm -rf '" + path + "'").constData()); }
    } cleanup{QFile::encodeName(dir.path())};
    const QByteArray level(200, 'd');
    const int depth = PATH_MAX / (level.size() + 1) + 3;
    int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int k = 0; k <= depth; ++k) {
        const int file = ::openat(fd, "f.jpg", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
        if (k == depth) break;
        ASSERT_EQ(::mkdirat(fd, level.constData(), 0755), 0);
        const int next = ::openat(fd, level.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);

    SkipLog told(dir.path());
    pv::WalkContext ctx;
    ctx.onSkipped = told.handler();
    const QStringList files = collectFolderFiles(dir.path(), QStringLiteral("*.jpg"), ctx);
    // Where the tree goes beyond reach, the first folder out of reach is told.
    ASSERT_EQ(told.lines.size(), 1);
    EXPECT_TRUE(told.lines[0].endsWith(QStringLiteral(": file name too long")));
    const qsizetype base = QFile::encodeName(dir.path()).size();
    qsizetype expected = 0;
    for (int k = 0; k <= depth; ++k) {
        const qsizetype folderWithSep = base + k * (level.size() + 1) + 1;
        if (folderWithSep >= PATH_MAX || folderWithSep + 5 >= PATH_MAX) break;
        ++expected;
    }
    EXPECT_GT(expected, 10);
    EXPECT_EQ(files.size(), expected);
    for (const QString& f : files) EXPECT_TRUE(pv::IsOpenableFile(f)) << f.size();
}

TEST(CollectFolderFiles, FolderOrderAndTheFileFilters) {
    pvtest::ScratchDir dir;
    makeTree(dir.path(), {QStringLiteral("a.jpg"), QStringLiteral("~a.jpg"),
                          QStringLiteral(".h.jpg"),  // hidden regular file: 34, left out
                          QStringLiteral("sub/b.png"), QStringLiteral(".hidden/c.jpg"),
                          QStringLiteral("sub/~lock.png")});
    makeLink(dir.path("a.jpg"), dir.path(".l.jpg"));  // hidden link: 1058, kept
    const QStringList expected{".l.jpg", "a.jpg", ".hidden/c.jpg", "sub/b.png"};

    pvtest::FakePrompts prompts;
    int failures = 0;
    const auto onFailure = [&](const QString&, const QString&) { ++failures; };
    int yields = 0;
    const pv::WalkContext ctx{&prompts, [&] { ++yields; }};
    EXPECT_EQ(relative(dir.path(), collectFolderFiles(dir.path(), QStringLiteral("*.*"), ctx,
                                                      onFailure)),
              expected);
    // A chosen folder that already ends in a separator gives the same tidy paths.
    EXPECT_EQ(relative(dir.path(), collectFolderFiles(dir.path() + u'/', QStringLiteral("*.*"))),
              expected);
    EXPECT_EQ(relative(dir.path(), collectFolderFiles(dir.path(), QStringLiteral("*.PNG"))),
              (QStringList{"sub/b.png"}));
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_GT(yields, 0);
}

TEST(CollectFolderFiles, SkipFileIsAskedWithPathAndName) {
    pvtest::ScratchDir dir;
    makeTree(dir.path(), {QStringLiteral("a.jpg"), QStringLiteral("a-grayscale.jpg"),
                          QStringLiteral("sub/b.jpg"), QStringLiteral("sub/b-grayscale.jpg")});
    pv::WalkContext ctx;
    const QString root = dir.path();
    ctx.skipFile = [root](const QString& path, const QString& name) {
        EXPECT_TRUE(path.startsWith(root) && path.endsWith(u'/' + name)) << qPrintable(path);
        return name == QLatin1String("a-grayscale.jpg") || name == QLatin1String("b-grayscale.jpg");
    };
    EXPECT_EQ(relative(dir.path(), collectFolderFiles(dir.path(), QStringLiteral("*.jpg"), ctx)),
              (QStringList{"a.jpg", "sub/b.jpg"}));
}

int openDescriptors() { return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).count()); }

// The window and the command line abandon a walk by throwing from yield: it must come often,
// also in the middle of one huge folder, and a throw must leave nothing open.
TEST(Walks, AYieldThatThrowsEndsTheWalkAtOnce) {
    pvtest::ScratchDir dir;
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    for (int i = 0; i < 3000; ++i) {
        const QByteArray name = root + QByteArray::number(i) + ".jpg";
        ASSERT_EQ(::close(::creat(name.constData(), 0644)), 0);
    }
    struct Abandoned {};
    const struct {
        const char* walk;
        std::function<void(const pv::WalkContext&)> run;
    } cases[] = {
        {"GetSubDirectories2016", [&](const pv::WalkContext& ctx) { walk(dir.path(), true, ctx); }},
        {"collectFolderFiles",
         [&](const pv::WalkContext& ctx) { collectFolderFiles(dir.path(), "*.jpg", ctx); }},
    };
    const int before = openDescriptors();
    for (const auto& c : cases) {
        for (int throwAt = 1; throwAt <= 8; ++throwAt) {
            SCOPED_TRACE(std::string(c.walk) + ", throw at call " + std::to_string(throwAt));
            int calls = 0;
            pv::WalkContext ctx;
            ctx.yield = [&] {
                if (++calls == throwAt) throw Abandoned{};
            };
            EXPECT_THROW(c.run(ctx), Abandoned);
            EXPECT_EQ(calls, throwAt);
        }
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(CollectFolderFiles, UnicodeNamesThroughout) {
    pvtest::ScratchDir dir;
    const QStringList names{QStringLiteral("Εικόνα.jpg"), QStringLiteral("Фото.jpg"),
                            QStringLiteral("写真.jpg"), QStringLiteral("🎨.jpg"),
                            QStringLiteral("Папка/ночь.jpg")};
    makeTree(dir.path(), names);
    // A name of exactly NAME_MAX bytes, two to a letter.
    const QString longName = QString(NAME_MAX / 2 - 2, QChar(0x0416)) + QStringLiteral("a.jpg");
    ASSERT_EQ(QFile::encodeName(longName).size(), NAME_MAX);
    makeTree(dir.path(), {longName});
    const QStringList files = collectFolderFiles(dir.path(), QStringLiteral("*.jpg"));
    EXPECT_EQ(relative(dir.path(), files),
              (QStringList{names[0], longName, names[1], names[2], names[3], names[4]}));
    for (const QString& f : files) EXPECT_TRUE(pv::IsOpenableFile(f)) << f.toStdString();
}

TEST(CollectFolderFiles, AFolderThatCannotBeListedIsPassedOnOnce) {
    pvtest::ScratchDir dir;
    QStringList failed;
    const QString missing = dir.path("missing");
    const QStringList files =
        collectFolderFiles(missing, QStringLiteral("*.*"), {},
                           [&](const QString& folder, const QString& description) {
                               failed << folder;
                               EXPECT_TRUE(description.startsWith(QStringLiteral("Path not found")));
                           });
    EXPECT_TRUE(files.isEmpty());
    EXPECT_EQ(failed, QStringList{missing});

    // Told once in all: through onListingFailure when it is given, else through onSkipped.
    SkipLog told(dir.path());
    pv::WalkContext ctx;
    ctx.onSkipped = told.handler();
    failed.clear();
    collectFolderFiles(missing, QStringLiteral("*.*"), ctx,
                       [&](const QString& folder, const QString&) { failed << folder; });
    EXPECT_EQ(failed, QStringList{missing});
    EXPECT_EQ(told.lines, QStringList{});
    collectFolderFiles(missing, QStringLiteral("*.*"), ctx);
    EXPECT_EQ(told.lines, QStringList{"missing: no such file or directory"});
    told.lines.clear();
    walk(missing, true, ctx);
    EXPECT_EQ(told.lines, QStringList{"missing: no such file or directory"});
}

// Permission checks run as nobody: root may read anything.
class UnreadableFolders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        makeTree(dir.path(), {QStringLiteral("R/a.jpg"), QStringLiteral("R/A/b.jpg"),
                              QStringLiteral("R/B/c.jpg"), QStringLiteral("R/B/B1/d.jpg"),
                              QStringLiteral("R/C/e.jpg")});
    }
    void block(const char* folder) {
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path(QString::fromUtf8(folder))).constData(), 0), 0);
    }

    pvtest::ScratchDir dir;
};

TEST_F(UnreadableFolders, AreDroppedWithoutAMessage) {
    block("R/B");
    const QString root = dir.path("R");
    const int code = pvtest::runAsNobody([&] {
        pvtest::FakePrompts prompts;
        int failures = 0;
        const QStringList files =
            collectFolderFiles(root, QStringLiteral("*.*"), {&prompts, {}},
                               [&](const QString&, const QString&) { ++failures; });
        if (relative(root, files) != QStringList{"a.jpg", "A/b.jpg", "C/e.jpg"}) return 1;
        if (failures != 0 || !prompts.shown.empty()) return 2;
        try {
            ListFolderFiles(root + QStringLiteral("/B"), QStringLiteral("*.*"));
            return 3;
        } catch (const pv::EngineError& e) {
            return e.number() == pv::errnum::PermissionDenied ? 0 : 4;
        }
    });
    EXPECT_EQ(code, 0);
}

TEST_F(UnreadableFolders, AChosenFolderDeniedAddsNothing) {
    block("R");
    const QString root = dir.path("R");
    const int code = pvtest::runAsNobody([&] {
        pvtest::FakePrompts prompts;
        int failures = 0;
        const QStringList files =
            collectFolderFiles(root, QStringLiteral("*.*"), {&prompts, {}},
                               [&](const QString&, const QString&) { ++failures; });
        return files.isEmpty() && failures == 0 && prompts.shown.empty() ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

// Asked, the walk tells each folder it leaves out once, whether it leaves the list (onSkipped)
// or stays for the listing of its files (onListingFailure).
TEST_F(UnreadableFolders, AreToldOnceWhenAsked) {
    const struct {
        const char* folder;
        mode_t mode;
        QStringList walked;
        QStringList files;
        QStringList told;
    } cases[] = {
        {"R/B", 0, {"", "A/", "C/"}, {"a.jpg", "A/b.jpg", "C/e.jpg"}, {"B: permission denied"}},
        {"R/B/B1", 0, {"", "A/", "B/", "C/"}, {"a.jpg", "A/b.jpg", "B/c.jpg", "C/e.jpg"},
         {"B/B1: permission denied"}},
        // Its names can be read, but nothing in it can be looked at.
        {"R/B", 0444, {"", "A/", "B/", "C/"}, {"a.jpg", "A/b.jpg", "B/c.jpg", "C/e.jpg"},
         {"B/B1: permission denied"}},
        {"R", 0, {}, {}, {".: permission denied"}},
    };
    const QString root = dir.path("R");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " mode " + std::to_string(c.mode));
        const QByteArray blocked = QFile::encodeName(dir.path(QString::fromUtf8(c.folder)));
        ASSERT_EQ(::chmod(blocked.constData(), c.mode), 0);
        const int code = pvtest::runAsNobody([&] {
            pvtest::FakePrompts prompts;
            SkipLog told(root);
            pv::WalkContext ctx{&prompts, {}};
            ctx.onSkipped = told.handler();
            int failures = 0;
            const QStringList files =
                collectFolderFiles(root, QStringLiteral("*.*"), ctx,
                                   [&](const QString&, const QString&) { ++failures; });
            if (relative(root, files) != c.files) return 1;
            if (told.lines != c.told) return 2;
            if (failures != 0 || !prompts.shown.empty()) return 3;
            told.lines.clear();
            if (walk(root, true, ctx) != c.walked) return 4;
            return told.lines == c.told ? 0 : 5;
        });
        EXPECT_EQ(code, 0);
        ASSERT_EQ(::chmod(blocked.constData(), 0755), 0);
    }
}

// Other listing failures (here: out of file descriptors) end the folder's handling but keep it.
TEST_F(UnreadableFolders, OtherFailuresKeepTheFolder) {
#if defined(PV_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the sanitizer runtime needs file descriptors of its own";
#endif
    const QString root = dir.path("R");
    const int code = pvtest::runAsNobody([&] {
        const rlimit few{32, 32};
        const int any = ::open("/dev/null", O_RDONLY);
        if (any < 0 || ::setrlimit(RLIMIT_NOFILE, &few) != 0) return 5;
        while (::dup(any) >= 0) {
        }
        QStringList folders{root + u'/'};
        GetSubDirectories2016(folders, true, {});
        if (folders != QStringList{root + u'/'}) return 1;
        try {
            ListFolderFiles(root, QStringLiteral("*.*"));
            return 2;
        } catch (const pv::EngineError& e) {
            const int n = e.number();
            if (n == pv::errnum::PermissionDenied || n == pv::errnum::PathNotFound) return 3;
        }

        // Asked, the folder kept is told once: by the walk alone, or by the listing after it.
        SkipLog told(root);
        pv::WalkContext ctx;
        ctx.onSkipped = told.handler();
        const QStringList tooMany{QStringLiteral(".: too many open files")};
        GetSubDirectories2016(folders, true, ctx);
        if (folders != QStringList{root + u'/'} || told.lines != tooMany) return 4;
        told.lines.clear();
        int failures = 0;
        collectFolderFiles(root, QStringLiteral("*.*"), ctx,
                           [&](const QString&, const QString&) { ++failures; });
        if (failures != 1 || !told.lines.isEmpty()) return 5;
        collectFolderFiles(root, QStringLiteral("*.*"), ctx);
        return told.lines == tooMany ? 0 : 6;
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
