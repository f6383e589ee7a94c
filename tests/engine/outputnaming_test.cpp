// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/files/outputnaming.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <unistd.h>

namespace {

using pv::OutputOption;
using pv::PathStyle;

// Checks how output names and paths are derived from input photos under Windows and Posix path
// rules. The tests cover the grayscale file name, where it is placed, how the program's own page
// files are recognised and numbered, and how a PageAssigner keeps photos apart. The shared
// kPathCases table drives both the parameterised path test and the trailing-separator test, so one
// row is checked twice.
constexpr auto W = PathStyle::Windows;
constexpr auto P = PathStyle::Posix;
constexpr auto ToFolder = OutputOption::ToFolder;
constexpr auto Beside = OutputOption::BesideInput;

TEST(OutputFileName, KeepsTheNameUpToItsLastDot) {
    struct Case {
        PathStyle style;
        const char* input;
        const char* expected;
    };
    // The stem is cut at the last dot after the style's last separator, so "Pics.old" is ignored,
    // "a..b" gives "a." and "scan." gives "scan". Under Windows only a backslash splits, so
    // "D:/Pics/x.png" keeps its folder text; under Posix a backslash is part of the name.
    const Case cases[] = {
        {W, R"(D:\Pics\Cat.PNG)", "Cat-grayscale.jpg"},
        {W, R"(D:\Pics\a.b.png)", "a.b-grayscale.jpg"},
        {W, R"(D:\Pics\.gif)", "-grayscale.jpg"},
        {W, R"(D:\Pics\scan)", "scan-grayscale.jpg"},
        {W, R"(D:\Pics\scan.)", "scan-grayscale.jpg"},
        {W, R"(D:\Pics\a..b)", "a.-grayscale.jpg"},
        {W, R"(D:\Pics.old\scan)", "scan-grayscale.jpg"},
        {W, "D:/Pics/x.png", "D:/Pics/x-grayscale.jpg"},
        {P, "/pics/Cat.PNG", "Cat-grayscale.jpg"},
        {P, "/pics/a.b.png", "a.b-grayscale.jpg"},
        {P, "/pics/.gif", "-grayscale.jpg"},
        {P, "/pics/scan", "scan-grayscale.jpg"},
        {P, "/pics.old/scan", "scan-grayscale.jpg"},
        {P, R"(/pics/a\b.png)", R"(a\b-grayscale.jpg)"},
        {P, "scan.tif", "scan-grayscale.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(pv::outputFileName(QString::fromUtf8(c.input), c.style).toStdString(),
                  std::string(c.expected));
    }
    // The third argument replaces the default jpg extension, so "a.b.png" with "png" becomes
    // "a.b-grayscale.png".
    EXPECT_EQ(pv::outputFileName("/p/a.b.png", P, "png"), QStringLiteral("a.b-grayscale.png"));
}

struct PathCase {
    PathStyle style;
    const char* row;
    OutputOption option;
    const char* folder;
    const char* expected;
};

// Googletest finds this overload by argument-dependent lookup and uses it to name each
// parameterised case in failure output instead of dumping raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << (c.style == W ? "[win] " : "[posix] ") << c.row
        << (c.option == ToFolder ? " to folder " : " beside input, folder ") << c.folder << " -> "
        << c.expected;
}

