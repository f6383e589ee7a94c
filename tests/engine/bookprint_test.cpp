// SPDX-License-Identifier: GPL-3.0-or-later
// A book that prints like a real coloring book: Outline pages as vector paths that look like
// the page and keep every region closed, one-sided sheets with blank backs, and a cover whose
// title is real text. Read back with poppler-utils.

#include "engine/book/coloringbook.h"
#include "engine/book/tracing.h"
#include "engine/booksheets.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/run/page.h"
#include "testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using pv::BookOptions;
using pv::ColoringBook;
using pv::GrayImage;
using pv::Paper;
using pvtest::runTool;

// The photo's Outline page, as a run with Outlines and that page size makes it, with its lines.
pv::Page outlinePage(const QString& photo, int maxSide) {
    const pv::StoredPicture stored = pv::loadStoredPicture(photo);
    pv::PageOptions options;
    options.maxSide = maxSide;
    options.style = pv::PageStyle::Outlines;
    return pv::makePage(stored.image, stored.turn, {}, options);
}

// A small filter page: white with a black frame and a dark square, so a sheet holding it is
// told from a blank one.
GrayImage framedPage(int w, int h) {
    GrayImage g = GrayImage::allocate(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool frame = x < 8 || y < 8 || x >= w - 8 || y >= h - 8;
            const bool square = x > w / 3 && x < w / 2 && y > h / 3 && y < h / 2;
            g.pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = frame || square ? 0 : 255;
        }
    return g;
}

struct VectorCase {
    const char* name;
    const char* photo;
    int maxSide;
    Paper paper;
    bool rotated;
    bool traced;  // the page given only as a picture, traced; otherwise its own centre lines
};

class VectorSheets : public ::testing::TestWithParam<VectorCase> {};

// Each vector sheet, rendered back, is the Outline page placed as its picture would be, and every
// region of the page a child could color is still a region of its own on the sheet: none
// leaked into another through a gap the paths opened, none was inked over.
TEST_P(VectorSheets, LookLikeThePageAndKeepEveryRegionClosed) {
    const VectorCase c = GetParam();
    const pv::Page made = outlinePage(QString::fromUtf8(c.photo), c.maxSide);
    const GrayImage& page = made.gray;
    ASSERT_FALSE(page.isNull());
    ASSERT_TRUE(made.lines);
    const pv::BookPlacement place = pv::placeOnSheet(page.width, page.height, c.paper);
    ASSERT_EQ(place.rotated, c.rotated);

    pvtest::ScratchDir dir;
    const QString pdf = dir.path(QStringLiteral("book.pdf"));
    ColoringBook book(pdf, c.paper);
    ASSERT_TRUE(c.traced ? book.addPage(page, pv::PageStyle::Outlines)
                         : book.addSheet(pv::prepareTracedSheet(*made.lines, c.paper)));
    QString error;
    ASSERT_TRUE(book.close(&error)) << qPrintable(error);

    // Paths, not a picture: pdfimages lists its two header lines and nothing more.
    const QStringList images =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(images.size(), 2) << qPrintable(images.join('\n'));

    const QImage sheet = pvtest::renderSheet(pdf, 1, dir.path(QStringLiteral("sheet")));
    ASSERT_FALSE(sheet.isNull());
    // Against the picture drawn at the same resolution: at 150 dpi a gap in a thin line may close
    // or a line may fade, the same for both, so the paths must keep apart what the picture does.
    const pvtest::RegionMatch regions = pvtest::matchSheetRegions(page, place, sheet);
    EXPECT_GT(regions.decent, 20);
    EXPECT_EQ(regions.inkedOver, 0) << "of " << regions.decent << " regions";
    EXPECT_EQ(regions.leaked, 0) << "of " << regions.decent << " regions";
}

