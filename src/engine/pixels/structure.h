// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A photo's structure without its texture: L0 gradient minimisation (Xu, Lu, Xu and Jia, 2011).
// The picture becomes flat patches with sharp steps between them: grass, gravel, fur and grain
// go where their steps are small or few, while outlines, eyes and the edges a viewer sees stay
// as steps. An outline found on it follows the shape, not the texture inside.

#include <opencv2/core.hpp>

namespace pv {

// `picture` is CV_32FC3 (any scale; `lambda` weighs a step's count against the squared change of
// the picture's values, so it goes with the square of their scale). Returns the flattened
// picture, same size and type. Larger `lambda` leaves fewer, larger patches. The picture's
// borders are mirrored, so nothing wraps around from the opposite side. Deterministic: the same
// result whatever the number of threads.
cv::Mat flattenTexture(const cv::Mat& picture, double lambda);

}  // namespace pv
