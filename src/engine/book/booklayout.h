// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a coloring page goes on a book's sheet, and the page made ready to be embedded there.

#include "engine/files/atomicfile.h"
#include "engine/base/types.h"

#include <sys/types.h>

#include <QByteArray>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace pv {

enum class Paper { A4, Letter };

// The paper of the environment's locale (LC_PAPER): Letter where it is Letter (en_US, en_CA,
// es_MX...), A4 everywhere else, the C locale and locales the system lacks included.
Paper defaultPaper();

// The sheet in millimetres, portrait.
QSizeF paperSizeMm(Paper paper);

// The white border kept around every picture, so home printers do not cut it.
inline constexpr double kBookMarginMm = 12.0;
// Pixels finer than this on paper add bytes, not detail.
inline constexpr double kBookMaxDpi = 300.0;

// Where a picture of that size goes on a sheet: turned a quarter clockwise when that prints it
// larger, scaled to fill the area inside the margins with its proportions kept, centred.
struct BookPlacement {
    bool rotated = false;
    QRectF area;  // on the sheet, in millimetres from its top-left corner; the turned extent
    double scale = 0;  // millimetres per picture pixel
};
BookPlacement placeOnSheet(int width, int height, Paper paper);

// A page made ready for the book: placed, reduced to the printed resolution and compressed, or
// for an Outline page traced into vector paths.
// Making it is most of a page's cost and needs nothing of the book, so the workers that make
// the pages make these too; the book then only writes bytes.
struct BookSheet {
    BookPlacement place;
    int width = 0;  // the pixels embedded, before any turn; traced, the page's pixel box
    int height = 0;
    // A picture: zlib stream of the rows, each led by the PNG "up" filter byte. Traced: zlib
    // stream of the content stream that draws the page's ink (see pdfInk), in pixels.
    QByteArray flate;
    bool traced = false;
    // Who may read a page of this photo (permission bits before the umask, as pageModeFor
    // gives): the book is made no more readable than the least readable of its pages.
    mode_t access = 0666;
    // Whose photo it is: a book of one owner's photos is theirs, like its pages.
    std::optional<WriteOptions::Owner> owner;
    bool isNull() const { return flate.isEmpty(); }
};

// Empty when the page is empty. An Outline page is traced; any other is a picture, as is one
// whose ink is too intricate to trace (kMaxTracedEdges). Throws std::bad_alloc.
BookSheet prepareBookSheet(const GrayImage& page, Paper paper, PageStyle style = PageStyle::Filter);

struct TracedInk;
// The sheet of an Outline page traced already (for its SVG page, or read back from one).
// Throws std::bad_alloc.
BookSheet prepareTracedSheet(const TracedInk& ink, Paper paper);

}  // namespace pv
