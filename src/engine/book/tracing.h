// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A page's ink as vector paths for the book and SVG pages: an Outline page given only as a
// picture is traced into smooth closed paths (potrace); the ink, traced or drawn as centre
// lines by the Outline page itself, is written as a PDF content stream.

#include "engine/base/ink.h"
#include "engine/base/types.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace pv {

// What counts as ink when tracing: the page's lines are black with a soft edge one pixel wide,
// and their middle (value below half-way) is the line as the eye sees it.
inline constexpr std::uint8_t kTraceInkBelow = 128;

// Potrace's time and memory grow with the length of the outlines it follows, counted in pixel
// sides between ink and paper. An Outline page of ours has few (its lines are drawn from a
// quarter-megapixel working picture): 636,000 at 66 megapixels and the most detail, traced in
// well under a second. Random black and white has about one a pixel, in tiny pieces that cost potrace
// about 370 bytes and 1.7 µs each. Past this many a page is no line drawing of ours, and
// tracing it could take gigabytes and minutes.
inline constexpr std::int64_t kMaxTracedEdges = std::int64_t{1} << 20;

// The page's ink (values below kTraceInkBelow). Pieces of ink smaller than smallestKeptPiece()
// are dropped, as Remove specks would; white holes are all kept. nullopt, before any tracing,
// when the ink's outlines are longer than kMaxTracedEdges. Throws std::bad_alloc.
std::optional<TracedInk> traceInk(const GrayImage& page);

// Appends n in plain decimals, as both the PDF and the SVG paths write their coordinates.
void putWholeNumber(QByteArray& out, std::int64_t n);

// The ink as black shapes, filled or stroked as it says: a PDF content stream, uncompressed,
// drawing in the page's pixels with y down.
QByteArray pdfInk(const TracedInk& ink);

}  // namespace pv
