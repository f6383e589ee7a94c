// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/book/coloringbook.h"

#include "engine/output/atomicfile.h"
#include "engine/output/outputnaming.h"
#include "engine/output/pagemark.h"
#include "engine/pixels/pagesize.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>
#include <QLocale>
#include <QPageSize>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace pv {
namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kPointsPerMm = 72.0 / kMmPerInch;

QString writeFailure(int error) {
    const QString cause = writeErrorCause(error);
    return QStringLiteral("cannot write the PDF") +
           (cause.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(cause));
}

QPageSize pageSizeOf(Paper paper) {
    return QPageSize(paper == Paper::Letter ? QPageSize::Letter : QPageSize::A4);
}

// Numbers as PDF writes them: plain decimals, no exponent, no locale.
QByteArray num(double v) {
    QByteArray s = QByteArray::number(v, 'f', 3);
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
    return s == "-0" ? QByteArray("0") : s;
}

// Rows led by the PNG "up" filter byte: a line drawing's rows differ little from the row above,
// so most bytes become zero runs that compress fast and small. Level 1 with run-length matching
// is several times faster than zlib's default and, on these rows, about as small.
QByteArray compressRows(const std::uint8_t* pixels, int width, int height) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) throw std::bad_alloc();
    QByteArray out;
    std::vector<std::uint8_t> row(std::size_t(width) + 1);
    row[0] = 2;  // up
    std::size_t used = 0;
    auto room = [&](std::size_t at_least) {
        if (std::size_t(out.size()) - used < at_least)
            out.resize(qsizetype(std::max<std::size_t>(used + at_least, std::size_t(out.size()) * 2)));
    };
    int status = Z_OK;
    for (int y = 0; y <= height && status == Z_OK; ++y) {
        const bool last = y == height;
        if (!last) {
            const std::uint8_t* cur = pixels + std::size_t(y) * std::size_t(width);
            if (y == 0) {
                std::memcpy(row.data() + 1, cur, std::size_t(width));
            } else {
                const std::uint8_t* above = cur - width;
                for (int x = 0; x < width; ++x)
                    row[std::size_t(x) + 1] = static_cast<std::uint8_t>(cur[x] - above[x]);
            }
            z.next_in = row.data();
            z.avail_in = static_cast<uInt>(row.size());
        }
        do {
            room(64 * 1024);
            z.next_out = reinterpret_cast<Bytef*>(out.data()) + used;
            z.avail_out = static_cast<uInt>(std::size_t(out.size()) - used);
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            used = std::size_t(out.size()) - z.avail_out;
        } while (status == Z_OK && (z.avail_out == 0 || (last && status != Z_STREAM_END)));
        if (status == Z_BUF_ERROR) status = Z_OK;  // no progress possible: more input needed
    }
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::bad_alloc();
    out.resize(qsizetype(used));
    return out;
}

}  // namespace

Paper defaultPaper() {
#if defined(__GLIBC__)
    // The paper is its own part of the locale (LC_PAPER), apart from the measuring system:
    // en_GB measures in miles and prints on A4, en_CA measures in metres and prints on Letter.
    // Read afresh from the environment (LC_ALL, LC_PAPER, LANG), whatever this process set.
    locale_t paperLocale = newlocale(LC_PAPER_MASK, "", locale_t(nullptr));
    // A locale the environment names but the system lacks leaves the C locale, as everywhere
    // else in the program: A4.
    if (!paperLocale) return Paper::A4;
    // A number, not text: the C library hands it over in the pointer's place.
    const char* const item = nl_langinfo_l(_NL_PAPER_HEIGHT, paperLocale);
    unsigned int heightMm = 0;
    std::memcpy(&heightMm, &item, sizeof heightMm);
    freelocale(paperLocale);
    constexpr unsigned int kLetterHeightMm = 279;
    return heightMm == kLetterHeightMm ? Paper::Letter : Paper::A4;
#else
    const QLocale::MeasurementSystem system = QLocale::system().measurementSystem();
    return system == QLocale::MetricSystem ? Paper::A4 : Paper::Letter;
#endif
}

QSizeF paperSizeMm(Paper paper) { return pageSizeOf(paper).size(QPageSize::Millimeter); }

QString bookPathIn(const QString& folder) {
    const QString first = folder + u'/' + QLatin1String(kBookFileName);
    for (int number = 1;; ++number) {
        const QString candidate = numberedPagePath(first, number);
        if (!isTakenByOthers(candidate) || ownFileKind(candidate) == OwnFile::Book) return candidate;
    }
}

