// SPDX-License-Identifier: GPL-3.0-or-later
// pencilvane-cli --svg and --book-from-pages: SVG pages beside Outline pages, and books bound
// from pages made earlier, in separate runs.

#include "bookinfo.h"
#include "cli/options.h"
#include "engine/booksheets.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/formats/pagemark/pagemark.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <vector>

namespace {

using CliRun = pvtest::ProgramRun;

CliRun runCli(const QStringList& args, const QString& workingDir) {
    return pvtest::runProgram(QStringLiteral(PV_CLI_PATH), args, workingDir);
}

QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

bool copySample(const char* name, const QString& to) {
    return QFile::copy(QStringLiteral(PV_SAMPLES_DIR "/") + QLatin1String(name), to);
}

pv::GrayImage grayPage(const QString& path) {
    const QImage picture = pv::loadPicture(path).convertToFormat(QImage::Format_Grayscale8);
    pv::GrayImage g = pv::GrayImage::allocate(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y)
        std::copy_n(picture.constScanLine(y), picture.width(),
                    g.pixels.get() + std::size_t(y) * std::size_t(g.width));
    return g;
}

TEST(CliSvgOptions, SvgNeedsOutlinesAndBindingTakesOnlyTheBooksOptions) {
    const struct {
        QStringList args;
        const char* error;
    } cases[] = {
        {{"--outlines", "--svg", "a.jpg"}, ""},
        {{"--svg", "--outlines", "--pdf", "b.pdf", "a.jpg"}, ""},
        {{"--svg", "a.jpg"}, "option --svg writes Outline pages as SVG: give --outlines too"},
        {{"--svg=1", "--outlines", "a.jpg"}, "option --svg takes no value"},
        {{"--book-from-pages", "b.pdf", "a-grayscale.jpg", "a-grayscale.svg"}, ""},
        {{"--book-from-pages=b.pdf", "--paper", "letter", "--one-sided", "--title", "T", "p.png"}, ""},
        {{"--book-from-pages", "b.pdf"}, "no pages given"},
        {{"--book-from-pages="}, "option --book-from-pages needs a file name"},
        {{"--book-from-pages", "b.pdf", "--outlines", "p.jpg"},
         "option --outlines is for making pages; --book-from-pages binds pages already made"},
        {{"-o", "out", "--book-from-pages", "b.pdf", "p.jpg"},
         "option --output-dir is for making pages; --book-from-pages binds pages already made"},
        {{"--book-from-pages", "b.pdf", "--pdf", "c.pdf", "p.jpg"},
         "--pdf and --book-from-pages both name the book: give one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const auto r = pv::cli::parseCliOptions(c.args, QStringLiteral("/work"));
        EXPECT_EQ(r.error.toStdString(), std::string(c.error));
    }
    const auto r = pv::cli::parseCliOptions({"--book-from-pages", "b.pdf", "p.svg", "/x/q.jpg"},
                                            QStringLiteral("/work"));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.options.bindPages);
    EXPECT_EQ(r.options.bookPath, QStringLiteral("/work/b.pdf"));
    EXPECT_EQ(r.options.inputs, (QStringList{"/work/p.svg", "/x/q.jpg"}));
}

// An SVG page takes its page's name and number; a foreign file at the SVG page's name keeps
// its bytes and both take the next number; a second run over the folder converts no page.
TEST(CliSvg, PagesAndTheirSvgPagesShareNamesAndAreNoPhotosLater) {
    pvtest::ScratchDir dir;
    QDir(dir.path()).mkpath("d");
    ASSERT_TRUE(copySample("tiger.jpg", dir.path("d/tiger.jpg")));
    ASSERT_TRUE(copySample("hopper.jpg", dir.path("d/hopper.jpg")));
    const QByteArray drawing = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
    // Someone's drawing at the hopper's SVG page: not a picture this program reads, so named.
    ASSERT_TRUE(pvtest::writeBytes(dir.path("d/hopper-grayscale.svg"), drawing));
    CliRun r = runCli({"--outlines", "--svg", "--size", "400", "--ext", "jpg", "d"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(filesIn(dir.path("d")),
              (QStringList{"hopper-grayscale-2.jpg", "hopper-grayscale-2.svg", "hopper-grayscale.svg",
                           "hopper.jpg", "tiger-grayscale.jpg", "tiger-grayscale.svg", "tiger.jpg"}));
    EXPECT_EQ(pvtest::readBytes(dir.path("d/hopper-grayscale.svg")), drawing);

    // Every file now: the SVG pages of ours are left out, the drawing is not ours and is named.
    r = runCli({"--outlines", "--svg", "--size", "400", "d"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Converted 2 of 3 files (1 failed)."))) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("hopper-grayscale.svg"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("tiger-grayscale.svg"))) << r.err.toStdString();
    EXPECT_EQ(pvtest::readBytes(dir.path("d/hopper-grayscale.svg")), drawing);
}

// An SVG page edited since it was written is the user's, even where a book could still read it:
// the next run keeps its bytes, and the page and its SVG page take the next number together.
TEST(CliSvg, AnEditedSvgPageKeepsItsBytes) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(copySample("tiger.jpg", dir.path("tiger.jpg")));
    const QStringList args{"--outlines", "--svg", "--size", "300", "tiger.jpg"};
    ASSERT_EQ(runCli(args, dir.path()).exitCode, 0);
    const QByteArray page = pvtest::readBytes(dir.path("tiger-grayscale.jpg"));
    QByteArray edited = pvtest::readBytes(dir.path("tiger-grayscale.svg"));
    edited.replace("stroke-linecap=", "id=\"whiskers\" stroke-linecap=");
    ASSERT_TRUE(pvtest::writeBytes(dir.path("tiger-grayscale.svg"), edited));

    const CliRun r = runCli(args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(pvtest::readBytes(dir.path("tiger-grayscale.svg")), edited);
    EXPECT_EQ(pvtest::readBytes(dir.path("tiger-grayscale.jpg")), page);
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"tiger-grayscale-2.jpg", "tiger-grayscale-2.svg",
                                                "tiger-grayscale.jpg", "tiger-grayscale.svg", "tiger.jpg"}));
    // Run again, the pair made last is replaced in place.
    EXPECT_EQ(runCli(args, dir.path()).exitCode, 0);
    EXPECT_EQ(filesIn(dir.path()).size(), 5);
}

// Three pages of earlier runs, an SVG page among them, bound in the order given: each sheet is
// its own page where the book puts it; the SVG page and the PNG Outline page are drawn as paths.
TEST(CliBookFromPages, BindsThePagesInTheOrderGiven) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(copySample("tiger.jpg", dir.path("tiger.jpg")));
    ASSERT_TRUE(copySample("hopper.jpg", dir.path("hopper.jpg")));
    ASSERT_TRUE(copySample("honeybee.jpg", dir.path("honeybee.jpg")));
    ASSERT_EQ(runCli({"--outlines", "--svg", "--size", "600", "tiger.jpg"}, dir.path()).exitCode, 0);
    ASSERT_EQ(runCli({"--size", "500", "--auto", "hopper.jpg"}, dir.path()).exitCode, 0);
    ASSERT_EQ(runCli({"--png", "--outlines", "--size", "400", "honeybee.jpg"}, dir.path()).exitCode, 0);

    const QStringList order{"hopper-grayscale.jpg", "tiger-grayscale.svg", "honeybee-grayscale.png"};
    const CliRun r = runCli(QStringList{"--book-from-pages", "book.pdf", "--paper", "a4"} + order,
                            dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("holds 3 pages"))) << r.out.toStdString();
    const pvtest::BookInfo book = pvtest::readBook(dir.path("book.pdf"));
    ASSERT_EQ(book.pages, 3);
    // One picture, the filter page's: the SVG page's sheet is its paths, the Outline page saved
    // as a PNG is traced into paths.
    EXPECT_EQ(book.pictures.size(), 1) << book.pictures.join(u',').toStdString();

