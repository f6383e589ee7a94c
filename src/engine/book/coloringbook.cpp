// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/book/coloringbook.h"

#include "engine/book/pdfwriter.h"
#include "engine/output/outputnaming.h"
#include "engine/output/pagemark.h"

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

}  // namespace

QString bookPathIn(const QString& folder) {
    const QString first = folder + u'/' + QLatin1String(kBookFileName);
    for (int number = 1;; ++number) {
        const QString candidate = numberedPagePath(first, number);
        if (!isTakenByOthers(candidate) || ownFileKind(candidate) == OwnFile::Book) return candidate;
    }
}

struct ColoringBook::State {
    Paper paper;
    QString path;
    PdfWriter pdf;
    std::vector<int> pageObjects;
    int pages = 0;
    mode_t access = 0666;
    std::optional<WriteOptions::Owner> owner;  // while every page's photo has the same
    bool mixedOwners = false;

    State(const QString& target, Paper sheetPaper) : paper(sheetPaper), path(target) {}
};

ColoringBook::ColoringBook(const QString& path, Paper paper)
    : d_(std::make_unique<State>(path, paper)) {
    PdfWriter& pdf = d_->pdf;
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
QString ColoringBook::path() const { return d_->path; }
QString ColoringBook::error() const { return d_->pdf.error(); }

bool ColoringBook::addPage(const GrayImage& page) {
    State& s = *d_;
    if (!s.pdf.error().isEmpty()) return false;
    if (page.isNull()) return s.pdf.fail(QStringLiteral("page %1 is empty").arg(s.pages + 1));
    try {
        return addSheet(prepareBookSheet(page, s.paper));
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
    const QSizeF paperMm = paperSizeMm(s.paper);
    const double sheetWidth = paperMm.width() * kPointsPerMm;
    const double sheetHeight = paperMm.height() * kPointsPerMm;
    // The area in points from the sheet's bottom-left corner, as PDF counts.
    const double x = sheet.place.area.x() * kPointsPerMm;
    const double w = sheet.place.area.width() * kPointsPerMm;
    const double h = sheet.place.area.height() * kPointsPerMm;
    const double y = sheetHeight - sheet.place.area.y() * kPointsPerMm - h;
    // The image's unit square onto the area; turned, its top edge runs down the right side.
    const auto num = pdfNumber;
    const QByteArray matrix = sheet.place.rotated
        ? "0 " + num(-h) + " " + num(w) + " 0 " + num(x) + " " + num(y + h)
        : num(w) + " 0 0 " + num(h) + " " + num(x) + " " + num(y);
    const QByteArray content = "q " + matrix + " cm /Im0 Do Q";

    const int image = pdf.newObject();
    const int contents = pdf.newObject();
    const int page = pdf.newObject();
    const QByteArray columns = QByteArray::number(sheet.width);
    pdf.object(image, "/Type /XObject /Subtype /Image /Width " + columns + " /Height " +
                          QByteArray::number(sheet.height) +
                          " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"
                          " /DecodeParms << /Predictor 12 /Colors 1 /BitsPerComponent 8 /Columns " +
                          columns + " >>",
               sheet.flate);
    pdf.object(contents, QByteArray(), content);
    pdf.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(sheetWidth) + " " +
                         num(sheetHeight) + "] /Resources << /XObject << /Im0 " +
                         QByteArray::number(image) + " 0 R >> >> /Contents " +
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
    return true;
}

bool ColoringBook::close(QString* error) {
    State& s = *d_;
    PdfWriter& pdf = s.pdf;
    if (pdf.error().isEmpty() && s.pages == 0) pdf.fail(QStringLiteral("the book has no pages"));
    if (pdf.error().isEmpty()) {
        QByteArray kids;
        for (int page : s.pageObjects) kids += QByteArray::number(page) + " 0 R ";
        pdf.object(kPages, "<< /Type /Pages /Kids [ " + kids + "] /Count " +
                               QByteArray::number(s.pages) + " >>");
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
