// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pathhelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "testsupport.h"

namespace {

using pv::PathStyle;

enum class Helper { FolderPart, FileNamePart, Collapse };

struct StringCase {
    Helper helper;
    PathStyle style;
    const char* path;
    const char* expected;
};

// Gtest calls this to name a failing row by helper, style and strings instead of raw bytes; the
// names array is indexed by the Helper value, so a new Helper needs its name at the same position.
void PrintTo(const StringCase& c, std::ostream* os) {
    static const char* const names[] = {"GetFolderPart", "GetFileNamePart", "CollapseBackslashes"};
    *os << names[static_cast<int>(c.helper)]
        << (c.style == PathStyle::Windows ? "[win]" : "[posix]") << "(\"" << c.path << "\") == \""
        << c.expected << "\"";
}

// Short aliases keep each row of the case table on one readable line.
constexpr auto W = PathStyle::Windows;
constexpr auto P = PathStyle::Posix;
constexpr auto Folder = Helper::FolderPart;
constexpr auto Name = Helper::FileNamePart;
constexpr auto Collapse = Helper::Collapse;

// Worked rule from the rows: inside a path each pair of separators folds to one and an odd one is
// left over, so runs of 2, 3, 4, 5 become 1, 2, 2, 3; a leading run becomes exactly two
// backslashes on Windows but one slash on POSIX.
const StringCase kStringCases[] = {
    // Windows: backslash only, '/' is an ordinary character, a leading run becomes a UNC pair.
    {Folder, W, R"(C:\photos\a.jpg)", R"(C:\photos\)"},
    {Folder, W, "a.jpg", ""},
    {Folder, W, R"(C:\photos\)", R"(C:\photos\)"},
    {Folder, W, R"(C:\)", R"(C:\)"},
    {Folder, W, "C:", ""},
    {Folder, W, R"(\\server\share\x.png)", R"(\\server\share\)"},
    {Folder, W, "C:/photos/a.jpg", ""},
    {Folder, W, "", ""},
    {Name, W, R"(C:\photos\a.jpg)", "a.jpg"},
    {Name, W, "x.png", "x.png"},
    {Name, W, R"(C:\dir\)", ""},
    {Name, W, "C:/dir/x.png", "C:/dir/x.png"},
    {Name, W, "", ""},
    {Collapse, W, R"(C:\photos\\a.jpg)", R"(C:\photos\a.jpg)"},
    {Collapse, W, R"(C:\photos\\\a.jpg)", R"(C:\photos\\a.jpg)"},
    {Collapse, W, R"(C:\a\\\\b)", R"(C:\a\\b)"},
    {Collapse, W, R"(C:\a\\\\\b)", R"(C:\a\\\b)"},
    {Collapse, W, "", ""},
    {Collapse, W, R"(\)", R"(\\)"},
    {Collapse, W, R"(\\\\)", R"(\\)"},
    {Collapse, W, R"(\\\\server\\share)", R"(\\server\share)"},
    {Collapse, W, R"(\\server\share)", R"(\\server\share)"},
    {Collapse, W, R"(\folder\a.jpg)", R"(\\folder\a.jpg)"},
    {Collapse, W, "C://a//b", "C://a//b"},

    // POSIX: slash only, '\' is an ordinary character, a leading run folds to one.
    {Folder, P, "/photos/a.jpg", "/photos/"},
    {Folder, P, "a.jpg", ""},
    {Folder, P, "/photos/", "/photos/"},
    {Folder, P, "/", "/"},
    {Folder, P, "photos", ""},
    {Folder, P, "//server/share/x.png", "//server/share/"},
    {Folder, P, R"(\photos\a.jpg)", ""},
    {Folder, P, "", ""},
    {Name, P, "/photos/a.jpg", "a.jpg"},
    {Name, P, "x.png", "x.png"},
    {Name, P, "/dir/", ""},
    {Name, P, R"(\dir\x.png)", R"(\dir\x.png)"},
    {Name, P, "", ""},
    {Collapse, P, "/photos//a.jpg", "/photos/a.jpg"},
    {Collapse, P, "/photos///a.jpg", "/photos//a.jpg"},
    {Collapse, P, "/a////b", "/a//b"},
    {Collapse, P, "/a/////b", "/a///b"},
    {Collapse, P, "", ""},
    {Collapse, P, "/", "/"},
    {Collapse, P, "////", "/"},
    {Collapse, P, "////server//share", "/server/share"},
    {Collapse, P, "//server/share", "/server/share"},
    {Collapse, P, "/folder/a.jpg", "/folder/a.jpg"},
    {Collapse, P, R"(\\a\\\\b)", R"(\\a\\\\b)"},
};

// Each row of kStringCases becomes its own test, named after the row through PrintTo.
class PathStringTest : public ::testing::TestWithParam<StringCase> {};

// Dispatches on the row's helper and compares as std::string so a mismatch prints readable text.
TEST_P(PathStringTest, MatchesExpected) {
    const StringCase& c = GetParam();
    const QString path = QString::fromUtf8(c.path);
    QString got;
    // The switch has no default, so every Helper value needs a case here or got stays empty and
    // the row fails.
    switch (c.helper) {
        case Helper::FolderPart:
            got = pv::GetFolderPart(path, c.style);
            break;
        case Helper::FileNamePart:
            got = pv::GetFileNamePart(path, c.style);
            break;
        case Helper::Collapse:
            got = pv::CollapseBackslashes(path, c.style);
            break;
    }
    EXPECT_EQ(got.toStdString(), std::string(c.expected));
}

// Runs MatchesExpected once for each of the rows above, Windows and POSIX alike.
INSTANTIATE_TEST_SUITE_P(BothStyles, PathStringTest, ::testing::ValuesIn(kStringCases));

// Invariant for every path and both styles: the folder part followed by the name part rebuilds the
// input, even where the style treats the other separator as ordinary, e.g. a\\b under POSIX is
// folder "" and name a\\b.
TEST(PathStrings, FolderAndNameSplitThePathExactly) {
    for (const char* p :
         {R"(C:\photos\a.jpg)", R"(\\srv\share\)", "a.jpg", R"(a\\b)", "", "/x/y.png"}) {
        SCOPED_TRACE(p);
        const QString path = QString::fromUtf8(p);
        for (PathStyle style : {W, P}) {
            EXPECT_EQ(pv::GetFolderPart(path, style) + pv::GetFileNamePart(path, style), path);
        }
    }
}

// ---- File-system questions on a real scratch folder ----

class FileSystemHelpers : public ::testing::Test {
protected:
    // Builds one regular file, one folder, a link to each and a link to "gone", which is never
    // created and so dangles.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(pvtest::writeBytes(dir_.path("file.txt"), "x"));
        ASSERT_TRUE(QDir(dir_.path()).mkdir("folder"));
        ASSERT_TRUE(QFile::link(dir_.path("file.txt"), dir_.path("link-to-file")));
        ASSERT_TRUE(QFile::link(dir_.path("folder"), dir_.path("link-to-folder")));
        ASSERT_TRUE(QFile::link(dir_.path("gone"), dir_.path("dangling")));
    }
    pvtest::ScratchDir dir_;
};

