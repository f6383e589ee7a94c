// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Outline pages: the photo's shapes in clean black lines of one even weight, drawn lines first.
//
// The photo is reduced straight to about a quarter megapixel and flattened by L0 smoothing, so
// texture goes and shapes stay as flat patches; the steps of colour between the patches become
// lines where the photo itself steps too, in detail where they do not crowd and from a calmer,
// smaller flattening where they do (foliage, bark, water). Small dark spots where few are, and a
// face's features (faces found by a compiled-in detector), are drawn as small closed shapes.
// Loose ends are joined so the shapes close, and the lines are thinned, fitted with smooth
// curves and drawn from those curves at the page's size at one width. Paper narrower than two
// pixels (two lines drawn a pixel apart) is inked, so no region hangs on a thread a print fills
// in.

#include "engine/base/ink.h"
#include "engine/base/types.h"
#include "engine/pixels/pagesize.h"

#include <QImage>
#include <QImageIOHandler>

namespace pv {

struct OutlineOptions {
    int detail = setting::Detail.fallback;  // a young child's page (1) to an adult's (5)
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
