// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The photo as the Outline pages and their regions work on it: small, upright, and in CIE Lab.

#include "engine/pixels/pagesize.h"

#include <QImage>
#include <QImageIOHandler>

#include <opencv2/core.hpp>

namespace pv {

// The photo at about `workPixels`, upright, as 8-bit BGR, for a page of `storedPage` (its size
// before the turn). It is reduced straight from the photo as stored, by area averaging, to the
// page's size divided by a whole factor (so the page's pixels map evenly onto working pixels),
// and turned there. `scale` becomes working pixels per page pixel.
cv::Mat workingPhoto(const QImage& photo, QImageIOHandler::Transformations turn, PixelSize storedPage,
                     double workPixels, double& scale);

// CIE Lab (D65) of an 8-bit BGR picture, as floats: L 0..100, a and b about -128..127.
cv::Mat labOf(const cv::Mat& bgr);

}  // namespace pv