INSTANTIATE_TEST_SUITE_P(
    Photos, VectorSheets,
    ::testing::Values(VectorCase{"interior_upright_A4", PV_PHOTOS_DIR "/interior.jpg", 1200, Paper::A4, false, false},
                      VectorCase{"tiger_turned_Letter", PV_SAMPLES_DIR "/tiger.jpg", 1200, Paper::Letter, true, false},
                      VectorCase{"dragonfly_turned_A4", PV_PHOTOS_DIR "/dragonfly.jpg", 1600, Paper::A4, true, false},
                      VectorCase{"bee_traced_A4", PV_SAMPLES_DIR "/honeybee.jpg", 1200, Paper::A4, true, true}),
    [](const ::testing::TestParamInfo<VectorCase>& p) { return std::string(p.param.name); });

// Ink in one-pixel columns, every other pixel from the second: each column of `height` inked
// pixels has 2 * (height + 1) sides against paper.
GrayImage columnsPage(int columns, int height) {
    GrayImage g = GrayImage::allocate(2 * columns, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < g.width; ++x)
            g.pixels[std::size_t(y) * std::size_t(g.width) + std::size_t(x)] = x % 2 == 1 ? 0 : 255;
    return g;
}

// Random black and white, as no Outline page of ours is: about one side between ink and paper
// to a pixel, in tiny pieces that cost potrace the most.
GrayImage noisePage(int w, int h) {
    GrayImage g = GrayImage::allocate(w, h);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
        state = state * 1664525u + 1013904223u;
        g.pixels[i] = (state >> 31) != 0 ? 0 : 255;
    }
    return g;
}

// An Outline page is traced only while its ink's outlines stay within kMaxTracedEdges; past it
// the page is no line drawing of ours, and it is bound as the picture it is, whole, at once.
TEST(TracingBound, InkTooIntricateIsBoundAsItsPicture) {
    // 512 columns of 1023 pixels have 2 * 512 * 1024 sides: exactly the bound.
    static_assert(pv::kMaxTracedEdges == 2 * 512 * 1024);
    const struct {
        const char* name;
        GrayImage page;
        bool traced;
    } cases[] = {
        {"at the bound", columnsPage(512, 1023), true},
        {"a row past it", columnsPage(512, 1024), false},
        {"random black and white", noisePage(1100, 1100), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pv::BookSheet sheet = pv::prepareBookSheet(c.page, Paper::A4, pv::PageStyle::Outlines);
        ASSERT_FALSE(sheet.isNull());
        EXPECT_EQ(sheet.traced, c.traced);
        EXPECT_EQ(sheet.width, c.page.width);
        EXPECT_EQ(sheet.height, c.page.height);
    }
}

// What each sheet of a book is: 'C' the cover, 'P' a page, 'B' blank.
struct SheetsCase {
    const char* name;
    bool oneSided;
    bool cover;
    const char* sheets;
};

class BookSheets : public ::testing::TestWithParam<SheetsCase> {
protected:
    void SetUp() override { pvtest::ensureCoreApplication(); }
};

TEST_P(BookSheets, FollowTheOptions) {
    const SheetsCase c = GetParam();
    pvtest::ScratchDir dir;
    const QString pdf = dir.path(QStringLiteral("book.pdf"));
    BookOptions options;
    options.oneSided = c.oneSided;
    options.cover = c.cover;
    options.title = QStringLiteral("Sheets");
    const std::vector<GrayImage> pages = [] {
        std::vector<GrayImage> made;
        made.push_back(framedPage(500, 700));
        made.push_back(framedPage(700, 500));
        made.push_back(framedPage(600, 600));
        return made;
    }();
    ColoringBook book(pdf, options);
    for (const GrayImage& page : pages) ASSERT_TRUE(book.addPage(page));
    EXPECT_EQ(book.pageCount(), 3);
    QString error;
    ASSERT_TRUE(book.close(&error)) << qPrintable(error);

    const QString sheets = QString::fromLatin1(c.sheets);
    const QString info = runTool(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(sheets.size()))))
        << qPrintable(info);
    std::size_t nextPage = 0;
    for (int i = 0; i < sheets.size(); ++i) {
        SCOPED_TRACE(QStringLiteral("sheet %1 (%2)").arg(i + 1).arg(sheets[i]).toStdString());
        const QImage sheet = pvtest::renderSheet(pdf, i + 1, dir.path(QStringLiteral("s%1").arg(i + 1)));
        ASSERT_FALSE(sheet.isNull());
        const QString text = runTool(QStringLiteral("pdftotext"),
                                     {QStringLiteral("-f"), QString::number(i + 1), QStringLiteral("-l"),
                                      QString::number(i + 1), pdf, QStringLiteral("-")});
        EXPECT_EQ(text.contains(QStringLiteral("Sheets")), sheets[i] == u'C');
        int darkest = 255;
        for (int y = 0; y < sheet.height(); ++y)
            for (int x = 0; x < sheet.width(); ++x) darkest = std::min(darkest, int(sheet.constScanLine(y)[x]));
        if (sheets[i] == u'B') {
            EXPECT_EQ(darkest, 255);
        } else if (sheets[i] == u'P') {
            ASSERT_LT(nextPage, pages.size());
            const GrayImage& page = pages[nextPage++];
            const QImage expected = pvtest::expectedSheet(
                page, pv::placeOnSheet(page.width, page.height, options.paper), sheet.size());
            EXPECT_LT(pvtest::meanAbsDifference(sheet, expected), 8.0);
        } else {
            EXPECT_LT(darkest, 64);  // the title and the small pages
        }
    }
    EXPECT_EQ(nextPage, pages.size());
}

