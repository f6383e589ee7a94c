// SPDX-License-Identifier: GPL-3.0-or-later
// SVG pages: an Outline page's traced paths written beside it, read back by a real XML parser,
// rendered by a real SVG renderer, and written with the care a page is.

#include "engine/formats/svgpage/svgpage.h"
#include "engine/booksheets.h"
#include "engine/run/conversion.h"
#include "engine/files/outputnaming.h"
#include "engine/formats/pagemark/pagemark.h"
#include "engine/run/pagesheet.h"
#include "testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <string>

namespace {

using pv::ConversionSettings;

const QString kTiger = QStringLiteral(PV_SAMPLES_DIR "/tiger.jpg");
const QString kBee = QStringLiteral(PV_SAMPLES_DIR "/honeybee.jpg");

ConversionSettings outlines(int maxSide, pv::OutputFormat format = pv::OutputFormat::Jpeg) {
    ConversionSettings s;
    s.format = format;
    s.page.style = pv::PageStyle::Outlines;
    s.page.maxSide = maxSide;
    s.svg = true;
    return s;
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << qPrintable(path);
    return st.st_mode & 07777;
}

QImage asImage(const pv::GrayImage& g) {
    return QImage(g.pixels.get(), g.width, g.height, g.stride(), QImage::Format_Grayscale8).copy();
}

struct SvgCase {
    const char* name;
    int maxSide;
    pv::OutputFormat format;
    const char* page;  // the page's file name; the SVG page is the same with .svg
};

class SvgPages : public ::testing::TestWithParam<SvgCase> {};

// The SVG page is a well-formed SVG document of the page's size whose paths, rendered by
// librsvg, are the page; it is one of our pages, left out of walks, and read back into the very
// paths that were traced.
TEST_P(SvgPages, ParseAndRenderAsTheirPage) {
    const SvgCase c = GetParam();
    pvtest::ScratchDir dir;
    ASSERT_TRUE(QFile::copy(kTiger, dir.path("tiger.jpg")));
    const QString page = dir.path(QString::fromUtf8(c.page));
    pv::ConversionPictures kept;
    const pv::ConversionResult r =
        pv::convertFile(dir.path("tiger.jpg"), page, outlines(c.maxSide, c.format), &kept);
    ASSERT_TRUE(r.ok()) << qPrintable(r.description);
    const QString svg = pv::companionPath(page, QStringLiteral("svg"));
    ASSERT_TRUE(QFileInfo::exists(svg));
    const QByteArray document = pvtest::readBytes(svg);

    QXmlStreamReader xml(document);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), u"svg");
    EXPECT_EQ(xml.attributes().value("width").toString(), QStringLiteral("%1px").arg(kept.result.width));
    EXPECT_EQ(xml.attributes().value("height").toString(), QStringLiteral("%1px").arg(kept.result.height));
    EXPECT_EQ(xml.attributes().value("viewBox").toString(),
              QStringLiteral("0 0 %1 %2").arg(kept.result.width).arg(kept.result.height));
    // The page's own lines, stroked at their one width with round ends and joins, after the
    // threads of paper between two lines that the page inks, filled.
    QStringList paths;
    while (xml.readNextStartElement()) {
        EXPECT_EQ(xml.name(), u"path");
        const QXmlStreamAttributes a = xml.attributes();
        paths << (a.value("fill") == u"none" && a.value("stroke-linecap") == u"round" &&
                          a.value("stroke-linejoin") == u"round"
                      ? QStringLiteral("lines")
                  : a.value("fill-rule") == u"nonzero" ? QStringLiteral("shapes")
                                                       : QStringLiteral("other"));
        xml.skipCurrentElement();
    }
    EXPECT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    EXPECT_TRUE(paths == QStringList{"lines"} || paths == (QStringList{"shapes", "lines"}))
        << qPrintable(paths.join(' '));

    const QString png = dir.path("rendered.png");
    pvtest::runTool(QStringLiteral("rsvg-convert"),
                    {QStringLiteral("--background-color=white"), QStringLiteral("-o"), png, svg});
    const QImage rendered = QImage(png).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(rendered.size(), QSize(kept.result.width, kept.result.height));
    // Every region of the page worth coloring (as a book on A4 prints it) is one of its own in
    // the rendering, none inked over and hardly any run into another (kRegionsPerLeak).
    const pv::BookPlacement printed = pv::placeOnSheet(kept.result.width, kept.result.height, pv::Paper::A4);
    const pvtest::RegionMatch regions = pvtest::matchRegions(
        kept.result, asImage(kept.result), rendered, QTransform(), int(3.0 / (printed.scale * printed.scale)));
    EXPECT_GT(regions.decent, 20);
    EXPECT_EQ(regions.inkedOver, 0) << "of " << regions.decent << " regions";
    EXPECT_LE(pvtest::kRegionsPerLeak * regions.leaked, regions.decent)
        << regions.leaked << " of " << regions.decent << " regions";

    EXPECT_EQ(pv::ownFileKind(svg), pv::OwnFile::Page);
    EXPECT_TRUE(pv::isEarlierOutput(svg));
    // No more readable than the page, which is no more readable than its photo.
    EXPECT_EQ(modeOf(svg), modeOf(page));

    ASSERT_TRUE(kept.traced);
    const std::optional<pv::TracedInk> back = pv::readSvgPage(document);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, kept.traced->width);
    EXPECT_EQ(back->height, kept.traced->height);
    EXPECT_EQ(back->strokeWidth, kept.traced->strokeWidth);
    EXPECT_EQ(back->lines.ops, kept.traced->lines.ops);
    EXPECT_EQ(back->lines.coords, kept.traced->lines.coords);
    EXPECT_EQ(back->shapes.ops, kept.traced->shapes.ops);
    EXPECT_EQ(back->shapes.coords, kept.traced->shapes.coords);
}

