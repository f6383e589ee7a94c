// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An Outline page as an SVG file beside its picture: its lines as one stroked path, for
// printing at any size or cutting and editing in a vector program. A book reads it back into
// the same paths.

#include "engine/book/tracing.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pv {

// The whole document: the page mark first (pagemark.h), the page's size in pixels (px) with a
// view box of its pixels, and the ink: centre lines stroked black, or traced shapes filled by
// the nonzero rule.
QByteArray svgPage(const TracedInk& ink);

// An SVG page of ours read back into its ink. nullopt, with why in words for the user, for a
// document this program did not write that way (edited, damaged, or not a page at all).
std::optional<TracedInk> readSvgPage(const QByteArray& document, QString* why = nullptr);

}  // namespace pv