INSTANTIATE_TEST_SUITE_P(Options, BookSheets,
                         ::testing::Values(SheetsCase{"OneSided", true, false, "PBPBPB"},
                                           SheetsCase{"OneSidedWithCover", true, true, "CBPBPBPB"},
                                           SheetsCase{"Cover", false, true, "CPPP"},
                                           SheetsCase{"Plain", false, false, "PPP"}),
                         [](const ::testing::TestParamInfo<SheetsCase>& p) { return std::string(p.param.name); });

struct TitleCase {
    const char* name;
    const char* typed;    // UTF-8
    const char* printed;  // what pdftotext reads back, spaces collapsed
};

class CoverTitle : public ::testing::TestWithParam<TitleCase> {
protected:
    void SetUp() override { pvtest::ensureCoreApplication(); }
};

// A one-page book with a cover titled `title`.
::testing::AssertionResult makeBookWithCover(const QString& pdf, const QString& title) {
    BookOptions options;
    options.cover = true;
    options.title = title;
    ColoringBook book(pdf, options);
    if (!book.addPage(framedPage(300, 400))) return ::testing::AssertionFailure() << "page refused";
    QString error;
    if (!book.close(&error)) return ::testing::AssertionFailure() << error.toStdString();
    return ::testing::AssertionSuccess();
}

// The cover's text as a reader copies it out.
QString coverText(const QString& pdf) {
    return runTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                    QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
}

