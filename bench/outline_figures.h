// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How colorable a page is, judged against its photo. Ink is a value below 200, white the rest;
// white regions are 4-connected (as a paint bucket fills them), the page's edge a wall. S is the
// page's short edge. The photo is scaled to the page's size bilinearly.
//
//  bleed    the photo smoothed (Gaussian, sigma max(1, S/200)) in CIE Lab: of the white pixels in
//           regions of more than 4 pixels, the share farther than 20 (delta E 1976) from the
//           median colour of the photo under their region
//  truth    of the ink's skeleton (Zhang-Suen; a border of max(2, S/100) ignored), the share
//           within max(2, S/150) of a real edge: the top 15 % of the gray photo's gradient
//           (Gaussian sigma max(1, S/400), then Sobel)
//  keeps    of the strongest edges (top 3 % of that gradient, same border ignored), the share
//           with ink within max(2, S/150)
//  ends     skeleton pixels with exactly one 8-neighbour, per 1,000 skeleton pixels (inside the
//           border)
//  dark     the median value of the ink
//  fillable the white regions of at least (S/40)^2 pixels
//  crumbs   the share of the white area in regions of 5 pixels up to (S/40)^2
//  leak     the largest white region's share of the white area

#include "engine/base/types.h"

#include <QImage>

namespace pv::bench {

struct OutlineFigures {
    double bleed = 0, truth = 0, keeps = 0, ends = 0, dark = 255;
    int fillable = 0;
    double crumbs = 0, leak = 0;
};

// `photo` upright (any size, Format_RGB32 or convertible); `page` the page made from it.
OutlineFigures measureOutlineFigures(const GrayImage& page, const QImage& photo);

// The goals a page meant for coloring meets (leak has none).
inline constexpr double kMaxBleed = 0.10, kMinTruth = 0.90, kMinKeeps = 0.85, kMaxEnds = 15,
                        kMaxDark = 60, kMaxCrumbs = 0.03;
inline constexpr int kMinFillable = 10;

int goalsMissed(const OutlineFigures& f);

}  // namespace pv::bench
