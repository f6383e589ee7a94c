// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the fuzz entries check of a page's ink as paths: whatever is made or read must be written
// as an SVG page and read back the same, as a book binds it later.

#include "engine/base/ink.h"

#include <string>

namespace pvfuzz {

// Writes the ink as an SVG page, reads it back and writes that again: the ink read must be the
// ink written, and the second page the first. Empty when it is; what differs otherwise.
std::string svgRoundTrip(const pv::TracedInk& ink);

}  // namespace pvfuzz