// The title is real text in an embedded font: searched and copied as typed, whatever its
// script, with characters the font lacks left out rather than printed as boxes or garbage.
TEST_P(CoverTitle, PrintsAsTypedInAnEmbeddedFont) {
    const TitleCase c = GetParam();
    pvtest::ScratchDir dir;
    const QString pdf = dir.path(QStringLiteral("book.pdf"));
    ASSERT_TRUE(makeBookWithCover(pdf, QString::fromUtf8(c.typed)));
    EXPECT_EQ(coverText(pdf).simplified(), QString::fromUtf8(c.printed));
    // Fonts: name, type, encoding, emb, sub, uni, object, ID.
    const QStringList fonts = runTool(QStringLiteral("pdffonts"), {pdf}).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(fonts.size(), 3) << qPrintable(fonts.join('\n'));
    EXPECT_TRUE(fonts[2].contains(QRegularExpression(
        QStringLiteral("^[A-Z]{6}\\+LiberationSans\\s+CID TrueType\\s+Identity-H\\s+yes\\s+yes\\s+yes"))))
        << qPrintable(fonts[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, CoverTitle,
    ::testing::Values(TitleCase{"Default", "", "My coloring book"},
                      TitleCase{"OnlySpaces", " \t ", "My coloring book"},
                      TitleCase{"ManyScripts", "Zoé's Ñandú Книга", "Zoé's Ñandú Книга"},
                      TitleCase{"LineBreaks", "Tiger\nand\tfriends", "Tiger and friends"},
                      // Not drawn, yet copied out as typed.
                      TitleCase{"LettersTheFontLacks", "Dragon 龍 book", "Dragon 龍 book"},
                      // Emoji sequences with a joiner and variation selectors, which the font
                      // lacks: spaces stay spaces.
                      TitleCase{"EmojiSequences", "🖍️ Coloring 👩‍🎨 🖍️", "🖍️ Coloring 👩‍🎨 🖍️"},
                      TitleCase{"CombiningAccent", "Zoe\u0301 and fi", "Zoé and fi"}),
    [](const ::testing::TestParamInfo<TitleCase>& p) { return std::string(p.param.name); });

// A title too long to read at 14 points is cut where a character ends, with an ellipsis: set at
// no less than that size, inside the margins, and copied out as shown.
TEST(CoverTitleLength, ALongTitleIsCutToStayReadable) {
    pvtest::ensureCoreApplication();
    const struct {
        const char* name;
        QString typed;
        bool cut;
    } cases[] = {
        {"fits", QStringLiteral("A title that fits well"), false},
        {"300 characters", QStringLiteral("Long title ").repeated(27) + QStringLiteral("end"), true},
        {"100,000 characters", QString(100000, u'x'), true},
        {"emoji sequences at the cut", QStringLiteral("ab👩‍🎨 ").repeated(200), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pvtest::ScratchDir dir;
        const QString pdf = dir.path(QStringLiteral("book.pdf"));
        ASSERT_TRUE(makeBookWithCover(pdf, c.typed));
        const QString text = coverText(pdf).trimmed();
        if (!c.cut) {
            EXPECT_EQ(text, c.typed);
        } else {
            ASSERT_TRUE(text.endsWith(QStringLiteral("\u2026"))) << text.toStdString();
            const QString kept = text.chopped(1);
            EXPECT_GT(kept.size(), 10);
            EXPECT_TRUE(c.typed.startsWith(kept)) << text.toStdString();
            // Never inside an emoji sequence: not before its joiner or second half, nor after.
            const QChar after = c.typed.at(kept.size());
            EXPECT_FALSE(after == QChar(0x200D) || after.isLowSurrogate()) << text.toStdString();
            EXPECT_FALSE(kept.back() == QChar(0x200D) || kept.back().isHighSurrogate());
        }
        // The size the title is set at, as its text operator in the cover's (uncompressed)
        // content says.
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("/F1 ([0-9.]+) Tf"))
                .match(QString::fromLatin1(pvtest::readBytes(pdf)));
        ASSERT_TRUE(size.hasMatch());
        EXPECT_GE(size.captured(1).toDouble(), 14.0 - 1e-6);
        // Inside the margins: the words' boxes within the sheet less 12 mm each side.
        const QString boxes = runTool(QStringLiteral("pdftotext"),
                                      {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                       QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
        const double margin = pv::kBookMarginMm * 72 / 25.4;
        const double sheetWidth = pv::paperSizeMm(Paper::A4).width() * 72 / 25.4;
        const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\""));
        int words = 0;
        for (auto it = word.globalMatch(boxes); it.hasNext(); ++words) {
            const QRegularExpressionMatch m = it.next();
            EXPECT_GE(m.captured(1).toDouble(), margin - 0.5);
            EXPECT_LE(m.captured(2).toDouble(), sheetWidth - margin + 0.5);
        }
        EXPECT_GT(words, 0);
    }
}

TEST(CoverFont, AMissingFontIsReportedAndLeavesNothing) {
    pvtest::ScratchDir dir;
    const QString pdf = dir.path(QStringLiteral("book.pdf"));
    BookOptions options;
    options.cover = true;
    options.fontFile = dir.path(QStringLiteral("gone.ttf"));
    ColoringBook book(pdf, options);
    EXPECT_TRUE(book.error().contains(QStringLiteral("font"))) << qPrintable(book.error());
    EXPECT_FALSE(book.addPage(framedPage(300, 400)));
    QString error;
    EXPECT_FALSE(book.close(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("gone.ttf"))) << qPrintable(error);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace
