// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A page's ink as vector paths: the lines an Outline page draws, for a book or an SVG page that
// prints them sharp at any size instead of as pixels.

#include <cstdint>
#include <vector>

namespace pv {

// Coordinates are whole halves of a pixel: integers are the shortest text, and rounding to a
// half moves a 1600-pixel page's line on A4 by at most 0.03 mm. Quarters made the eight test
// photos' books 8 % larger, tenths 10 % more again, with nothing to see at 4x zoom.
inline constexpr int kTraceUnitsPerPixel = 2;

// Paths in halves of the page's pixels with y down (pixel (x, y) covers x..x+1, y..y+1): filled
// shapes, closed and filled together by the nonzero rule (a hole turned the other way round from
// the shape around it, as potrace traces a picture's ink), and centre lines, stroked black at
// one width with round ends and joins, as an Outline page draws its lines. An Outline page's
// own paths are its centre lines plus, as shapes, the threads of paper between two lines that
// the page inks.
struct TracedInk {
    enum Op : std::uint8_t { Move, Line, Curve, Close };
    struct Paths {
        std::vector<Op> ops;
        // Move and Line take a point (x, y), Curve three (two controls and the end), Close none.
        std::vector<std::int64_t> coords;
        bool empty() const { return ops.empty(); }
    };
    int width = 0;  // the page's pixels
    int height = 0;
    Paths shapes;
    Paths lines;
    std::int64_t strokeWidth = 0;  // the lines', in the coordinates' units

    bool empty() const { return shapes.empty() && lines.empty(); }
    static int coordsOf(Op op) { return op == Curve ? 6 : op == Close ? 0 : 2; }
};

}  // namespace pv
