// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Outline pages: closed black outlines of even weight around the photo's regions, which a paint
// bucket fills one at a time, plus the long strong strokes inside them (eyes, features).
//
// The photo is reduced to the page's size over a whole factor and cut into small watershed
// regions along its edges (the top share of the gray photo's gradient, the edges a viewer sees).
// Neighbours merge, likest first, while their border is not both on an edge and a change of
// colour and the merged colours stay close enough to fill with one; a border off the edges stays
// only where it keeps enough paper from the wrong colour for its length. Regions too small to
// color merge into their likest neighbour, and the borders left off the edges are straightened.
// Long Canny strokes are added, and shorter ones on the strongest edges or of a fair length
// unless a region holds many (a texture); loose ends are joined to the nearest line, and every
// line is thinned to its skeleton and drawn again at the page's size at one width. Paper narrower
// than two pixels (two lines drawn a pixel apart) is inked, so no region hangs on a thread a
// print fills in.

#include "engine/base/ink.h"
#include "engine/base/types.h"
#include "engine/pixels/pagesize.h"

#include <QImage>
#include <QImageIOHandler>

namespace pv {

struct OutlineOptions {
    int detail = setting::Detail.fallback;  // fewer (1) to more (5) regions
    LineWidth lineWidth = LineWidth::Medium;
    bool despeckle = false;  // specks of ink leave the pixels and the paths alike
};

inline constexpr int kMinOutlineDetail = setting::Detail.min, kMaxOutlineDetail = setting::Detail.max;

// The Outline page of `photo` as stored (any size, best Format_RGB32), turned upright by `turn`,
// at `storedPage`: the page's size before that turn, at most the photo's. Returns the page:
// white 255, lines black, with a soft edge one pixel wide. Detail outside 1..5 is clamped. The
// same photo gives the same page whatever the number of threads. With `centre`, also the page's
// lines as stroked centre lines, which draw the same ink as paths.
GrayImage makeOutlinePage(const QImage& photo, QImageIOHandler::Transformations turn,
                          PixelSize storedPage, const OutlineOptions& options = {},
                          TracedInk* centre = nullptr);

// The page of an upright photo at its own size.
inline GrayImage makeOutlinePage(const QImage& photo, const OutlineOptions& options = {},
                                 TracedInk* centre = nullptr) {
    return makeOutlinePage(photo, QImageIOHandler::TransformationNone, {photo.width(), photo.height()},
                           options, centre);
}

}  // namespace pv
