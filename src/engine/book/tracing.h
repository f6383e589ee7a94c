// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A page's ink as vector paths for the book and SVG pages: an Outline page given only as a
// picture is traced into smooth closed paths (potrace); the ink, traced or drawn as centre
// lines by the Outline page itself, is written as a PDF content stream.

#include "engine/base/ink.h"
#include "engine/base/types.h"

#include <QByteArray>

#include <cstdint>

namespace pv {

// What counts as ink when tracing: the page's lines are black with a soft edge one pixel wide,
// and their middle (value below half-way) is the line as the eye sees it.
inline constexpr std::uint8_t kTraceInkBelow = 128;

// The page's ink (values below kTraceInkBelow). Pieces of ink smaller than smallestKeptPiece()
// are dropped, as Remove specks would; white holes are all kept. Throws std::bad_alloc.
TracedInk traceInk(const GrayImage& page);

// The ink as black shapes, filled or stroked as it says: a PDF content stream, uncompressed,
// drawing in the page's pixels with y down.
QByteArray pdfInk(const TracedInk& ink);

}  // namespace pv