// Folders join with exactly one separator whether or not they end in one, so "/" plus x.png gives
// "/x-grayscale.jpg". A Windows UNC input keeps its leading double backslash, while a Posix
// "//srv/share" comes back as "/srv/share".
const PathCase kPathCases[] = {
    {W, R"(D:\Pics\Cat.PNG)", ToFolder, R"(C:\Out\)", R"(C:\Out\Cat-grayscale.jpg)"},
    {W, R"(D:\Pics\a.b.jpeg)", ToFolder, R"(C:\Out\)", R"(C:\Out\a.b-grayscale.jpg)"},
    {W, R"(D:\Pics\.gif)", ToFolder, R"(C:\Out\)", R"(C:\Out\-grayscale.jpg)"},
    {W, R"(\\srv\share\x.bmp)", ToFolder, R"(C:\Out\)", R"(C:\Out\x-grayscale.jpg)"},
    {W, R"(D:\Pics\Cat.PNG)", Beside, R"(C:\Out\)", R"(D:\Pics\Cat-grayscale.jpg)"},
    {W, R"(D:\Pics\a.b.jpeg)", Beside, R"(C:\Out\)", R"(D:\Pics\a.b-grayscale.jpg)"},
    {W, R"(D:\Pics\.gif)", Beside, R"(C:\Out\)", R"(D:\Pics\-grayscale.jpg)"},
    {W, R"(\\srv\share\x.bmp)", Beside, R"(C:\Out\)", R"(\\srv\share\x-grayscale.jpg)"},
    {W, R"(D:\Pics\scan)", ToFolder, R"(C:\Out)", R"(C:\Out\scan-grayscale.jpg)"},
    {W, R"(D:\Pics\a.b.png)", Beside, "", R"(D:\Pics\a.b-grayscale.jpg)"},
    {W, R"(D:\Pics\x.png)", ToFolder, R"(\\nas\out)", R"(\\nas\out\x-grayscale.jpg)"},
    // A bare name has no folder: the result stays beside it, not at a UNC "server".
    {W, "x.png", Beside, "", "x-grayscale.jpg"},

    {P, "/pics/Cat.PNG", ToFolder, "/out/", "/out/Cat-grayscale.jpg"},
    {P, "/pics/a.b.jpeg", ToFolder, "/out/", "/out/a.b-grayscale.jpg"},
    {P, "/pics/.gif", ToFolder, "/out/", "/out/-grayscale.jpg"},
    {P, "//srv/share/x.bmp", ToFolder, "/out/", "/out/x-grayscale.jpg"},
    {P, "/pics/Cat.PNG", Beside, "/out/", "/pics/Cat-grayscale.jpg"},
    {P, "/pics/a.b.jpeg", Beside, "/out/", "/pics/a.b-grayscale.jpg"},
    {P, "/pics/.gif", Beside, "/out/", "/pics/-grayscale.jpg"},
    {P, "//srv/share/x.bmp", Beside, "/out/", "/srv/share/x-grayscale.jpg"},
    {P, "/pics/scan", ToFolder, "/out", "/out/scan-grayscale.jpg"},
    {P, "/pics/a.b.png", Beside, "", "/pics/a.b-grayscale.jpg"},
    {P, "/x.png", Beside, "", "/x-grayscale.jpg"},
    {P, "/pics/x.png", ToFolder, "/", "/x-grayscale.jpg"},
    // A bare name has no folder: the result stays beside it, not at the root.
    {P, "x.png", Beside, "", "x-grayscale.jpg"},
};

class OutputPathTest : public ::testing::TestWithParam<PathCase> {};

// Both sides become std::string so a mismatch prints readable paths.
TEST_P(OutputPathTest, MatchesExpected) {
    const PathCase& c = GetParam();
    EXPECT_EQ(
        pv::outputPath(QString::fromUtf8(c.row), c.option, QString::fromUtf8(c.folder), c.style)
            .toStdString(),
        std::string(c.expected));
}

// Creates one test instance per kPathCases row, covering both styles.
INSTANTIATE_TEST_SUITE_P(BothStyles, OutputPathTest, ::testing::ValuesIn(kPathCases));

// For every ToFolder row, the result must be the same whether or not the folder ends in one
// separator.
TEST(OutputPath, FolderWithOrWithoutTrailingSeparatorAgrees) {
    for (const PathCase& c : kPathCases) {
        const QChar sep = pv::pathSeparator(c.style);
        QString bare = QString::fromUtf8(c.folder);
        // Folders shorter than two characters, such as "/", are skipped because trimming them
        // would leave an empty string.
        if (c.option != ToFolder || bare.size() < 2) continue;  // the root has nothing to trim
        SCOPED_TRACE(c.row);
        if (bare.endsWith(sep)) bare.chop(1);
        EXPECT_EQ(pv::outputPath(c.row, ToFolder, bare, c.style),
                  pv::outputPath(c.row, ToFolder, bare + sep, c.style));
    }
}

