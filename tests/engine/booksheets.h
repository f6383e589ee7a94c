// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a book's sheets back for the book tests: rendered with poppler-utils and compared with
// the page drawn where the book should have put it.

#include "engine/book/booklayout.h"

#include <QImage>
#include <QString>
#include <QTransform>

namespace pvtest {

inline constexpr int kRenderDpi = 150;

// Sheet number (from 1) of the PDF as pdftoppm prints it in gray, at kRenderDpi.
QImage renderSheet(const QString& pdf, int number, const QString& prefix);
// The sheet drawn here the way the book should have drawn it, at the rendering's size.
QImage expectedSheet(const pv::GrayImage& page, const pv::BookPlacement& place, QSize size);
double meanAbsDifference(const QImage& a, const QImage& b);

// How an Outline page's regions fare in another drawing of its lines (a vector sheet, an SVG
// page rendered): each region a child could color must be a region of its own there too. A mean
// difference says little on a page that is mostly paper: a tenth of its lines gone moves it by
// a point or two, while the regions those lines closed run into each other.
struct RegionMatch {
    int decent = 0;     // the page's regions with an inside of at least the decent size
    int inkedOver = 0;  // of those, regions the drawing shows no paper of
    int leaked = 0;     // joins in the drawing of regions the reference keeps apart
};

// `reference` is the page's own picture drawn as `drawn` should look, at its size, so a thin gap
// or a faint line at that resolution counts the same for both; `pageToDrawn` takes a point of the
// page (pixels, from its top-left corner) to the drawings'. A region counts when its inside (its
// pixels whose four neighbours are in it too) holds at least `decentSize` page pixels.
RegionMatch matchRegions(const pv::GrayImage& page, const QImage& reference, const QImage& drawn,
                         const QTransform& pageToDrawn, int decentSize);
// A curve of the paths may stray from the line's skeleton by under a working pixel, which at the
// page's size or larger can part two lines whose ink touches at a single pixel: the sliver
// between them runs into its neighbour (the tiger's page at 600 pixels on A4: 3 of 92 regions;
// at 800 pixels as an SVG page: 2 of 129). Where a drawing is that close to the page, at most one
// region in this many may run into another; a tenth of the lines gone joins one in seven.
inline constexpr int kRegionsPerLeak = 25;

// On a rendered sheet, against expectedSheet; decent: an inside of about 3 mm² on paper.
RegionMatch matchSheetRegions(const pv::GrayImage& page, const pv::BookPlacement& place,
                              const QImage& sheet);

}  // namespace pvtest
