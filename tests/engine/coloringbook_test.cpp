// SPDX-License-Identifier: GPL-3.0-or-later
// The printable book: sheets of the right paper, pictures placed inside the margins, gray and
// lossless in the PDF, and a failure that leaves nothing behind. Read back with poppler-utils.

#include "engine/book/coloringbook.h"
#include "engine/booksheets.h"
#include "engine/run/conversion.h"
#include "engine/run/pagesheet.h"
#include "testsupport.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using pv::BookPlacement;
using pv::ColoringBook;
using pv::GrayImage;
using pv::Paper;

using pvtest::kRenderDpi;
using pvtest::runTool;
using pvtest::expectedSheet;
using pvtest::meanAbsDifference;
using pvtest::renderSheet;

// White, with a black frame, a black diagonal from the top-left corner and a mid-gray square
// in the top-left quarter, so a turn the wrong way or a mirror shows.
GrayImage makePage(int w, int h) {
    GrayImage g = GrayImage::allocate(w, h);
    const int t = std::max(4, std::min(w, h) / 25);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t v = 255;
            const bool frame = x < t || y < t || x >= w - t || y >= h - t;
            const double along = static_cast<double>(x) / w - static_cast<double>(y) / h;
            const bool diagonal = std::abs(along) * std::min(w, h) < t / 2.0 + 0.5;
            const bool square = x >= w / 8 && x < w / 4 + w / 8 && y >= h / 8 && y < h / 4 + h / 8;
            if (square) v = 128;
            if (frame || diagonal) v = 0;
            g.pixels[static_cast<std::size_t>(y) * w + x] = v;
        }
    }
    return g;
}

// The darkest pixel outside the margins (less a pixel of anti-aliasing).
int darkestInMargins(const QImage& sheet) {
    const int m = static_cast<int>(std::floor(pv::kBookMarginMm / 25.4 * kRenderDpi)) - 2;
    int darkest = 255;
    for (int y = 0; y < sheet.height(); ++y) {
        const uchar* row = sheet.constScanLine(y);
        const bool band = y < m || y >= sheet.height() - m;
        for (int x = 0; x < sheet.width(); ++x)
            if (band || x < m || x >= sheet.width() - m) darkest = std::min(darkest, int(row[x]));
    }
    return darkest;
}

struct PageCase {
    const char* name;
    int width;
    int height;
    bool rotated;
    bool downscaled;  // larger than 300 dpi on paper
};

const PageCase kPages[] = {
    {"wide", 900, 500, true, false},
    {"tall", 500, 900, false, false},
    {"square", 700, 700, false, false},
    {"large wide", 4000, 3000, true, true},
};

struct PaperCase {
    Paper paper;
    double widthPt;
    double heightPt;
};

class BookTest : public ::testing::TestWithParam<PaperCase> {};