INSTANTIATE_TEST_SUITE_P(Pages, SvgPages,
                         ::testing::Values(SvgCase{"Jpeg", 800, pv::OutputFormat::Jpeg,
                                                   "tiger-grayscale.jpg"},
                                           SvgCase{"NumberedPng", 500, pv::OutputFormat::Png,
                                                   "tiger-grayscale-2.png"}),
                         [](const ::testing::TestParamInfo<SvgCase>& p) {
                             return std::string(p.param.name);
                         });

// A filter page is never traced, --svg or not; an Outline page without it writes no SVG page.
TEST(SvgPagesOnlyOutlines, NoOtherPageIsTraced) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(QFile::copy(kBee, dir.path("bee.jpg")));
    ConversionSettings filter;
    filter.svg = true;
    ConversionSettings plainOutlines = outlines(300);
    plainOutlines.svg = false;
    for (const ConversionSettings& s : {filter, plainOutlines}) {
        const pv::ConversionResult r =
            pv::convertFile(dir.path("bee.jpg"), dir.path("bee-grayscale.jpg"), s);
        ASSERT_TRUE(r.ok()) << qPrintable(r.description);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
                  (QStringList{"bee-grayscale.jpg", "bee.jpg"}));
    }
}

// A small page of filled shapes and stroked lines.
pv::TracedInk smallInk() {
    pv::TracedInk ink;
    ink.width = 10;
    ink.height = 8;
    ink.shapes.ops = {pv::TracedInk::Move, pv::TracedInk::Line, pv::TracedInk::Curve, pv::TracedInk::Close};
    ink.shapes.coords = {0, 0, 40, 0, 40, 10, 20, 32, 0, 32};
    ink.strokeWidth = 3;
    ink.lines.ops = {pv::TracedInk::Move, pv::TracedInk::Line, pv::TracedInk::Move, pv::TracedInk::Line,
                     pv::TracedInk::Line};
    ink.lines.coords = {1, 1, 39, 1, 3, 3, 3, 30, 17, 12};
    return ink;
}

struct Blocker {
    const char* name;
    void (*plant)(const QString& at, const QString& dir);
};

void foreignSvg(const QString& at, const QString&) {
    ASSERT_TRUE(pvtest::writeBytes(at, "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n"));
}
// Even one of our SVG pages, behind a link: a link is nobody's page.
void linkToPage(const QString& at, const QString& dir) {
    ASSERT_TRUE(pvtest::writeBytes(dir + "/elsewhere.svg", pv::svgPage(smallInk())));
    ASSERT_EQ(::symlink("elsewhere.svg", QFile::encodeName(at).constData()), 0);
}
void folder(const QString& at, const QString&) { ASSERT_TRUE(QDir().mkpath(at + "/inside")); }

class SvgPageBlocked : public ::testing::TestWithParam<Blocker> {};

