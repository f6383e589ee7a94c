// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An Outline page traced into smooth closed paths (potrace), for a book that prints its lines
// sharp at any size instead of as pixels.

#include "engine/base/types.h"

#include <QByteArray>

#include <cstdint>

namespace pv {

// What counts as ink when tracing: the page's lines are black with a soft edge one pixel wide,
// and their middle (value below half-way) is the line as the eye sees it.
inline constexpr std::uint8_t kTraceInkBelow = 128;

// The ink of the page as filled black shapes: a PDF content stream, uncompressed, in the page's
// pixels with y down (pixel (x, y) covers x..x+1, y..y+1). Pieces of ink smaller than
// smallestKeptPiece() are dropped, as Remove specks would; white holes are all kept. Throws
// std::bad_alloc.
QByteArray traceOutlines(const GrayImage& page);

}  // namespace pv