// The cases show that a page name is a stem ending in "-grayscale", optionally followed by "-" and
// digits, then exactly ".jpg", ".png" or ".svg" in lower case, with nothing after it, not even a
// newline.
TEST(PageFileName, KnowsTheProgramsOwnPages) {
    const struct {
        const char* name;
        bool page;
    } cases[] = {
        {"IMG_0001-grayscale.jpg", true},   {"IMG_0001-grayscale-2.jpg", true},
        {"pic-grayscale-17.png", true},     {"-grayscale.jpg", true},
        {"IMG_0001.jpg", false},            {"IMG_0001-grayscale.jpeg", false},
        {"IMG_0001-grayscale.JPG", false},  {"IMG_0001-grayscale-.jpg", false},
        {"IMG_0001-grayscale-2x.jpg", false}, {"grayscale.jpg", false},
        {"a-grayscale.jpg.bak", false},     {"a-grayscale.jpg\n", false},
        {"pic-grayscale-3.svg", true},      {"pic-grayscale.SVG", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pv::isPageFileName(QString::fromUtf8(c.name)), c.page);
    }
    // Page 1 keeps the unnumbered name, while page N inserts "-N" before the extension. A path
    // with no extension gets the suffix at the end, and dots in the folder are ignored.
    EXPECT_EQ(pv::numberedPagePath("/o/pic-grayscale.jpg", 1), QStringLiteral("/o/pic-grayscale.jpg"));
    EXPECT_EQ(pv::numberedPagePath("/o/pic-grayscale.jpg", 3), QStringLiteral("/o/pic-grayscale-3.jpg"));
    EXPECT_EQ(pv::numberedPagePath("/o.d/page", 2), QStringLiteral("/o.d/page-2"));
    // Only the extension changes; the page number stays in the stem.
    EXPECT_EQ(pv::companionPath("/o.d/pic-grayscale-2.jpg", "svg"), QStringLiteral("/o.d/pic-grayscale-2.svg"));
}

// The same photo always gets back its earlier page, and a different photo asking for a taken path
// gets the next free number. reservePhoto marks an existing photo as taken so that no page can
// overwrite it.
TEST(PageAssigner, TwoPhotosNeverShareAPage) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("out") && QDir(dir.path()).mkpath("real"));
    // Makes "link" a symbolic link to "real"; encodeName gives the local file-system encoding that
    // ::symlink expects.
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path("real")).constData(),
                        QFile::encodeName(dir.path("link")).constData()), 0);
    const QString out = dir.path("out/");
    // Two photos with the same file name in different folders both ask for IMG-grayscale.jpg.
    const QString a = dir.path("2019/IMG.JPG"), b = dir.path("2020/IMG.JPG");
    const QString other = dir.path("real/x-grayscale.jpg");  // a photo named like a page

    pv::PageAssigner pages;
    pages.reservePhoto(other);
    EXPECT_EQ(pages.assign(a, out + "IMG-grayscale.jpg"), out + "IMG-grayscale.jpg");
    EXPECT_EQ(pages.assign(b, out + "IMG-grayscale.jpg"), out + "IMG-grayscale-2.jpg");
    // Asking again for the same photo returns its first page rather than a new number.
    EXPECT_EQ(pages.assign(a, out + "IMG-grayscale.jpg"), out + "IMG-grayscale.jpg");  // listed twice
    EXPECT_EQ(pages.assign(b, out + "IMG-grayscale.jpg"), out + "IMG-grayscale-2.jpg");
    EXPECT_EQ(pages.assign(dir.path("c/IMG.png"), out + "IMG-grayscale.jpg"), out + "IMG-grayscale-3.jpg");
    // Through a linked folder the page is still the other photo itself.
    EXPECT_EQ(pages.assign(dir.path("x.png"), dir.path("link/x-grayscale.jpg")),
              dir.path("link/x-grayscale-2.jpg"));
    // A photo's own path is left for the engine to refuse.
    EXPECT_EQ(pages.assign(other, other), other);
}

}  // namespace