TEST_P(BookTest, SheetsHoldThePicturesGrayAndLossless) {
    const PaperCase paper = GetParam();
    pvtest::ScratchDir dir;
    const QString pdf = dir.path(QStringLiteral("book.pdf"));
    std::vector<GrayImage> pages;
    for (const PageCase& c : kPages) pages.push_back(makePage(c.width, c.height));

    ColoringBook book(pdf, paper.paper);
    for (const GrayImage& page : pages) ASSERT_TRUE(book.addPage(page));
    QString error;
    ASSERT_TRUE(book.close(&error)) << qPrintable(error);
    ASSERT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("book.pdf")});

    const int n = static_cast<int>(std::size(kPages));
    const QString info = runTool(QStringLiteral("pdfinfo"),
                                 {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                  QString::number(n), pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(n))))
        << qPrintable(info);
    const QRegularExpression sizeLine(
        QStringLiteral("Page\\s+(\\d+) size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    int sized = 0;
    for (auto it = sizeLine.globalMatch(info); it.hasNext();) {
        const auto m = it.next();
        ++sized;
        EXPECT_NEAR(m.captured(2).toDouble(), paper.widthPt, 1) << "page " << m.captured(1).toStdString();
        EXPECT_NEAR(m.captured(3).toDouble(), paper.heightPt, 1) << "page " << m.captured(1).toStdString();
    }
    EXPECT_EQ(sized, n) << qPrintable(info);

    // Rows of "page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...".
    const QStringList rows =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), n + 2) << qPrintable(rows.join('\n'));

    for (int i = 0; i < n; ++i) {
        const PageCase& c = kPages[i];
        SCOPED_TRACE(c.name);
        const BookPlacement place = pv::placeOnSheet(c.width, c.height, paper.paper);
        EXPECT_EQ(place.rotated, c.rotated);

        const QStringList f = rows[i + 2].split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(f.size(), 14);
        EXPECT_EQ(f[0].toInt(), i + 1);
        EXPECT_EQ(f[2], QStringLiteral("image"));
        EXPECT_EQ(f[5], QStringLiteral("gray"));
        EXPECT_EQ(f[8], QStringLiteral("image")) << "compressed as " << f[8].toStdString();
        const double ppi = f[12].toDouble();
        if (c.downscaled) {
            EXPECT_LT(f[3].toInt(), c.width);
            EXPECT_NEAR(ppi, pv::kBookMaxDpi, 3);
        } else {
            EXPECT_EQ(f[3].toInt(), c.width);
            EXPECT_EQ(f[4].toInt(), c.height);
        }

        const QString prefix = dir.path(QStringLiteral("sheet%1").arg(i + 1));
        const QImage sheet = renderSheet(pdf, i + 1, prefix);
        ASSERT_FALSE(sheet.isNull());
        EXPECT_NEAR(sheet.width(), paper.widthPt / 72 * kRenderDpi, 1.5);
        EXPECT_NEAR(sheet.height(), paper.heightPt / 72 * kRenderDpi, 1.5);
        EXPECT_GE(darkestInMargins(sheet), 250);
        const double mad = meanAbsDifference(sheet, expectedSheet(pages[i], place, sheet.size()));
        EXPECT_LT(mad, 8.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Papers, BookTest,
                         ::testing::Values(PaperCase{Paper::A4, 595.276, 841.89},
                                           PaperCase{Paper::Letter, 612, 792}),
                         [](const ::testing::TestParamInfo<PaperCase>& p) {
                             return p.param.paper == Paper::A4 ? std::string("A4")
                                                                  : std::string("Letter");
                         });

// The white border the book promises: 12 mm (34.0157 pt; 70.87 pixels at 150 dpi) between the
// paper's edge and the picture on the sides where the picture fills the sheet, and the picture
// centred between the other two, so no home printer cuts into it.
class BookMargins : public ::testing::TestWithParam<PaperCase> {};

TEST_P(BookMargins, PicturesKeepTwelveMillimetresFromTheEdge) {
    const double marginPx = 12.0 / 25.4 * kRenderDpi;
    const PaperCase paper = GetParam();
    pvtest::ScratchDir dir;
    const QString pdf = dir.path(QStringLiteral("book.pdf"));
    {
        ColoringBook book(pdf, paper.paper);
        for (const PageCase& c : kPages) ASSERT_TRUE(book.addPage(makePage(c.width, c.height)));
        ASSERT_TRUE(book.close());
    }
    for (int i = 0; i < static_cast<int>(std::size(kPages)); ++i) {
        SCOPED_TRACE(kPages[i].name);
        const QString prefix = dir.path(QStringLiteral("sheet%1").arg(i + 1));
        const QImage sheet = renderSheet(pdf, i + 1, prefix);
        ASSERT_FALSE(sheet.isNull());
        // The picture's black frame bounds its ink.
        int left = sheet.width(), right = -1, top = sheet.height(), bottom = -1;
        for (int y = 0; y < sheet.height(); ++y) {
            const uchar* row = sheet.constScanLine(y);
            for (int x = 0; x < sheet.width(); ++x) {
                if (row[x] >= 128) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        ASSERT_GE(right, left) << "no picture on the sheet";
        const double l = left, r = sheet.width() - 1 - right;
        const double t = top, b = sheet.height() - 1 - bottom;
        EXPECT_NEAR(l, r, 2.0);
        EXPECT_NEAR(t, b, 2.0);
        EXPECT_NEAR(std::min(l, t), marginPx, 1.5)
            << "margins " << l << " " << r << " " << t << " " << b << " pixels";
    }
}

INSTANTIATE_TEST_SUITE_P(Papers, BookMargins,
                         ::testing::Values(PaperCase{Paper::A4, 595.276, 841.89},
                                           PaperCase{Paper::Letter, 612, 792}),
                         [](const ::testing::TestParamInfo<PaperCase>& p) {
                             return p.param.paper == Paper::A4 ? std::string("A4")
                                                                  : std::string("Letter");
                         });

TEST(ColoringBook, MissingFolderIsReportedAndLeavesNothing) {
    pvtest::ScratchDir dir;
    const QString pdf = dir.path(QStringLiteral("missing/book.pdf"));
    ColoringBook book(pdf, Paper::A4);
    const GrayImage page = makePage(300, 200);
    EXPECT_FALSE(book.addPage(page));
    QString error;
    EXPECT_FALSE(book.close(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A book that fails or is abandoned leaves the earlier book of that name whole and no
// temporary file beside it.
TEST(ColoringBook, UnfinishedBookKeepsTheEarlierOne) {
    pvtest::ScratchDir dir;
    const QString pdf = dir.path(QStringLiteral("book.pdf"));
    const GrayImage page = makePage(400, 300);
    {
        ColoringBook book(pdf, Paper::A4);
        ASSERT_TRUE(book.addPage(page));
        ASSERT_TRUE(book.close());
    }
    const QByteArray earlier = pvtest::readBytes(pdf);
    ASSERT_FALSE(earlier.isEmpty());
    {
        ColoringBook empty(pdf, Paper::Letter);
        QString error;
        EXPECT_FALSE(empty.close(&error));
        EXPECT_FALSE(error.isEmpty());
    }
    {
        ColoringBook abandoned(pdf, Paper::Letter);
        ASSERT_TRUE(abandoned.addPage(page));
        ASSERT_TRUE(abandoned.addPage(page));
    }
    {
        ColoringBook badPage(pdf, Paper::Letter);
        ASSERT_TRUE(badPage.addPage(page));
        EXPECT_FALSE(badPage.addPage(GrayImage{}));
        QString error;
        EXPECT_FALSE(badPage.close(&error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(pvtest::readBytes(pdf), earlier);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("book.pdf")});
}

struct WriteFault {
    const char* name;
    int (*run)(const std::function<int()>&);
};

int diskFull(const std::function<int()>& fn) { return pvtest::runWithFileSizeLimit(64 * 1024, fn); }

const WriteFault kFaults[] = {
    {"disk full", diskFull},
    {"failing fsync", pvtest::runWithFailingFsync},
};

// A disk that fails while the book is written: close() says so, and the earlier book is whole.
TEST(ColoringBook, WriteFailureKeepsTheEarlierBook) {
    for (const WriteFault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        pvtest::ScratchDir dir;
        const QString pdf = dir.path(QStringLiteral("book.pdf"));
        {
            ColoringBook book(pdf, Paper::A4);
            ASSERT_TRUE(book.addPage(makePage(40, 30)));
            ASSERT_TRUE(book.close());
        }
        const QByteArray earlier = pvtest::readBytes(pdf);
        const int rc = fault.run([&] {
            ColoringBook book(pdf, Paper::A4);
            // Stripes of noise: too much for the limit even when compressed.
            GrayImage page = makePage(1200, 900);
            for (int i = 0; i < 1200 * 900; i += 3) 
                page.pixels[i] = static_cast<std::uint8_t>((static_cast<unsigned>(i) * 7919u) >> 3);
            for (int i = 0; i < 3; ++i) book.addPage(page);
            QString error;
            if (book.close(&error)) return 1;
            return error.startsWith(QLatin1String("cannot write the PDF")) ? 0 : 2;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(pvtest::readBytes(pdf), earlier);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("book.pdf")});
    }
}

// A run's book takes the usual name unless a file that is not one of our books has it; an
// earlier book of ours there is replaced.
TEST(ColoringBook, TheBooksNameIsNeverTakenFromAnotherFile) {
    pvtest::ScratchDir dir;
    const QString usual = dir.path("Coloring-book-grayscale.pdf");
    EXPECT_EQ(pv::bookPathIn(dir.path()), usual);
    ASSERT_TRUE(pvtest::writeBytes(usual, "%PDF-1.4\n% a document of someone else's\n"));
    EXPECT_EQ(pv::bookPathIn(dir.path()), dir.path("Coloring-book-grayscale-2.pdf"));

    pv::ColoringBook book(pv::bookPathIn(dir.path()), pv::Paper::A4);
    ASSERT_TRUE(book.addPage(pv::GrayImage::allocate(8, 8)));
    ASSERT_TRUE(book.close());
    EXPECT_EQ(pv::bookPathIn(dir.path()), dir.path("Coloring-book-grayscale-2.pdf"));
    // Asked to write over the foreign file after all, the book refuses and leaves it whole.
    pv::ColoringBook over(usual, pv::Paper::A4);
    EXPECT_FALSE(over.error().isEmpty());
    EXPECT_TRUE(pvtest::readBytes(usual).startsWith("%PDF-1.4\n% a document"));
}

// A page from an earlier run is read from the very file that was checked for our mark, never
// opened again by its name: a file put in its place in between would be bound unchecked. The
// opens of the page's name are counted as the kernel reports them.
TEST(PageSheet, ThePageCheckedIsThePageRead) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(pvtest::makeTestPicture(120, 90).save(dir.path("photo.png")));
    const struct {
        const char* page;
        pv::OutputFormat format;
        pv::PageStyle style;
    } pages[] = {
        {"photo-grayscale.jpg", pv::OutputFormat::Jpeg, pv::PageStyle::Filter},
        {"photo-grayscale.png", pv::OutputFormat::Png, pv::PageStyle::Outlines},
        {"photo-grayscale-2.png", pv::OutputFormat::Png, pv::PageStyle::Outlines},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        pv::ConversionSettings settings;
        settings.format = p.format;
        settings.page.style = p.style;
        settings.svg = QLatin1String(p.page).endsWith(QLatin1String("-2.png"));
        const QString page = dir.path(QLatin1String(p.page));
        const pv::ConversionResult made = pv::convertFile(dir.path("photo.png"), page, settings);
        ASSERT_TRUE(made.ok()) << qPrintable(made.description);
        const QString bound = settings.svg ? dir.path("photo-grayscale-2.svg") : page;

        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // Reads watched too: the kernel merges an open into the one before it when nothing
        // came between.
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(bound).constData(), IN_OPEN | IN_ACCESS),
                  0);
        const pv::PageSheet sheet = pv::sheetFromPage(bound, Paper::A4);
        EXPECT_TRUE(sheet.ok()) << qPrintable(sheet.error);
        int opens = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                opens += (e->mask & IN_OPEN) != 0;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        ::close(watch);
        EXPECT_EQ(opens, 1);
    }
}

// The default paper is the locale's own paper (LC_PAPER), not its measuring system: en_GB
// measures in miles and prints on A4, en_CA the other way round. The locales are made for the
// test (only their paper matters, so in Latin-1, which is quick), whatever the system has.
TEST(DefaultPaper, IsTheLocalesPaper) {
    pvtest::ScratchDir dir;
    const QStringList made = {"en_US", "en_GB", "en_CA", "de_DE"};
    std::vector<std::unique_ptr<QProcess>> makers;
    for (const QString& name : made) {
        makers.push_back(std::make_unique<QProcess>());
        makers.back()->start("localedef", {"-c", "-i", name, "-f", "ISO-8859-1",
                                           dir.path(name + ".ISO-8859-1")});
    }
    for (std::size_t i = 0; i < makers.size(); ++i) {
        makers[i]->waitForFinished(120000);
        if (!QFile::exists(dir.path(made[int(i)] + ".ISO-8859-1/LC_PAPER")))
            GTEST_SKIP() << "localedef could not make " << made[int(i)].toStdString();
    }
    const struct {
        const char* lcAll;
        const char* lcPaper;
        const char* lang;
        Paper paper;
    } cases[] = {
        {"", "", "en_US.ISO-8859-1", Paper::Letter},
        {"", "", "en_GB.ISO-8859-1", Paper::A4},
        {"", "", "en_CA.ISO-8859-1", Paper::Letter},  // glibc's en_CA takes en_US's paper
        {"", "", "de_DE.ISO-8859-1", Paper::A4},
        {"", "", "C", Paper::A4},                     // glibc's C locale is A4
        {"", "", "POSIX", Paper::A4},
        {"", "", "", Paper::A4},
        {"", "", "xx_YY.ISO-8859-1", Paper::A4},      // not on the system: the C locale
        {"", "en_GB.ISO-8859-1", "en_US.ISO-8859-1", Paper::A4},  // the paper's own setting
        {"", "en_US.ISO-8859-1", "de_DE.ISO-8859-1", Paper::Letter},
        {"de_DE.ISO-8859-1", "en_US.ISO-8859-1", "en_US.ISO-8859-1", Paper::A4},  // LC_ALL first
        {"en_CA.ISO-8859-1", "", "en_GB.ISO-8859-1", Paper::Letter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + c.lcAll + " LC_PAPER=" + c.lcPaper +
                     " LANG=" + c.lang);
        // In a child, so that the test process keeps its own environment.
        const int got = pvtest::runInChild([&] {
            const auto set = [](const char* name, const char* value) {
                if (*value)
                    ::setenv(name, value, 1);
                else
                    ::unsetenv(name);
            };
            set("LC_ALL", c.lcAll);
            set("LC_PAPER", c.lcPaper);
            set("LANG", c.lang);
            // The measuring system says the opposite of the paper in these cases.
            ::setenv("LC_MEASUREMENT", c.paper == Paper::A4 ? "en_US.ISO-8859-1" : "de_DE.ISO-8859-1", 1);
            ::setenv("LOCPATH", QFile::encodeName(dir.path()).constData(), 1);
            return pv::defaultPaper() == Paper::Letter ? 1 : 0;
        });
        EXPECT_EQ(got, c.paper == Paper::Letter ? 1 : 0);
    }
}

}  // namespace