BookPlacement placeOnSheet(int width, int height, Paper paper) {
    BookPlacement p;
    if (width <= 0 || height <= 0) return p;
    const QSizeF sheet = paperSizeMm(paper);
    const double aw = sheet.width() - 2 * kBookMarginMm;
    const double ah = sheet.height() - 2 * kBookMarginMm;
    const double upright = std::min(aw / width, ah / height);
    const double turned = std::min(aw / height, ah / width);
    // Only a clear gain is worth turning the book for; a square picture stays upright.
    p.rotated = turned > upright * (1 + 1e-9);
    p.scale = p.rotated ? turned : upright;
    const double w = (p.rotated ? height : width) * p.scale;
    const double h = (p.rotated ? width : height) * p.scale;
    p.area = QRectF(kBookMarginMm + (aw - w) / 2, kBookMarginMm + (ah - h) / 2, w, h);
    return p;
}

BookSheet prepareBookSheet(const GrayImage& page, Paper paper) {
    BookSheet sheet;
    if (page.isNull()) return sheet;
    sheet.place = placeOnSheet(page.width, page.height, paper);
    // Finer than the printer's dots adds bytes, not detail: anything larger is reduced by
    // averaging the areas, which keeps thin lines as gray rather than dropping them.
    const int longSide = std::max(page.width, page.height);
    const int printedLong = std::max(
        1, static_cast<int>(std::lround(longSide * sheet.place.scale / kMmPerInch * kBookMaxDpi)));
    const PixelSize size = reducedSize({page.width, page.height}, printedLong);
    sheet.width = size.width;
    sheet.height = size.height;
    if (size == PixelSize{page.width, page.height}) {
        sheet.flate = compressRows(page.pixels.get(), page.width, page.height);
    } else {
        GrayImage small = GrayImage::allocate(size.width, size.height);
        reduceGrayByAreaAveraging(page.pixels.get(), page.width, page.height, page.stride(),
                                  small.pixels.get(), small.width, small.height, small.stride());
        sheet.flate = compressRows(small.pixels.get(), small.width, small.height);
    }
    return sheet;
}

struct ColoringBook::State {
    Paper paper;
    QString path;
    AtomicFile file;
    std::vector<qint64> offsets{0, 0, 0, 0};  // by object number; 0 is the free head
    std::vector<int> pageObjects;
    qint64 written = 0;
    int pages = 0;
    mode_t access = 0666;
    std::optional<WriteOptions::Owner> owner;  // while every page's photo has the same
    bool mixedOwners = false;
    QString error;

    State(const QString& target, Paper sheetPaper) : paper(sheetPaper), path(target) {}

    bool fail(const QString& why) {
        if (error.isEmpty()) error = why;
        return false;
    }
    bool put(const char* data, qint64 size) {
        if (!error.isEmpty()) return false;
        errno = 0;
        if (!file.write(data, std::size_t(size))) return fail(writeFailure(errno));
        written += size;
        return true;
    }
    bool put(const QByteArray& bytes) { return put(bytes.constData(), bytes.size()); }
    int newObject() {
        offsets.push_back(0);
        return int(offsets.size()) - 1;
    }
    bool object(int number, const QByteArray& body) {
        offsets[std::size_t(number)] = written;
        return put(QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n");
    }
    // An object with a stream: the dictionary's other entries, then the data, written as is.
    bool object(int number, const QByteArray& entries, const QByteArray& data) {
        offsets[std::size_t(number)] = written;
        return put(QByteArray::number(number) + " 0 obj\n<< " + entries + " /Length " +
                   QByteArray::number(data.size()) + " >>\nstream\n") &&
               put(data) && put("\nendstream\nendobj\n", 18);
    }
};

namespace {

constexpr int kCatalog = 1;
constexpr int kPages = 2;
constexpr int kInfo = 3;

}  // namespace

ColoringBook::ColoringBook(const QString& path, Paper paper)
    : d_(std::make_unique<State>(path, paper)) {
    State& s = *d_;
    // Whatever is at the target must be an earlier book of ours (or nothing): a photo, a page,
    // a foreign PDF, a folder or a link given as the book's name is never replaced.
    WriteOptions options;
    options.refuseToReplace = refuseAllButOurBook;
    if (const WriteOutcome opened = s.file.open(path, options); !opened.ok()) {
        s.fail(QStringLiteral("cannot write %1: %2")
                   .arg(path, opened.cause.isEmpty() ? QString::fromLocal8Bit(std::strerror(opened.error))
                                                     : opened.cause));
        return;
    }
    // The binary comment tells transfer tools the file is not text.
    s.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 15);
    s.object(kCatalog, "<< /Type /Catalog /Pages 2 0 R >>");
    s.object(kInfo, "<< /Creator (Pencilvane) /Producer (Pencilvane) >>");
}

