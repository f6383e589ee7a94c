// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Thinning a mask of lines to their one-pixel skeleton (Zhang and Suen's two sub-iterations).

#include <cstddef>
#include <cstdint>

namespace pv {

// `mask` holds w*h bytes, rows `stride` apart, nonzero for a line. In place, the skeleton's
// pixels become 1 and all others 0; outside the mask counts as empty.
void thinToSkeleton(std::uint8_t* mask, int w, int h, std::ptrdiff_t stride);

}  // namespace pv
