// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An Outline page traced into smooth closed paths (potrace), for a book that prints its lines
// sharp at any size instead of as pixels.

#include "engine/base/types.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace pv {

// What counts as ink when tracing: the page's lines are black with a soft edge one pixel wide,
// and their middle (value below half-way) is the line as the eye sees it.
inline constexpr std::uint8_t kTraceInkBelow = 128;

// Traced coordinates are whole halves of a pixel: integers are the shortest text, and rounding
// to a half moves a 1600-pixel page's line on A4 by at most 0.03 mm. Quarters made the eight
// test photos' books 8 % larger, tenths 10 % more again, with nothing to see at 4x zoom.
inline constexpr int kTraceUnitsPerPixel = 2;

// The ink of a page as closed paths, in halves of its pixels with y down (pixel (x, y) covers
// x..x+1, y..y+1). Filled together by the nonzero rule they are the ink: potrace turns a hole
// the other way round from the shape around it. Written out by the book (PDF) and as an SVG
// page, and read back from one.
struct TracedInk {
    enum Op : std::uint8_t { Move, Line, Curve, Close };
    int width = 0;  // the page's pixels
    int height = 0;
    std::vector<Op> ops;
    // Move and Line take a point (x, y), Curve three (two controls and the end), Close none.
    std::vector<std::int64_t> coords;

    static int coordsOf(Op op) { return op == Curve ? 6 : op == Close ? 0 : 2; }
};

// The page's ink (values below kTraceInkBelow). Pieces of ink smaller than smallestKeptPiece()
// are dropped, as Remove specks would; white holes are all kept. Throws std::bad_alloc.
TracedInk traceInk(const GrayImage& page);

// The ink as filled black shapes: a PDF content stream, uncompressed, drawing in the page's
// pixels with y down.
QByteArray pdfFill(const TracedInk& ink);

// pdfFill(traceInk(page)).
QByteArray traceOutlines(const GrayImage& page);

}  // namespace pv
