// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a photo shows a face, so an Outline page keeps its eyes, nose and mouth: a face's
// features are small and soft next to the shapes around it, and would go with the texture.

#include <opencv2/core.hpp>

#include <vector>

namespace pv {

// The frontal faces in an 8-bit BGR picture, as rectangles inside it, in reading order. A
// picture too small to hold one gives none.
std::vector<cv::Rect> findFaces(const cv::Mat& bgr);

}  // namespace pv
