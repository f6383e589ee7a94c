// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/booksheets.h"

#include "testsupport.h"

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace pvtest {

// pdftoppm renders just the one sheet (first and last page both `number`). With -singlefile it
// writes prefix plus ".pgm", with no page number in the name.
QImage renderSheet(const QString& pdf, int number, const QString& prefix) {
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QString::number(kRenderDpi), QStringLiteral("-gray"),
             QStringLiteral("-f"), QString::number(number), QStringLiteral("-l"),
             QString::number(number), QStringLiteral("-singlefile"), pdf, prefix});
    // If pdftoppm wrote nothing, the image loads null and the conversion stays null, which callers
    // check with isNull().
    return QImage(prefix + QStringLiteral(".pgm")).convertToFormat(QImage::Format_Grayscale8);
}

namespace {

// A QImage built on a raw buffer does not own it; copy() detaches the pixels so the result
// outlives `g`.
QImage asQImage(const pv::GrayImage& g) {
    return QImage(g.pixels.get(), g.width, g.height, g.stride(), QImage::Format_Grayscale8)
        .copy();
}

// The page's area on the rendered sheet, in its pixels.
QRectF areaOnSheet(const pv::BookPlacement& place) {
    // Millimetres to pixels: 150 / 25.4 ≈ 5.906 pixels per mm, so a 12 mm margin lands at about
    // 70.9 pixels.
    const double unit = kRenderDpi / 25.4;
    return {place.area.x() * unit, place.area.y() * unit, place.area.width() * unit,
            place.area.height() * unit};
}

// Paper: a line thinner than a pixel of the rendering still darkens the pixels it crosses.
constexpr int kWhite = 224;

// The 4-connected white regions of a picture (kWhite and above): a label per pixel (-1 for ink)
// and each region's inside, its pixels whose four neighbours are in it too, so a sliver between
// two lines, which no crayon fills, counts for little.
struct WhiteRegions {
    // Row-major (y * width + x): the region id of each white pixel, or -1 where the pixel is
    // darker than kWhite.
    std::vector<int> label;
    // Indexed by region id: the count of the region's inside pixels only, not all its pixels.
    std::vector<int> size;
};

WhiteRegions whiteRegions(const QImage& g) {
    const int w = g.width(), h = g.height();
    WhiteRegions r;
    r.label.assign(std::size_t(w) * std::size_t(h), -1);
    std::vector<int> stack;
    // Each white pixel not yet labelled starts a new region, filled with an explicit stack rather
    // than recursion, so a page-sized region cannot overflow the call stack.
    for (int start = 0; start < w * h; ++start) {
        if (r.label[std::size_t(start)] >= 0 || g.constScanLine(start / w)[start % w] < kWhite) continue;
        const int id = int(r.size.size());
        r.size.push_back(0);
        r.label[std::size_t(start)] = id;
        stack.push_back(start);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % w, y = at / w;
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
                const int i = n[1] * w + n[0];
                if (r.label[std::size_t(i)] >= 0 || g.constScanLine(n[1])[n[0]] < kWhite) continue;
                r.label[std::size_t(i)] = id;
                stack.push_back(i);
            }
        }
    }
    // Inside pixels exclude the picture's outer rows and columns, and a region one pixel wide
    // scores 0.
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            const int id = r.label[std::size_t(y * w + x)];
            if (id >= 0 && r.label[std::size_t(y * w + x - 1)] == id &&
                r.label[std::size_t(y * w + x + 1)] == id && r.label[std::size_t((y - 1) * w + x)] == id &&
                r.label[std::size_t((y + 1) * w + x)] == id)
                ++r.size[std::size_t(id)];
        }
    return r;
}

}  // namespace

QImage expectedSheet(const pv::GrayImage& page, const pv::BookPlacement& place, QSize size) {
    QImage sheet(size, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    // Smooth scaling blurs the reference much as the rasterised PDF is blurred, so thin lines and
    // gaps fare alike in both.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = areaOnSheet(place);
    p.translate(area.center());
    if (place.rotated) p.rotate(90);
    // When rotated, the page's width lies along the sheet's height, so the sides are swapped
    // before the quarter turn.
    const double w = place.rotated ? area.height() : area.width();
    const double h = place.rotated ? area.width() : area.height();
    p.drawImage(QRectF(-w / 2, -h / 2, w, h), asQImage(page));
    p.end();
    return sheet.convertToFormat(QImage::Format_Grayscale8);
}

// Both images must be 8-bit gray, and `b` at least as large as `a`. The result ranges from 0 for
// identical images to 255.
double meanAbsDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* rb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) sum += std::abs(int(ra[x]) - int(rb[x]));
    }
    return sum / (double(a.width()) * a.height());
}