// Each path is put to three helpers; GetShortFilename is expected to hand back the path unchanged
// when it exists and an empty string otherwise.
TEST_F(FileSystemHelpers, AnswerEachKindOfPath) {
    struct Case {
        QString path;
        bool exists;
        bool isDir;
    };
    const Case cases[] = {
        {dir_.path("missing.txt"), false, false},
        {dir_.path("file.txt"), true, false},
        // A folder counts as existing: anything whose metadata can be read does.
        {dir_.path("folder"), true, true},
        {dir_.path("folder") + '/', true, true},
        // Links are followed, so a dangling one is missing.
        {dir_.path("link-to-file"), true, false},
        {dir_.path("link-to-folder"), true, true},
        {dir_.path("dangling"), false, false},
        {dir_.path("file.txt/inside"), false, false},
        {QString(), false, false},
        // The C call would stop at the NUL and ask about "file.txt" instead.
        {dir_.path("file.txt") + QChar(u'\0') + "junk", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(pv::FileExists(c.path), c.exists);
        EXPECT_EQ(pv::IsDirectory(c.path), c.isDir);
        EXPECT_EQ(pv::GetShortFilename(c.path), c.exists ? c.path : QString());
    }
}

// A name with non-ASCII characters written to disk must be found and returned byte for byte.
TEST_F(FileSystemHelpers, UnicodeNamesAreFound) {
    const QString path = dir_.path(QString::fromUtf8("Schnee ❄ über Łódź.png"));
    ASSERT_TRUE(pvtest::writeBytes(path, "x"));
    EXPECT_TRUE(pv::FileExists(path));
    EXPECT_EQ(pv::GetShortFilename(path), path);
}

// ---- Desktop folder with the home folder pointed at a scratch folder ----

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    // Records the old value only when the variable is set, so the optional tells "unset" apart
    // from "set to empty".
    explicit ScopedEnv(const char* name) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
    }
    // Puts the old value back, or removes the variable when there was none, so later tests see the
    // environment they started with.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // encodeName turns the path into the local 8-bit form that setenv needs; the last argument 1
    // overwrites any current value.
    void set(const QString& value) const {
        ::setenv(name_, QFile::encodeName(value).constData(), 1);
    }

