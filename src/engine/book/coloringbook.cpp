// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/book/coloringbook.h"

#include "engine/book/coverfont.h"
#include "engine/book/pdfwriter.h"
#include "engine/files/outputnaming.h"
#include "engine/formats/pagemark/pagemark.h"
#include "platform/resourcefolder.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <optional>
#include <vector>

namespace pv {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// The objects every book has, numbered first.
constexpr int kCatalog = 1;
constexpr int kPages = 2;
constexpr int kInfo = 3;

// The cover's title: at most this size, smaller when it is long, down to a size still read
// across a room; a title longer than that at it is cut.
constexpr double kTitlePoints = 40;
constexpr double kSmallestTitlePoints = 14;

// A page as the cover shows it: the picture or the paths already in the book, drawn again small.
struct CoverPage {
    int object = 0;  // the image or form XObject
    bool traced = false;
    int width = 0;  // the picture's pixels, or the traced page's pixel box
    int height = 0;
};

// The matrix that draws a sheet's object into the box (in points from the sheet's bottom-left
// corner), turned a quarter clockwise when asked. An image fills its unit square; a traced
// page's paths are in its pixels, y down.
QByteArray placingMatrix(const CoverPage& page, double x, double y, double w, double h,
                         bool rotated) {
    const auto num = pdfNumber;
    if (!page.traced) {
        // The image's unit square onto the box; turned, its top edge runs down the right side.
        return rotated ? "0 " + num(-h) + " " + num(w) + " 0 " + num(x) + " " + num(y + h)
                       : num(w) + " 0 0 " + num(h) + " " + num(x) + " " + num(y);
    }
    // The same for the pixel box: pixel (0, 0) at the top-left corner, upright or turned.
    const double W = page.width, H = page.height;
    return rotated ? "0 " + num(-h / W) + " " + num(-w / H) + " 0 " + num(x + w) + " " + num(y + h)
                   : num(w / W) + " 0 0 " + num(-h / H) + " " + num(x) + " " + num(y + h);
}

// A title as typed: line breaks and tabs become spaces, and nothing but spaces is no title.
QString coverTitle(const QString& typed) {
    QString title = typed.normalized(QString::NormalizationForm_C);
    for (QChar& c : title)
        if (c.category() == QChar::Other_Control) c = u' ';
    title = title.simplified();
    return title.isEmpty() ? QString::fromUtf8(kDefaultBookTitle) : title;
}

// The title as it fits the width (in points) at kSmallestTitlePoints or larger: whole, or its
// longest beginning that fits with an ellipsis, cut where a character ends (never inside a
// letter and its accents, or an emoji sequence).
QString fittedTitle(CoverFont& font, const QString& title, double width) {
    const double most = width / kSmallestTitlePoints;  // in ems
    if (font.width(title) <= most) return title;
    QString ellipsis = QStringLiteral("\u2026");
    if (font.width(ellipsis) <= 0) ellipsis = QStringLiteral("...");  // a font without one
    std::vector<qsizetype> ends;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    for (qsizetype at = graphemes.toNextBoundary(); at > 0 && at < title.size();
         at = graphemes.toNextBoundary())
        ends.push_back(at);
    auto cut = [&](std::size_t n) {  // the title's first n characters, then the ellipsis
        QString shown = n > 0 ? title.left(ends[n - 1]) : QString();
        while (!shown.isEmpty() && shown.back().isSpace()) shown.chop(1);
        return shown + ellipsis;
    };
    // The width grows with the characters kept: the most that fit, by halving.
    std::size_t fits = 0, over = ends.size() + 1;
    while (over - fits > 1) {
        const std::size_t mid = fits + (over - fits) / 2;
        (font.width(cut(mid)) <= most ? fits : over) = mid;
    }
    return cut(fits);
}

// A PDF text string of any text: UTF-16BE after its byte order mark, in hex.
QByteArray pdfTextString(const QString& text) {
    QByteArray out = "<FEFF";
    for (const QChar c : text) out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

}  // namespace

QString bookPathIn(const QString& folder) {
    const QString first = folder + u'/' + QLatin1String(kBookFileName);
    for (int number = 1;; ++number) {
        const QString candidate = numberedPagePath(first, number);
        if (!isTakenByOthers(candidate) || ownFileKind(candidate) == OwnFile::Book) return candidate;
    }
}

struct ColoringBook::State {
    BookOptions options;
    Paper paper;
    QString path;
    PdfWriter pdf;
    std::vector<int> pageObjects;
    std::vector<CoverPage> coverPages;  // the first kCoverPages, with a cover
    std::unique_ptr<CoverFont> font;    // with a cover
    int pages = 0;
    mode_t access = 0666;
    std::optional<WriteOptions::Owner> owner;  // while every page's photo has the same
    bool mixedOwners = false;

