// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Speck removal on a gray page: pieces of ink (pixels below 200, joined through any of their
// eight neighbours) smaller than a size that grows with the page become white, so a child is
// not asked to color dust.

#include <cstddef>
#include <cstdint>

namespace pv {

inline constexpr std::uint8_t kInkBelow = 200;

// The smallest piece of ink that stays on a page of this size: 2e-5 of its pixels, at least 4.
int smallestKeptPiece(int width, int height);

// Turns every piece of ink with fewer than minPixels pixels white (255). One pass finds the runs
// of ink row by row and joins touching runs (union-find); a second clears the small ones. Working
// memory: 4 bytes per run of ink, from the heap. Returns the number of pixels whitened.
std::int64_t removeSpecks(std::uint8_t* gray, int width, int height, std::ptrdiff_t stride,
                          int minPixels);

}  // namespace pv
