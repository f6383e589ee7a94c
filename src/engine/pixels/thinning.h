// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Thinning a mask of lines to their one-pixel skeleton (Zhang and Suen's two sub-iterations),
// and tidying the skeleton's open ends.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pv {

// `mask` holds w*h bytes, rows `stride` apart, nonzero for a line. In place, the skeleton's
// pixels become 1 and all others 0; outside the mask counts as empty.
void thinToSkeleton(std::uint8_t* mask, int w, int h, std::ptrdiff_t stride);

struct PixelAt {
    int x = 0, y = 0;
};

// A skeleton's ends: its pixels with exactly one 8-neighbour (the outermost rows and columns
// left out). `mask` as for thinToSkeleton.
std::vector<PixelAt> lineEnds(const std::uint8_t* mask, int w, int h, std::ptrdiff_t stride);

// Removes the skeleton's open branches up to `length` pixels: from each end, walks the skeleton
// to the first fork; a short walk is a spur of the thinning or a stroke too short to keep. No
// pixel between two different pieces of paper (4-connected) is removed: the regions the lines
// close stay closed.
void pruneShortBranches(std::uint8_t* mask, int w, int h, std::ptrdiff_t stride, int length);

}  // namespace pv