RegionMatch matchRegions(const pv::GrayImage& page, const QImage& reference, const QImage& drawn,
                         const QTransform& pageToDrawn, int decentSize) {
    // This wraps the page's pixels without copying them, which holds only while `page` is alive
    // during this call.
    const QImage pageImage(page.pixels.get(), page.width, page.height, page.stride(),
                           QImage::Format_Grayscale8);
    const WhiteRegions regions = whiteRegions(pageImage);
    const WhiteRegions inReference = whiteRegions(reference);
    const WhiteRegions inDrawn = whiteRegions(drawn);
    // For each region of the page, the regions of each drawing its pixels' centres fall in.
    std::vector<std::map<int, int>> referenceParts(regions.size.size()), drawnParts(regions.size.size());
    const QRect bounds(QPoint(0, 0), drawn.size());
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const int id = regions.label[std::size_t(y) * std::size_t(page.width) + std::size_t(x)];
            // Ink pixels and regions below the decent size cast no votes.
            if (id < 0 || regions.size[std::size_t(id)] < decentSize) continue;
            const QPointF centre = pageToDrawn.map(QPointF(x + 0.5, y + 0.5));
            // Flooring rather than truncating keeps a point just left of or above the drawing from
            // landing in column or row 0.
            const QPoint at(int(std::floor(centre.x())), int(std::floor(centre.y())));
            if (!bounds.contains(at)) continue;
            // The same index serves both label arrays, so `reference` must be the size of `drawn`.
            const std::size_t i = std::size_t(at.y()) * std::size_t(drawn.width()) + std::size_t(at.x());
            if (inReference.label[i] >= 0) ++referenceParts[std::size_t(id)][inReference.label[i]];
            if (inDrawn.label[i] >= 0) ++drawnParts[std::size_t(id)][inDrawn.label[i]];
        }
    // The region holding the most of this page region's pixels; ties go to the lowest id. It is
    // only called on maps known to be non-empty.
    const auto mostOf = [](const std::map<int, int>& counts) {
        return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                   return a.second < b.second;
               })->first;
    };
    RegionMatch match;
    std::map<int, std::set<int>> joined;  // a region of the drawing -> the reference's it holds
    for (std::size_t id = 0; id < regions.size.size(); ++id) {
        // A region the reference loses too (a sliver at its resolution) has nothing to keep.
        if (regions.size[id] < decentSize || referenceParts[id].empty()) continue;
        ++match.decent;
        if (drawnParts[id].empty()) {
            ++match.inkedOver;
            continue;
        }
        // Each surviving page region links the drawn region holding most of it to the reference
        // region holding most of it.
        joined[mostOf(drawnParts[id])].insert(mostOf(referenceParts[id]));
    }
    // A drawn region holding k reference regions counts k - 1 joins: holding {2, 7, 9} adds 2.
    for (const auto& j : joined) match.leaked += int(j.second.size()) - 1;
    return match;
}

RegionMatch matchSheetRegions(const pv::GrayImage& page, const pv::BookPlacement& place,
                              const QImage& sheet) {
    // A page pixel's place on the sheet, as expectedSheet draws the picture.
    const QRectF area = areaOnSheet(place);
    // The same picture size as in expectedSheet, with sides swapped when the page is turned.
    const double w = place.rotated ? area.height() : area.width();
    const double h = place.rotated ? area.width() : area.height();
    QTransform toSheet;
    toSheet.translate(area.center().x(), area.center().y());
    if (place.rotated) toSheet.rotate(90);
    toSheet.translate(-w / 2, -h / 2);
    // Qt applies the last transform first, so page pixels are scaled to the w × h box, shifted to
    // centre on the origin, turned, then moved to the area's centre.
    toSheet.scale(w / page.width, h / page.height);
    // The decent size is 3 / scale², truncated; a scale of 0.5 gives 12 page pixels.
    return matchRegions(page, expectedSheet(page, place, sheet.size()), sheet, toSheet,
                        int(3.0 / (place.scale * place.scale)));
}

}  // namespace pvtest
