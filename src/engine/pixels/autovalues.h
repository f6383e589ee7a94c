// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Filter values chosen for one photo from its own edge strengths, so that a busy photo does not
// come out nearly black and a soft one nearly white.
//
// E is the filter's edge strength (0..510) on the pixels the filter computes (all but the
// outermost rows and columns). Black is 0: dark areas would otherwise stay solid ink. Gray is the
// smallest value of its slider (10..70) with at most 8 % of the pixels above it, gradient the
// smallest of its slider (70..200) with at most 3 % above it; the top of the range when none is.

#include "engine/base/types.h"

#include <QImage>

#include <array>
#include <cstddef>
#include <cstdint>

namespace pv {

inline constexpr int kMaxEdgeStrength = 510;
using EdgeHistogram = std::array<std::uint64_t, kMaxEdgeStrength + 1>;

// How many inner pixels have each edge strength. Source pixels are BGRX, the fourth byte ignored.
EdgeHistogram edgeHistogram(const std::uint8_t* src, int width, int height,
                            std::ptrdiff_t stride);

namespace detail {
// The plain loop used where SSE2 is missing, open so that the tests check it on every machine.
EdgeHistogram edgeHistogramPortable(const std::uint8_t* src, int width, int height,
                                    std::ptrdiff_t stride);
}  // namespace detail

// The rule above, on a histogram.
FilterSettings autoValuesFromHistogram(const EdgeHistogram& histogram);

// The rule on a loaded picture (any format; 32-bit pictures are read in place).
FilterSettings autoFilterSettings(const QImage& source);

}  // namespace pv
