// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An Outline page's lines as paths: its one-pixel skeleton followed from end to fork to end and
// fitted with smooth curves, for a book or an SVG page that prints them sharp at any size.

#include "engine/base/ink.h"
#include "engine/base/types.h"

#include <opencv2/core.hpp>

namespace pv {

// The skeleton's lines (non-zero pixels of a working-size CV_8U picture) as centre lines in the
// paths of a page of pageW x pageH pixels, sx and sy page pixels to a working pixel, stroked at
// lineWidth page pixels. A skeleton pixel lies at the centre of the page pixel the page draws
// it on. Every piece is drawn: the page's pixels decide which are specks, before the skeleton
// gets here.
TracedInk centreLines(const cv::Mat& skeleton, double sx, double sy, int pageW, int pageH,
                      double lineWidth);

// Draws `ink` (its shapes filled, its centre lines stroked with round ends and joins) on a
// white `page` of its size, smoothed at the edges as a PDF viewer draws it. The page is
// cleared to white first.
void drawCentreLines(const TracedInk& ink, GrayImage& page);

}  // namespace pv