    // The SVG page stands for the tiger's page as the picture its JPEG holds.
    const std::vector<QString> pictures{dir.path("hopper-grayscale.jpg"),
                                        dir.path("tiger-grayscale.jpg"),
                                        dir.path("honeybee-grayscale.png")};
    std::vector<QImage> sheets;
    for (int i = 0; i < 3; ++i)
        sheets.push_back(pvtest::renderSheet(dir.path("book.pdf"), i + 1,
                                             dir.path(QStringLiteral("sheet%1").arg(i))));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(order[i].toStdString());
        const pv::GrayImage page = grayPage(pictures[std::size_t(i)]);
        const pv::BookPlacement place = pv::placeOnSheet(page.width, page.height, pv::Paper::A4);
        ASSERT_FALSE(sheets[std::size_t(i)].isNull());
        const QImage expected = pvtest::expectedSheet(page, place, sheets[std::size_t(i)].size());
        const double own = pvtest::meanAbsDifference(sheets[std::size_t(i)], expected);
        if (i == 0) {
            EXPECT_LT(own, 8.0);  // the filter page's picture
        } else {
            // The paths keep the Outline page's regions closed, at this small page but for a
            // few slivers (kRegionsPerLeak).
            const pvtest::RegionMatch regions = pvtest::matchSheetRegions(page, place, sheets[std::size_t(i)]);
            EXPECT_GT(regions.decent, 20);
            EXPECT_EQ(regions.inkedOver, 0) << "of " << regions.decent << " regions";
            EXPECT_LE(pvtest::kRegionsPerLeak * regions.leaked, regions.decent)
                << regions.leaked << " of " << regions.decent << " regions";
        }
        // And each sheet is its own page, in the order given.
        for (int j = 0; j < 3; ++j) {
            if (j != i) {
                EXPECT_LT(own, pvtest::meanAbsDifference(sheets[std::size_t(j)], expected));
            }
        }
    }
}

