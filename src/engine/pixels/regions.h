// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The photo cut into regions of one colour each, closed by construction: small watershed
// regions along the photo's edges (the top share of the gray photo's gradient, the edges a
// viewer sees), merged, likest first, while their border is not both on an edge and a change of
// colour and the merged colours stay close enough to fill with one; a border off the edges stays
// only where it keeps enough paper from the wrong colour for its length. Regions too small to
// color merge into their likest neighbour, and the borders left off the edges are straightened.

#include <opencv2/core.hpp>

namespace pv {

// The regions of `work` (8-bit BGR, the working photo of a page whose short side is
// `pageShort`, `scale` working pixels to a page pixel) at `detail` 1 (fewest) to 5: a CV_32S
// picture of region labels, every pixel in one region.
cv::Mat colourRegions(const cv::Mat& work, int pageShort, double scale, int detail);

}  // namespace pv
