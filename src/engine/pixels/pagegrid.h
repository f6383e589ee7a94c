// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a working pixel lands on the page. An Outline page inks its lines there and its paths
// pass through there, so both ask this one place.

#include <algorithm>
#include <cmath>

namespace pv {

// The page pixel, along one side, whose centre is nearest working pixel `i`'s centre, on a page
// side of `pageSide` pixels that is `scale` times the working side.
inline int pagePixelOf(int i, double scale, int pageSide) {
    return std::clamp(int(std::lround((i + 0.5) * scale - 0.5)), 0, pageSide - 1);
}

}  // namespace pv