// Outline pages saved as JPEG or PNG say so in their mark, and a book bound from them draws them
// as paths, as a run's book would; a filter page says nothing of the kind and stays a picture.
TEST(CliBookFromPages, OutlinePagesSavedAsPicturesBindAsPaths) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(copySample("tiger.jpg", dir.path("tiger.jpg")));
    ASSERT_TRUE(copySample("hopper.jpg", dir.path("hopper.jpg")));
    ASSERT_EQ(runCli({"--outlines", "--size", "500", "tiger.jpg"}, dir.path()).exitCode, 0);
    ASSERT_EQ(runCli({"--outlines", "--png", "--size", "500", "tiger.jpg"}, dir.path()).exitCode, 0);
    ASSERT_EQ(runCli({"--size", "500", "hopper.jpg"}, dir.path()).exitCode, 0);
    const struct {
        const char* page;
        bool outline;
    } pages[] = {{"tiger-grayscale.jpg", true}, {"tiger-grayscale.png", true}, {"hopper-grayscale.jpg", false}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        QFile file(dir.path(p.page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(pv::ownFileKind(file.handle()), pv::OwnFile::Page);
        EXPECT_EQ(pv::isOutlinePage(file.handle()), p.outline);

        const CliRun r = runCli({"--book-from-pages", "book.pdf", QString::fromUtf8(p.page)}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(pvtest::readBook(dir.path("book.pdf")).pictures.size(), p.outline ? 0 : 1);
        const pv::GrayImage page = grayPage(dir.path(p.page));
        const pv::BookPlacement place = pv::placeOnSheet(page.width, page.height, pv::Paper::A4);
        const QImage sheet = pvtest::renderSheet(dir.path("book.pdf"), 1, dir.path("sheet"));
        ASSERT_FALSE(sheet.isNull());
        if (p.outline) {
            const pvtest::RegionMatch regions = pvtest::matchSheetRegions(page, place, sheet);
            EXPECT_GT(regions.decent, 20);
            EXPECT_EQ(regions.inkedOver, 0) << "of " << regions.decent << " regions";
            EXPECT_LE(pvtest::kRegionsPerLeak * regions.leaked, regions.decent)
                << regions.leaked << " of " << regions.decent << " regions";
        } else {
            EXPECT_LT(pvtest::meanAbsDifference(sheet, pvtest::expectedSheet(page, place, sheet.size())), 8.0);
        }
        ASSERT_TRUE(QFile::remove(dir.path("book.pdf")));
    }
}

// A file among the pages that is no page of ours is refused, naming it (exit 1, as a failed
// conversion), and the others are still bound; the book never replaces a page given, nor
// anything but an earlier book of ours.
TEST(CliBookFromPages, RefusesWhatIsNoPageOfOursAndBindsTheRest) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(copySample("tiger.jpg", dir.path("tiger.jpg")));
    ASSERT_EQ(runCli({"--outlines", "--svg", "--size", "300", "tiger.jpg"}, dir.path()).exitCode, 0);
    ASSERT_TRUE(pvtest::writeBytes(dir.path("drawing.svg"),
                                   "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"));
    ASSERT_TRUE(pvtest::writeBytes(dir.path("letter.pdf"), "%PDF-1.4\n% someone's letter\n"));
    QDir(dir.path()).mkpath("folder");
    // An edited SVG page keeps the mark but is no longer ours to draw.
    QByteArray edited = pvtest::readBytes(dir.path("tiger-grayscale.svg"));
    edited.replace("</svg>", "<text>hi</text></svg>");
    ASSERT_TRUE(pvtest::writeBytes(dir.path("edited-grayscale.svg"), edited));
    const QStringList refused{"tiger.jpg", "drawing.svg", "letter.pdf", "folder", "missing.jpg",
                              "edited-grayscale.svg"};
    CliRun r = runCli(QStringList{"--book-from-pages", "book.pdf", "tiger-grayscale.jpg"} + refused +
                          QStringList{"tiger-grayscale.svg"},
                      dir.path());
    EXPECT_EQ(r.exitCode, 1);
    for (const QString& name : refused)
        EXPECT_TRUE(r.err.contains(dir.path(name) + QStringLiteral(": "))) << name.toStdString() << "\n"
                                                                          << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("tiger-grayscale"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Bound 2 of 8 pages (6 refused)."))) << r.out.toStdString();
    EXPECT_EQ(pvtest::readBook(dir.path("book.pdf")).pages, 2);

    // Over a page given, or a foreign PDF: refused before anything, both untouched.
    const QByteArray page = pvtest::readBytes(dir.path("tiger-grayscale.jpg"));
    const QByteArray letter = pvtest::readBytes(dir.path("letter.pdf"));
    for (const char* book : {"tiger-grayscale.jpg", "letter.pdf"}) {
        SCOPED_TRACE(book);
        r = runCli({"--book-from-pages", QLatin1String(book), "tiger-grayscale.jpg"}, dir.path());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(dir.path(QLatin1String(book)))) << r.err.toStdString();
    }
    EXPECT_EQ(pvtest::readBytes(dir.path("tiger-grayscale.jpg")), page);
    EXPECT_EQ(pvtest::readBytes(dir.path("letter.pdf")), letter);
    // An earlier book of ours is replaced.
    r = runCli({"--book-from-pages", "book.pdf", "tiger-grayscale.svg"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(pvtest::readBook(dir.path("book.pdf")).pages, 1);
}

// The README's recipe: pages made by one process per photo with GNU parallel, then bound.
TEST(CliBookFromPages, TheParallelRecipeMakesTheBook) {
    const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
    if (parallel.isEmpty()) GTEST_SKIP() << "GNU parallel is not installed (scripts/install-deps.sh installs it)";
    pvtest::ScratchDir dir;
    QDir(dir.path()).mkpath("photos");
    for (const char* name : {"tiger.jpg", "hopper.jpg", "citrus.jpg"})
        ASSERT_TRUE(copySample(name, dir.path(QStringLiteral("photos/") + QLatin1String(name))));
    // The recipe as the README gives it, with this build's program.
    const QString script = QStringLiteral(
        "set -e\n"
        "mkdir -p pages\n"
        "ls photos/*.jpg | parallel %1 --outlines --svg --size 1600 -o pages {}\n"
        "%1 --book-from-pages book.pdf pages/*-grayscale.svg\n").arg(QStringLiteral(PV_CLI_PATH));
    const CliRun r = pvtest::runProgram(QStringLiteral("/bin/sh"), {"-c", script}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(filesIn(dir.path("pages")),
              (QStringList{"citrus-grayscale.jpg", "citrus-grayscale.svg", "hopper-grayscale.jpg",
                           "hopper-grayscale.svg", "tiger-grayscale.jpg", "tiger-grayscale.svg"}));
    EXPECT_TRUE(r.out.contains(QStringLiteral("holds 3 pages"))) << r.out.toStdString();
    const pvtest::BookInfo book = pvtest::readBook(dir.path("book.pdf"));
    EXPECT_EQ(book.pages, 3);
    EXPECT_TRUE(book.pictures.isEmpty()) << "the SVG pages are bound as vector sheets";
}

}  // namespace
