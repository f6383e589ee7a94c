// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An Outline page as an SVG file beside its picture: its lines as one stroked path, for
// printing at any size or cutting and editing in a vector program. A book reads it back into
// the same paths.

#include "engine/book/tracing.h"
#include "engine/files/pagefile.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pv {

// The whole document: the page mark first (pagemark.h), the page's size in pixels (px) with a
// view box of its pixels, and the ink: centre lines stroked black, or traced shapes filled by
// the nonzero rule.
QByteArray svgPage(const TracedInk& ink);

// No SVG page of ours comes near this size: a page's lines are traced at a quarter megapixel,
// and its SVG is about 100 KB (a million points would take 14 MB). A larger document is
// refused before it is read, as it is read and parsed at several times its size.
inline constexpr qsizetype kMaxSvgPageBytes = qsizetype{64} << 20;

// An SVG page of ours read back into its ink. nullopt, with why in words for the user, for a
// document this program did not write that way (edited, damaged, anything after its root
// element but the line end the writer puts there, larger than kMaxSvgPageBytes, or not a page at
// all).
std::optional<TracedInk> readSvgPage(const QByteArray& document, QString* why = nullptr);

// Writes the SVG page (a whole document, made by svgPage or the caller) as SaveJPG writes a
// page (jpegwriter.h), its digest after its mark; a failure's cause names the SVG file, since it
// is written beside a page that may have been saved.
void SaveSVG(const QByteArray& document, const QString& path, const WriteOptions& options = {});

}  // namespace pv