private:
    // The name is kept by pointer and not copied, so it must outlive the object; string literals
    // are used here.
    const char* name_;
    std::optional<std::string> old_;
};

class DesktopFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Points the per-user folders at home; the user-dirs file, if any, lies in home/.config.
    void useHome(const QString& home) {
        // Both variables are set so a user-dirs file from the real account cannot leak into the
        // test.
        home_.set(home);
        config_.set(home + "/.config");
    }
    // Creates missing parents too; an ASSERT failing inside this helper leaves only the helper,
    // not the calling test.
    void makeFolder(const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }

    pvtest::ScratchDir dir_;
    // Declared after dir_, so these are destroyed first and the environment is restored before the
    // scratch folder goes.
    ScopedEnv home_{"HOME"};
    ScopedEnv config_{"XDG_CONFIG_HOME"};
};

TEST_F(DesktopFolder, RealEnvironmentGivesAnExistingFolderWithOneSeparator) {
    const QString folder = pv::GetDesktopFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.endsWith('/'));
    // Exactly one trailing separator: a doubled one would show that a slash was appended to a path
    // already ending in one.
    EXPECT_TRUE(folder == "/" || !folder.endsWith("//")) << folder.toStdString();
    EXPECT_TRUE(pv::IsDirectory(folder)) << folder.toStdString();
}

// Each step adds a folder with a higher preference and the answer moves to it: home alone, then
// Pictures, then Desktop.
TEST_F(DesktopFolder, FallsBackFromDesktopToPicturesToHome) {
    const QString home = dir_.path("home");
    makeFolder(home);
    useHome(home);
    EXPECT_EQ(pv::GetDesktopFolder(), home + '/');

    makeFolder(home + "/Pictures");
    EXPECT_EQ(pv::GetDesktopFolder(), home + "/Pictures/");

    makeFolder(home + "/Desktop");
    EXPECT_EQ(pv::GetDesktopFolder(), home + "/Desktop/");
}

// The user-dirs entry names Bureau with $HOME expanded; it wins although a Desktop folder exists
// beside it.
TEST_F(DesktopFolder, FollowsTheUserDirsFile) {
    const QString home = dir_.path("home");
    makeFolder(home + "/.config");
    makeFolder(home + "/Bureau");
    makeFolder(home + "/Desktop");
    ASSERT_TRUE(
        pvtest::writeBytes(home + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"));
    useHome(home);
    EXPECT_EQ(pv::GetDesktopFolder(), home + "/Bureau/");
}

// HOME given with a trailing slash must still yield one separator, not home//.
TEST_F(DesktopFolder, TrailingSeparatorInHomeIsNotDoubled) {
    const QString home = dir_.path("home");
    makeFolder(home);
    useHome(home + '/');
    EXPECT_EQ(pv::GetDesktopFolder(), home + '/');
}

// A HOME that does not exist gives the root folder, not an empty string.
TEST_F(DesktopFolder, MissingHomeFallsBackToTheRoot) {
    // Service accounts such as nobody have a home that does not exist.
    useHome(dir_.path("nonexistent"));
    EXPECT_EQ(pv::GetDesktopFolder(), QStringLiteral("/"));
}

}  // namespace