    State(const QString& target, const BookOptions& bookOptions)
        : options(bookOptions), paper(bookOptions.paper), path(target) {}

    QByteArray mediaBox() const {
        const QSizeF paperMm = paperSizeMm(paper);
        return "/MediaBox [0 0 " + pdfNumber(paperMm.width() * kPointsPerMm) + " " +
               pdfNumber(paperMm.height() * kPointsPerMm) + "]";
    }
    // A sheet left blank, the back of a one-sided page.
    bool addBlank() {
        const int blank = pdf.newObject();
        if (!pdf.object(blank, "<< /Type /Page /Parent 2 0 R " + mediaBox() + " /Resources << >> >>"))
            return false;
        pageObjects.push_back(blank);
        return true;
    }
    bool writeCover();
};

ColoringBook::ColoringBook(const QString& path, Paper paper)
    : ColoringBook(path, BookOptions{paper, false, false, QString(), QString()}) {}

ColoringBook::ColoringBook(const QString& path, const BookOptions& bookOptions)
    : d_(std::make_unique<State>(path, bookOptions)) {
    PdfWriter& pdf = d_->pdf;
    if (bookOptions.cover) {
        // The font ships with the program, so a book never depends on the system's fonts; a
        // broken install says so before any page is made.
        const QString fontFile =
            bookOptions.fontFile.isEmpty()
                ? resourceFolder() + QStringLiteral("/fonts/LiberationSans-Regular.ttf")
                : bookOptions.fontFile;
        d_->font = std::make_unique<CoverFont>(fontFile);
        if (!d_->font->error().isEmpty()) {
            pdf.fail(QStringLiteral("cannot make the book's cover: %1").arg(d_->font->error()));
            return;
        }
    }
    // Whatever is at the target must be an earlier book of ours (or nothing): a photo, a page,
    // a foreign PDF, a folder or a link given as the book's name is never replaced.
    WriteOptions options;
    options.refuseToReplace = refuseAllButOurBook;
    if (!pdf.open(path, options)) return;
    for (int i = 0; i < 3; ++i) pdf.newObject();  // kCatalog, kPages and kInfo
    pdf.object(kCatalog, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(kInfo, "<< /Creator (Pencilvane) /Producer (Pencilvane) >>");
}

ColoringBook::~ColoringBook() = default;  // an uncommitted file leaves no trace

int ColoringBook::pageCount() const { return d_->pages; }
Paper ColoringBook::paper() const { return d_->paper; }
const BookOptions& ColoringBook::options() const { return d_->options; }
QString ColoringBook::path() const { return d_->path; }
QString ColoringBook::error() const { return d_->pdf.error(); }

bool ColoringBook::addPage(const GrayImage& page, PageStyle style) {
    State& s = *d_;
    if (!s.pdf.error().isEmpty()) return false;
    if (page.isNull()) return s.pdf.fail(QStringLiteral("page %1 is empty").arg(s.pages + 1));
    try {
        return addSheet(prepareBookSheet(page, s.paper, style));
    } catch (const std::bad_alloc&) {
        return s.pdf.fail(QStringLiteral("out of memory on page %1").arg(s.pages + 1));
    }
}

bool ColoringBook::addSheet(const BookSheet& sheet) {
    State& s = *d_;
    PdfWriter& pdf = s.pdf;
    if (!pdf.error().isEmpty()) return false;
    if (sheet.isNull())
        return pdf.fail(QStringLiteral("page %1 could not be made (out of memory)").arg(s.pages + 1));
    const double sheetHeight = paperSizeMm(s.paper).height() * kPointsPerMm;
    // The area in points from the sheet's bottom-left corner, as PDF counts.
    const double x = sheet.place.area.x() * kPointsPerMm;
    const double w = sheet.place.area.width() * kPointsPerMm;
    const double h = sheet.place.area.height() * kPointsPerMm;
    const double y = sheetHeight - sheet.place.area.y() * kPointsPerMm - h;
    const int drawn = pdf.newObject();
    const int contents = pdf.newObject();
    const int page = pdf.newObject();
    const CoverPage shown{drawn, sheet.traced, sheet.width, sheet.height};
    const QByteArray name = sheet.traced ? "/Fm0" : "/Im0";
    const QByteArray content =
        "q " + placingMatrix(shown, x, y, w, h, sheet.place.rotated) + " cm " + name + " Do Q";

    if (sheet.traced) {
        // The paths in the page's pixels; the box clips anything a curve overshoots.
        pdf.object(drawn, "/Type /XObject /Subtype /Form /BBox [0 0 " +
                              QByteArray::number(sheet.width) + " " +
                              QByteArray::number(sheet.height) + "] /Filter /FlateDecode",
                   sheet.flate);
    } else {
        const QByteArray columns = QByteArray::number(sheet.width);
        pdf.object(drawn, "/Type /XObject /Subtype /Image /Width " + columns + " /Height " +
                              QByteArray::number(sheet.height) +
                              " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"
                              " /DecodeParms << /Predictor 12 /Colors 1 /BitsPerComponent 8 /Columns " +
                              columns + " >>",
                   sheet.flate);
    }
    pdf.object(contents, QByteArray(), content);
    pdf.object(page, "<< /Type /Page /Parent 2 0 R " + s.mediaBox() + " /Resources << /XObject << " +
                         name + " " + QByteArray::number(drawn) + " 0 R >> >> /Contents " +
                         QByteArray::number(contents) + " 0 R >>");
    if (!pdf.error().isEmpty()) return false;
    s.pageObjects.push_back(page);
    s.access &= sheet.access;
    if (s.pages == 0) {
        s.owner = sheet.owner;
    } else if (!s.mixedOwners && (!s.owner || !sheet.owner || s.owner->uid != sheet.owner->uid ||
                                  s.owner->gid != sheet.owner->gid)) {
        s.mixedOwners = true;  // no one group may read every page: the book keeps to its owner
        s.owner.reset();
    }
    ++s.pages;
    if (s.options.cover && int(s.coverPages.size()) < kCoverPages) s.coverPages.push_back(shown);
    return !s.options.oneSided || s.addBlank();
}

// The cover goes first although it is written last: the sheets' order is the order of the
// page tree's kids, and its small pages are the book's own pictures and paths drawn again.
bool ColoringBook::State::writeCover() {
    const QSizeF paperMm = paperSizeMm(paper);
    const double sheetWidth = paperMm.width() * kPointsPerMm;
    const double sheetHeight = paperMm.height() * kPointsPerMm;
    const double margin = kBookMarginMm * kPointsPerMm;
    const double width = sheetWidth - 2 * margin;
    const auto num = pdfNumber;

    const QString typed = fittedTitle(*font, coverTitle(options.title), width);
    const CoverFont::Line title = font->shape(typed);
    const double size = title.isEmpty() ? kTitlePoints : std::min(kTitlePoints, width / title.width);
    const double baseline = sheetHeight - margin - 15 * kPointsPerMm - title.ascent * kTitlePoints;
    QByteArray content;
    QByteArray resources;
    if (!title.isEmpty()) {
        const int type0 = font->write(pdf);
        if (!type0) return false;
        // Copied out, the title is the text typed: one glyph may stand for several characters
        // (a ligature, an emoji sequence), the same glyph for different text in two places, and
        // a character the font lacks for none, which no map from glyphs to text can say.
        content += "/Span << /ActualText " + pdfTextString(typed) + " >> BDC BT /F1 " + num(size) +
                   " Tf " + num(margin + (width - title.width * size) / 2) + " " + num(baseline) +
                   " Td " + title.show + " TJ ET EMC\n";
        resources += "/Font << /F1 " + QByteArray::number(type0) + " 0 R >> ";
    }

    // The pages in a grid below the title, as large as they fit, centred in the space left.
    const int n = int(coverPages.size());
    const double gridHeight = baseline - 15 * kPointsPerMm - margin;
    const double largest = 90 * kPointsPerMm;
    const double gutter = 5 * kPointsPerMm;
    int columns = 1;
    double cell = 0;
    for (int c = 1; c <= n; ++c) {
        const int rows = (n + c - 1) / c;
        const double side = std::min({width / c, gridHeight / rows, largest});
        if (side > cell + 1e-9) {
            cell = side;
            columns = c;
        }
    }
    const int rows = n > 0 ? (n + columns - 1) / columns : 0;
    const double left = margin + (width - columns * cell) / 2;
    const double top = margin + gridHeight - (gridHeight - rows * cell) / 2;
    QByteArray objects;
    for (int i = 0; i < n; ++i) {
        const CoverPage& page = coverPages[std::size_t(i)];
        const double box = cell - gutter;
        const double scale = box / std::max(page.width, page.height);
        const double w = page.width * scale, h = page.height * scale;
        const double x = left + (i % columns) * cell + (cell - w) / 2;
        const double y = top - (i / columns) * cell - (cell + h) / 2;
        const QByteArray name = "/P" + QByteArray::number(i);
        content += "q " + placingMatrix(page, x, y, w, h, false) + " cm " + name + " Do Q\n";
        // A thin gray edge shows where each white page ends.
        content += "q 0.6 G 0.5 w " + num(x) + " " + num(y) + " " + num(w) + " " + num(h) + " re S Q\n";
        objects += name + " " + QByteArray::number(page.object) + " 0 R ";
    }
    if (!objects.isEmpty()) resources += "/XObject << " + objects + ">> ";

    const int contents = pdf.newObject();
    const int cover = pdf.newObject();
    pdf.object(contents, QByteArray(), content);
    pdf.object(cover, "<< /Type /Page /Parent 2 0 R " + mediaBox() + " /Resources << " + resources +
                          ">> /Contents " + QByteArray::number(contents) + " 0 R >>");
    if (!pdf.error().isEmpty()) return false;
    std::vector<int> sheets{cover};
    if (options.oneSided) {
        if (!addBlank()) return false;
        sheets.push_back(pageObjects.back());
        pageObjects.pop_back();
    }
    pageObjects.insert(pageObjects.begin(), sheets.begin(), sheets.end());
    return true;
}

bool ColoringBook::close(QString* error) {
    State& s = *d_;
    PdfWriter& pdf = s.pdf;
    if (pdf.error().isEmpty() && s.pages == 0) pdf.fail(QStringLiteral("the book has no pages"));
    if (pdf.error().isEmpty() && s.options.cover) {
        try {
            s.writeCover();
        } catch (const std::bad_alloc&) {
            pdf.fail(QStringLiteral("out of memory on the cover"));
        } catch (const std::exception& e) {
            pdf.fail(QStringLiteral("the cover could not be made: %1")
                         .arg(QString::fromUtf8(e.what()).simplified()));
        }
    }
    if (pdf.error().isEmpty()) {
        QByteArray kids;
        for (int page : s.pageObjects) kids += QByteArray::number(page) + " 0 R ";
        pdf.object(kPages, "<< /Type /Pages /Kids [ " + kids + "] /Count " +
                               QByteArray::number(qsizetype(s.pageObjects.size())) + " >>");
        pdf.finish(kCatalog, kInfo);
    }
    // No more readable than the least readable of its photos' pages; a book replaced keeps any
    // bits its owner took away.
    if (!pdf.commit((s.access & (s.mixedOwners ? 0606 : 0666)) | 0600, s.owner)) {
        pdf.discard();
        if (error) *error = pdf.error();
        return false;
    }
    return true;
}

}  // namespace pv