// Whatever is at the SVG page's name that is not an SVG page of ours keeps its bytes, and the
// file fails, naming the SVG page; an earlier SVG page of ours is replaced.
TEST_P(SvgPageBlocked, AFileThatIsNotOurPageIsNeverReplaced) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(QFile::copy(kBee, dir.path("bee.jpg")));
    const QString svg = dir.path("bee-grayscale.svg");
    GetParam().plant(svg, dir.path());
    const QFileInfo before(svg);
    const QByteArray bytes = before.isSymLink() || before.isDir() ? QByteArray() : pvtest::readBytes(svg);
    const pv::ConversionResult r =
        pv::convertFile(dir.path("bee.jpg"), dir.path("bee-grayscale.jpg"), outlines(300));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.failedStep, pv::ConversionStep::Save);
    EXPECT_TRUE(r.description.contains(QStringLiteral("bee-grayscale.svg"))) << qPrintable(r.description);
    const QFileInfo after(svg);
    EXPECT_EQ(after.isSymLink(), before.isSymLink());
    EXPECT_EQ(after.isDir(), before.isDir());
    if (!bytes.isEmpty()) {
        EXPECT_EQ(pvtest::readBytes(svg), bytes);
    }
    if (before.isSymLink()) {
        EXPECT_EQ(pvtest::readBytes(dir.path("elsewhere.svg")), pv::svgPage(smallInk()));
    }
}

INSTANTIATE_TEST_SUITE_P(Blockers, SvgPageBlocked,
                         ::testing::Values(Blocker{"ForeignSvg", foreignSvg},
                                           Blocker{"LinkToOurPage", linkToPage},
                                           Blocker{"Folder", folder}),
                         [](const ::testing::TestParamInfo<Blocker>& p) {
                             return std::string(p.param.name);
                         });

// An SVG page of ours as written, or as written before pages carried their digest, is replaced;
// an edited one is the user's, even where the binder would still read it.
TEST(SvgPageReplaced, OnlyAnSvgPageAsWrittenIsReplaced) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(QFile::copy(kBee, dir.path("bee.jpg")));
    const QString svg = dir.path("bee-grayscale.svg");
    pv::SaveSVG(pv::svgPage(smallInk()), svg);
    const QByteArray written = pvtest::readBytes(svg);
    const QByteArray earlier = pv::svgPage(smallInk());
    ASSERT_NE(written, earlier);
    const struct {
        const char* name;
        QByteArray bytes;
        bool replaced;
    } cases[] = {
        {"as written", written, true},
        {"as written before the digest", earlier, true},
        {"a number changed", QByteArray(written).replace("L 39 1", "L 38 1"), false},
        {"an attribute added by an editor", QByteArray(written).replace("<path ", "<path id=\"p1\" "), false},
        {"before the digest, an attribute added", QByteArray(earlier).replace("<path ", "<path id=\"p1\" "),
         false},
        {"before the digest, with other line ends", QByteArray(earlier).replace("\n", "\r\n"), false},
        {"before the digest, a path added",
         QByteArray(earlier).replace("</svg>", "<path fill=\"#000\" fill-rule=\"nonzero\" "
                                               "transform=\"scale(0.5)\" d=\"M 0 0 L 4 4 Z\n\"/>\n</svg>"),
         false},
        {"only the mark", QByteArray(pv::kSvgPageHead) + "<svg/>\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pvtest::writeBytes(svg, c.bytes));
        EXPECT_EQ(pv::ownFileKind(svg), c.replaced ? pv::OwnFile::Page : pv::OwnFile::None);
        const pv::ConversionResult r =
            pv::convertFile(dir.path("bee.jpg"), dir.path("bee-grayscale.jpg"), outlines(300));
        EXPECT_EQ(r.ok(), c.replaced) << qPrintable(r.description);
        if (c.replaced) {
            EXPECT_TRUE(pv::readSvgPage(pvtest::readBytes(svg)));
            EXPECT_EQ(pv::ownFileKind(svg), pv::OwnFile::Page);
        } else {
            EXPECT_EQ(pvtest::readBytes(svg), c.bytes);
        }
    }
}