ColoringBook::~ColoringBook() = default;  // an uncommitted file leaves no trace

int ColoringBook::pageCount() const { return d_->pages; }
Paper ColoringBook::paper() const { return d_->paper; }
QString ColoringBook::path() const { return d_->path; }
QString ColoringBook::error() const { return d_->error; }

bool ColoringBook::addPage(const GrayImage& page) {
    State& s = *d_;
    if (!s.error.isEmpty()) return false;
    if (page.isNull()) return s.fail(QStringLiteral("page %1 is empty").arg(s.pages + 1));
    try {
        return addSheet(prepareBookSheet(page, s.paper));
    } catch (const std::bad_alloc&) {
        return s.fail(QStringLiteral("out of memory on page %1").arg(s.pages + 1));
    }
}

bool ColoringBook::addSheet(const BookSheet& sheet) {
    State& s = *d_;
    if (!s.error.isEmpty()) return false;
    if (sheet.isNull())
        return s.fail(QStringLiteral("page %1 could not be made (out of memory)").arg(s.pages + 1));
    const QSizeF paperMm = paperSizeMm(s.paper);
    const double sheetWidth = paperMm.width() * kPointsPerMm;
    const double sheetHeight = paperMm.height() * kPointsPerMm;
    // The area in points from the sheet's bottom-left corner, as PDF counts.
    const double x = sheet.place.area.x() * kPointsPerMm;
    const double w = sheet.place.area.width() * kPointsPerMm;
    const double h = sheet.place.area.height() * kPointsPerMm;
    const double y = sheetHeight - sheet.place.area.y() * kPointsPerMm - h;
    // The image's unit square onto the area; turned, its top edge runs down the right side.
    const QByteArray matrix = sheet.place.rotated
        ? "0 " + num(-h) + " " + num(w) + " 0 " + num(x) + " " + num(y + h)
        : num(w) + " 0 0 " + num(h) + " " + num(x) + " " + num(y);
    const QByteArray content = "q " + matrix + " cm /Im0 Do Q";

    const int image = s.newObject();
    const int contents = s.newObject();
    const int page = s.newObject();
    const QByteArray columns = QByteArray::number(sheet.width);
    s.object(image, "/Type /XObject /Subtype /Image /Width " + columns + " /Height " +
                        QByteArray::number(sheet.height) +
                        " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"
                        " /DecodeParms << /Predictor 12 /Colors 1 /BitsPerComponent 8 /Columns " +
                        columns + " >>",
             sheet.flate);
    s.object(contents, QByteArray(), content);
    s.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(sheetWidth) + " " +
                       num(sheetHeight) + "] /Resources << /XObject << /Im0 " +
                       QByteArray::number(image) + " 0 R >> >> /Contents " +
                       QByteArray::number(contents) + " 0 R >>");
    if (!s.error.isEmpty()) return false;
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
    if (s.error.isEmpty() && s.pages == 0) s.fail(QStringLiteral("the book has no pages"));
    if (s.error.isEmpty()) {
        QByteArray kids;
        for (int page : s.pageObjects) kids += QByteArray::number(page) + " 0 R ";
        s.object(kPages, "<< /Type /Pages /Kids [ " + kids + "] /Count " +
                             QByteArray::number(s.pages) + " >>");
        const qint64 xref = s.written;
        QByteArray table = "xref\n0 " + QByteArray::number(qsizetype(s.offsets.size())) +
                           "\n0000000000 65535 f \n";
        char entry[21];
        for (std::size_t i = 1; i < s.offsets.size(); ++i) {
            std::snprintf(entry, sizeof entry, "%010lld 00000 n \n",
                          static_cast<long long>(s.offsets[i]));
            table += QByteArray(entry, 20);
        }
        table += "trailer\n<< /Size " + QByteArray::number(qsizetype(s.offsets.size())) +
                 " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + QByteArray::number(xref) +
                 "\n%%EOF\n";
        s.put(table);
    }
    if (s.error.isEmpty()) {
        // No more readable than the least readable of its photos' pages; a book replaced
        // keeps any bits its owner took away.
        s.file.setAccess((s.access & (s.mixedOwners ? 0606 : 0666)) | 0600, s.owner);
        if (const WriteOutcome done = s.file.commit(); !done.ok())
            s.fail(done.cause.isEmpty() ? writeFailure(done.error)
                                        : QStringLiteral("cannot write the PDF (%1)").arg(done.cause));
    }
    if (!s.error.isEmpty()) {
        s.file.discard();
        if (error) *error = s.error;
        return false;
    }
    return true;
}

}  // namespace pv
