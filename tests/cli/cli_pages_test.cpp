// SPDX-License-Identifier: GPL-3.0-or-later
// What pencilvane-cli writes, compared whole: its pages against the engine's page made with the
// same options, and its book's sheets against the pages the run made, on the paper asked for.

#include "bookinfo.h"
#include "engine/book/coloringbook.h"
#include "engine/run/conversion.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <grp.h>
#include <unistd.h>

namespace {

using CliRun = pvtest::ProgramRun;

CliRun runCli(const QStringList& args, const QString& workingDir,
              const QString& program = QStringLiteral(PV_CLI_PATH),
              const std::function<void()>& modifier = {}) {
    return pvtest::runProgram(program, args, workingDir, modifier);
}

// A real photo larger than the page size asked for (1620 x 1280), with fine detail for --auto
// and --despeckle to act on.
const QString kPhoto = QStringLiteral(PV_SAMPLES_DIR "/honeybee.jpg");

struct PageCase {
    const char* name;
    std::vector<const char*> args;
    bool autoValues;
    int maxSide;
    bool despeckle;
    pv::PageStyle style = pv::PageStyle::Filter;
    int detail = 3;
};

class CliPageOptions : public ::testing::TestWithParam<PageCase> {};

// Each page option reaches the page: the page is, byte for byte, the engine's page of that photo
// with that option, which is not the page without it.
TEST_P(CliPageOptions, ThePageIsTheEnginesPageWithThem) {
    pvtest::ensureCoreApplication();
    const PageCase c = GetParam();
    pvtest::ScratchDir dir;
    for (const char* folder : {"out", "expected"}) QDir(dir.path()).mkpath(folder);
    ASSERT_TRUE(QFile::copy(kPhoto, dir.path("bee.jpg")));
    pv::ConversionSettings plain;
    pv::ConversionSettings chosen;
    chosen.page.autoValues = c.autoValues;
    chosen.page.maxSide = c.maxSide;
    chosen.page.despeckle = c.despeckle;
    chosen.page.style = c.style;
    chosen.page.detail = c.detail;
    ASSERT_TRUE(pv::convertFile(dir.path("bee.jpg"), dir.path("expected/plain.jpg"), plain).ok());
    ASSERT_TRUE(pv::convertFile(dir.path("bee.jpg"), dir.path("expected/chosen.jpg"), chosen).ok());
    const QByteArray expected = pvtest::readBytes(dir.path("expected/chosen.jpg"));
    ASSERT_NE(expected, pvtest::readBytes(dir.path("expected/plain.jpg")))
        << "the option leaves this photo's page as it was";

    QStringList args{"-o", "out"};
    for (const char* a : c.args) args << QLatin1String(a);
    args << "bee.jpg";
    const CliRun r = runCli(args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(pvtest::readBytes(dir.path("out/bee-grayscale.jpg")), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Options, CliPageOptions,
    ::testing::Values(PageCase{"Auto", {"--auto"}, true, 0, false},
                      PageCase{"Size1200", {"--size", "1200"}, false, 1200, false},
                      PageCase{"Despeckle", {"--despeckle"}, false, 0, true},
                      PageCase{"All", {"--despeckle", "--size=1200", "--auto"}, true, 1200, true},
                      PageCase{"Outlines", {"--outlines", "--size", "800", "--detail=2"}, false,
                               800, false, pv::PageStyle::Outlines, 2}),
    [](const ::testing::TestParamInfo<PageCase>& p) { return std::string(p.param.name); });

// Owned by the user the run is made as, so only the blocker stands in the way.
void giveToNobody(const QString& path) {
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
}

struct Blocker {
    const char* name;
    void (*place)(const QString& page);
};

void readOnlyPage(const QString& page) {
    // A gray JPEG, as pages were before they carried the program's mark: a page of ours.
    ASSERT_TRUE(pvtest::makeTestPicture(8, 8).convertToFormat(QImage::Format_Grayscale8)
                    .save(page, "JPEG"));
    giveToNobody(page);
    ASSERT_TRUE(QFile::setPermissions(page, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
}

void folderInTheWay(const QString& page) {
    ASSERT_TRUE(QDir().mkdir(page));
    giveToNobody(page);
}

class CliBookSheets : public ::testing::TestWithParam<Blocker> {};

// A file whose page was made but could not be saved failed: it is named, counted as failed, and
// the book holds only the pages written, in order. As an ordinary user when the tests run as
// root, so a read-only page is read-only the usual way; the binary is copied where that user
// can run it.
TEST_P(CliBookSheets, AFileThatFailedAtItsSaveIsNotInTheBook) {
    pvtest::ScratchDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    for (const char* folder : {"in", "out"}) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
        giveToNobody(dir.path(folder));
    }
    const struct {
        const char* name;
        int width, height;
    } photos[] = {{"a.png", 90, 40}, {"b.png", 70, 50}, {"c.png", 40, 90}};
    QStringList args{"-o", "out", "--pdf", "out/book.pdf"};
    for (const auto& p : photos) {
        const QString path = dir.path(QStringLiteral("in/") + QLatin1String(p.name));
        ASSERT_TRUE(pvtest::makeTestPicture(p.width, p.height, qHash(QLatin1String(p.name)))
                        .save(path, "PNG"));
        args << path;
    }
    const QString blocked = dir.path("out/b-grayscale.jpg");
    GetParam().place(blocked);
    const QByteArray before = QFileInfo(blocked).isFile() ? pvtest::readBytes(blocked) : QByteArray();
    ASSERT_TRUE(QFile::copy(QStringLiteral(PV_CLI_PATH), dir.path("pencilvane-cli")));

    const CliRun r = runCli(args, dir.path(), dir.path("pencilvane-cli"), [] {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
    });
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(dir.path("in/b.png") + ": ")) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Converted 2 of 3 files (1 failed).")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("The book " + dir.path("out/book.pdf") + " holds 2 pages."))
        << r.out.toStdString();
    const pvtest::BookInfo book = pvtest::readBook(dir.path("out/book.pdf"));
    EXPECT_EQ(book.pages, 2);
    EXPECT_EQ(book.pictures, (QStringList{"90x40 gray", "40x90 gray"}));
    if (!before.isEmpty()) {
        EXPECT_EQ(pvtest::readBytes(blocked), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Blockers, CliBookSheets,
                         ::testing::Values(Blocker{"ReadOnlyPage", readOnlyPage},
                                           Blocker{"FolderInTheWay", folderInTheWay}),
                         [](const ::testing::TestParamInfo<Blocker>& p) {
                             return std::string(p.param.name);
                         });

// Someone's file at beach's page name, made from the page the first run wrote (its bytes).
struct UsersFile {
    const char* name;
    const char* extension;  // of the pages: "jpg", or "png" with --png
    QByteArray (*make)(const QByteArray& page);
};

// The page coloured in an editor that keeps the JPEG comments, ours among them.
QByteArray colouredKeepingComments(const QByteArray& page) {
    QImage coloured = QImage::fromData(page).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < coloured.height(); ++y)
        for (int x = 0; x < coloured.width() / 2; ++x)
            coloured.setPixel(x, y, qRgb(qGray(coloured.pixel(x, y)), 40, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(coloured.save(&buffer, "JPEG", 90));
    // Both files start with the start marker and an 18-byte JFIF header; the page's comments
    // follow it up to its first table.
    const QByteArray comments = page.mid(20, page.indexOf("\xFF\xDB") - 20);
    EXPECT_TRUE(comments.contains("Pencilvane coloring page"));
    return bytes.left(20) + comments + bytes.mid(20);
}

// A black-and-white photo from a camera: gray, with its EXIF.
QByteArray grayPhotoWithExif(const QByteArray&) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(pvtest::makeTestPicture(64, 48, 5).convertToFormat(QImage::Format_Grayscale8)
                    .save(&buffer, "JPEG", 90));
    const QByteArray exif = QByteArray("\xFF\xE1\x00\x2A" "Exif\0\0", 10) + QByteArray(34, '\0');
    return bytes.left(20) + exif + bytes.mid(20);
}

// A gray PNG from a drawing program, which names itself in a text.
QByteArray grayPngWithText(const QByteArray&) {
    QImage gray = pvtest::makeTestPicture(64, 48, 6).convertToFormat(QImage::Format_Grayscale8);
    gray.setText(QStringLiteral("Software"), QStringLiteral("a drawing program"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(gray.save(&buffer, "PNG"));
    return bytes;
}

void PrintTo(const UsersFile& f, std::ostream* os) { *os << f.name; }

class CliUsersFile : public ::testing::TestWithParam<UsersFile> {};

// A file at a page's name that is not a page as this program wrote it is the user's, gray or
// not, whatever comments it kept: it keeps its bytes, the page takes the next number, a walk
// converts it like any photo, and no book binds it.
TEST_P(CliUsersFile, KeepsItsBytesIsWalkedAsAPhotoAndIsNeverBound) {
    const UsersFile c = GetParam();
    const QString ext = QLatin1String(c.extension);
    const QStringList format = ext == QLatin1String("png") ? QStringList{"--png"} : QStringList{};
    pvtest::ScratchDir dir;
    QDir(dir.path()).mkpath("d");
    ASSERT_TRUE(QFile::copy(kPhoto, dir.path("d/beach.jpg")));
    const QString page = dir.path("d/beach-grayscale." + ext);
    ASSERT_EQ(runCli(format + QStringList{"--size", "200", "d/beach.jpg"}, dir.path()).exitCode, 0);
    const QByteArray theirs = c.make(pvtest::readBytes(page));
    ASSERT_TRUE(pvtest::writeBytes(page, theirs));

    const CliRun r = runCli(format + QStringList{"--size", "200", "d"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Converted 2 of 2 files.\n1 page was given a numbered name"))
        << r.out.toStdString();
    EXPECT_EQ(pvtest::readBytes(page), theirs);
    EXPECT_EQ(QDir(dir.path("d")).entryList(QDir::Files, QDir::Name),
              (QStringList{"beach-grayscale-2." + ext, "beach-grayscale-grayscale." + ext,
                           "beach-grayscale." + ext, "beach.jpg"}));

    const CliRun bound = runCli({"--book-from-pages", "book.pdf", page, dir.path("d/beach-grayscale-2." + ext)},
                                dir.path());
    EXPECT_EQ(bound.exitCode, 1);
    EXPECT_TRUE(bound.err.contains(page + ": not a page of this program")) << bound.err.toStdString();
    EXPECT_TRUE(bound.out.contains("Bound 1 of 2 pages (1 refused).")) << bound.out.toStdString();
    EXPECT_EQ(pvtest::readBytes(page), theirs);
}

INSTANTIATE_TEST_SUITE_P(Files, CliUsersFile,
                         ::testing::Values(UsersFile{"ColouredKeepingOurComments", "jpg", colouredKeepingComments},
                                           UsersFile{"GrayPhotoWithExif", "jpg", grayPhotoWithExif},
                                           UsersFile{"GrayPngWithText", "png", grayPngWithText}),
                         [](const ::testing::TestParamInfo<UsersFile>& p) { return std::string(p.param.name); });

// The book's sheets are the paper asked for; without --paper, the locale's.
TEST(CliBookPaper, TheSheetsAreThePaperAskedFor) {
    pvtest::ensureCoreApplication();
    const QSizeF a4(595.276, 841.89), letter(612, 792);
    const struct {
        std::vector<const char*> args;
        QSizeF points;
    } cases[] = {
        {{"--paper", "a4"}, a4},
        {{"--paper=letter"}, letter},
        {{"--paper", "A4"}, a4},
        {{}, pv::defaultPaper() == pv::Paper::A4 ? a4 : letter},
    };
    pvtest::ScratchDir dir;
    for (const char* name : {"a.png", "b.png"})
        ASSERT_TRUE(pvtest::makeTestPicture(60, 40, qHash(QLatin1String(name))).save(dir.path(name)));
    for (const auto& c : cases) {
        QStringList args{"--pdf", "book.pdf"};
        for (const char* a : c.args) args << QLatin1String(a);
        args << "a.png" << "b.png";
        SCOPED_TRACE(args.join(u' ').toStdString());
        const CliRun r = runCli(args, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const pvtest::BookInfo book = pvtest::readBook(dir.path("book.pdf"));
        ASSERT_EQ(book.pages, 2);
        ASSERT_EQ(book.sheets.size(), 2u);
        for (const QSizeF& sheet : book.sheets) {
            EXPECT_NEAR(sheet.width(), c.points.width(), 0.01);
            EXPECT_NEAR(sheet.height(), c.points.height(), 0.01);
        }
    }
}

// The book's name is printed at the end of the run as every name is, control characters shown:
// a tab or an escape sequence in it would act on the terminal; a newline would split the line.
TEST(CliBookName, IsPrintedWithItsControlCharactersShown) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(pvtest::makeTestPicture(60, 40).save(dir.path("a.png")));
    const CliRun r = runCli({"--pdf", "book\x1b[2J\t.pdf", "a.png"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("The book %1 holds 1 page.")
                                   .arg(dir.path(QStringLiteral("book\\x1B[2J\\x09.pdf")))))
        << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QChar(0x1b)));
    EXPECT_TRUE(QFileInfo::exists(dir.path(QStringLiteral("book\x1b[2J\t.pdf"))));
}

}  // namespace

// The book's own options: a cover first with the title typed, and one-sided sheets with a blank
// back after every sheet; each is refused without --pdf.
TEST(CliBookOptions, CoverTitleAndOneSidedReachTheBook) {
    pvtest::ensureCoreApplication();
    pvtest::ScratchDir dir;
    for (const char* name : {"a.png", "b.png"})
        ASSERT_TRUE(pvtest::makeTestPicture(60, 40, qHash(QLatin1String(name))).save(dir.path(name)));
    const CliRun r = runCli({"--pdf", "book.pdf", "--title", "Zoé's animals", "--one-sided",
                             "--outlines", "a.png", "b.png"},
                            dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Cover, blank, page, blank, page, blank.
    EXPECT_EQ(pvtest::readBook(dir.path("book.pdf")).pages, 6);
    const QString text = pvtest::runTool(QStringLiteral("pdftotext"),
                                         {dir.path("book.pdf"), QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Zoé's animals"))) << text.toStdString();
    for (const char* bookOnly : {"--title", "--one-sided", "--cover"}) {
        QStringList args{QLatin1String(bookOnly)};
        if (QLatin1String(bookOnly) == QLatin1String("--title")) args << "T";
        const CliRun refused = runCli(args << "a.png", dir.path());
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_TRUE(refused.err.contains(QStringLiteral("option %1 is for the book: give --pdf FILE too")
                                             .arg(QLatin1String(bookOnly))))
            << refused.err.toStdString();
    }
}
