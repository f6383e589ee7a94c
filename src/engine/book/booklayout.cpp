// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/book/booklayout.h"

#include "engine/book/pdfwriter.h"
#include "engine/book/tracing.h"
#include "engine/pixels/pagesize.h"

#include <langinfo.h>
#include <locale.h>
#include <zlib.h>

#include <QLocale>
#include <QPageSize>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace pv {
namespace {

constexpr double kMmPerInch = 25.4;

QPageSize pageSizeOf(Paper paper) {
    return QPageSize(paper == Paper::Letter ? QPageSize::Letter : QPageSize::A4);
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

// Content streams are the paths' numbers. Level 4 packs an Outline page's lines within 3 % of
// the default level (6) in a third of its time, which was longer than making the whole sheet.
constexpr int kInkLevel = 4;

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

BookSheet prepareBookSheet(const GrayImage& page, Paper paper, PageStyle style) {
    BookSheet sheet;
    if (page.isNull()) return sheet;
    sheet.place = placeOnSheet(page.width, page.height, paper);
    // Black lines on white: as paths they print sharp at the printer's own resolution. Ink
    // too intricate to trace in reasonable time and memory is no line drawing of ours: it is
    // bound as the picture it is.
    if (style == PageStyle::Outlines)
        if (const std::optional<TracedInk> ink = traceInk(page)) return prepareTracedSheet(*ink, paper);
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

BookSheet prepareTracedSheet(const TracedInk& ink, Paper paper) {
    BookSheet sheet;
    if (ink.width <= 0 || ink.height <= 0) return sheet;
    sheet.place = placeOnSheet(ink.width, ink.height, paper);
    sheet.width = ink.width;
    sheet.height = ink.height;
    sheet.traced = true;
    sheet.flate = flateOf(pdfInk(ink), kInkLevel);
    return sheet;
}

}  // namespace pv