// Only a document as this program writes it is read back as paths: an edited or damaged one is
// refused, so a book never draws what it cannot vouch for. Both kinds are read: the centre lines
// of today's pages and the filled shapes of pages traced by earlier versions.
TEST(SvgPageReading, RefusesWhatThisProgramDidNotWrite) {
    pv::TracedInk filled;
    filled.width = 10;
    filled.height = 8;
    filled.shapes.ops = {pv::TracedInk::Move, pv::TracedInk::Line, pv::TracedInk::Curve, pv::TracedInk::Close};
    filled.shapes.coords = {0, 0, 40, 0, 40, 10, 20, 32, 0, 32};
    pv::TracedInk lined = filled;
    lined.strokeWidth = 3;
    lined.lines.ops = {pv::TracedInk::Move, pv::TracedInk::Line, pv::TracedInk::Move, pv::TracedInk::Line,
                       pv::TracedInk::Line};
    lined.lines.coords = {1, 1, 39, 1, 3, 3, 3, 30, 17, 12};
    for (const pv::TracedInk& ink : {filled, lined}) {
        SCOPED_TRACE(ink.lines.empty() ? "shapes" : "shapes and lines");
        const QByteArray good = pv::svgPage(ink);
        const std::optional<pv::TracedInk> back = pv::readSvgPage(good);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->strokeWidth, ink.strokeWidth);
        EXPECT_EQ(back->shapes.ops, ink.shapes.ops);
        EXPECT_EQ(back->shapes.coords, ink.shapes.coords);
        EXPECT_EQ(back->lines.ops, ink.lines.ops);
        EXPECT_EQ(back->lines.coords, ink.lines.coords);
        // The writer ends the file with a line end; more of them change nothing.
        EXPECT_TRUE(pv::readSvgPage(good + "\n\r\n \t\n"));
        struct Case {
            const char* name;
            QByteArray document;
        };
        std::vector<Case> cases = {
            {"no mark", QByteArray(good).replace("<!-- Pencilvane coloring page -->\n", "")},
            {"view box not the size", QByteArray(good).replace("viewBox=\"0 0 10 8\"", "viewBox=\"0 0 20 8\"")},
            {"size in other units", QByteArray(good).replace("width=\"10px\"", "width=\"10mm\"")},
            {"relative commands", QByteArray(good).replace("L 40 0", "l 40 0")},
            {"a point far off the page", QByteArray(good).replace("L 40 0", "L 4000 0")},
            {"a path left open", QByteArray(good).replace(" Z\n", "\n")},
            {"a number missing", QByteArray(good).replace("L 40 0", "L 40")},
            {"another element", QByteArray(good).replace("</svg>", "<image href=\"x.png\"/></svg>")},
            {"the even-odd rule", QByteArray(good).replace("nonzero", "evenodd")},
            {"cut short", good.left(good.indexOf("\"/>"))},
            {"text after the page", good + "hello world\n"},
            {"a comment after the page", good + "<!-- more -->\n"},
            {"NULs after the page", good + QByteArray(64, '\0')},
            // Nothing but line ends after the page, yet far larger than any page of ours.
            {"larger than any page", good + QByteArray(pv::kMaxSvgPageBytes, '\n')},
        };
        if (!ink.lines.empty()) {
            const qsizetype from = good.indexOf("<path fill=\"none\"");
            const QByteArray linesPath = good.mid(from, good.indexOf("/>", from) + 3 - from);
            cases.push_back({"a line of no width", QByteArray(good).replace("stroke-width=\"3\"", "stroke-width=\"0\"")});
            cases.push_back({"square ends", QByteArray(good).replace("\"round\"", "\"butt\"")});
            cases.push_back({"lines filled as well", QByteArray(good).replace("fill=\"none\"", "fill=\"#000\"")});
            cases.push_back({"a point of a line off the page", QByteArray(good).replace("L 39 1", "L 39 100")});
            cases.push_back({"lines twice", QByteArray(good).replace("</svg>", linesPath + "</svg>")});
            const QByteArray shapesPath = good.mid(good.indexOf("<path"), from - good.indexOf("<path"));
            cases.push_back({"shapes after the lines",
                             QByteArray(good).replace(shapesPath + linesPath, linesPath + shapesPath)});
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_NE(c.document, good);
            QString why;
            EXPECT_FALSE(pv::readSvgPage(c.document, &why));
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

// An SVG page is read whole and parsed at several times its size: one far larger than any page
// of ours is refused before it is read, here a page of ours followed by 64 MB of NULs (a sparse
// file: no disk is used).
TEST(SvgPageBound, AFileFarLargerThanAnyPageIsRefusedUnread) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(QFile::copy(kBee, dir.path("bee.jpg")));
    ASSERT_TRUE(pv::convertFile(dir.path("bee.jpg"), dir.path("bee-grayscale.jpg"), outlines(300)).ok());
    const QString svg = dir.path("bee-grayscale.svg");
    ASSERT_TRUE(pv::sheetFromPage(svg, pv::Paper::A4).ok());
    ASSERT_EQ(::truncate(QFile::encodeName(svg).constData(), pv::kMaxSvgPageBytes + 1), 0);
    const pv::PageSheet sheet = pv::sheetFromPage(svg, pv::Paper::A4);
    EXPECT_FALSE(sheet.ok());
    // Its recorded size already tells it is no longer the page written; without a record the
    // bound does.
    EXPECT_TRUE(sheet.error.contains(QStringLiteral("far larger")) ||
                sheet.error.contains(QStringLiteral("not a page of this program")))
        << qPrintable(sheet.error);
    QString why;
    EXPECT_FALSE(pv::readSvgPage(QByteArray(pv::kMaxSvgPageBytes + 1, ' '), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("far larger"))) << qPrintable(why);
}

}  // namespace
