// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/orientation.h"

#include "engine/base/workmemory.h"

#include <QTransform>

#include <algorithm>
#include <cstring>
#include <utility>

namespace pv {
namespace {

using T = QImageIOHandler::Transformation;

// Reverses each row in place, which handles the mirror; the rows are indexed at y times width, so
// they are taken to be packed without padding.
void mirrorRows(GrayImage& g) {
    for (int y = 0; y < g.height; ++y) std::reverse(&g.pixels[std::size_t(y) * g.width],
                                                    &g.pixels[std::size_t(y + 1) * g.width]);
}

void flipRows(GrayImage& g) {
    const std::size_t w = static_cast<std::size_t>(g.width);
    // Swaps rows from both ends towards the middle; for a height of 5 it swaps 0 with 4 and 1 with
    // 3, and leaves row 2 in place.
    for (int top = 0, bottom = g.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(&g.pixels[top * w], &g.pixels[top * w + w], &g.pixels[bottom * w]);
}

// A quarter turn, clockwise or not, in tiles that stay in the cache on both sides.
GrayImage quarterTurn(const GrayImage& src, bool clockwise, PixelMemory* into) {
    const int w = src.width, h = src.height;
    // The turned picture is h wide and w high, with the same byte count as the source.
    GrayImage dst = into ? GrayImage::view(into->reserve(std::size_t(w) * std::size_t(h)), h, w)
                         : GrayImage::allocate(h, w);
    // A 64 by 64 tile spans only 64 rows on either side, so the column writes stay in the cache.
    constexpr int kTile = 64;
    const std::uint8_t* s = src.pixels.get();
    std::uint8_t* d = dst.pixels.get();
    for (int y0 = 0; y0 < h; y0 += kTile) {
        const int y1 = std::min(h, y0 + kTile);
        for (int x0 = 0; x0 < w; x0 += kTile) {
            const int x1 = std::min(w, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* row = s + std::size_t(y) * w;
                for (int x = x0; x < x1; ++x) {
                    // Clockwise: (x, y) goes to column h-1-y of row x; the other way, to column
                    // y of row w-1-x.
                    const std::size_t at = clockwise ? std::size_t(x) * h + (h - 1 - y)
                                                     : std::size_t(w - 1 - x) * h + y;
                    d[at] = row[x];
                }
            }
        }
    }
    return dst;
}

}  // namespace

QSize uprightSize(QSize stored, QImageIOHandler::Transformations turn) {
    // Qt's Rotate270 value includes the Rotate90 bit, so it is transposed here as well.
    return turn.testFlag(T::TransformationRotate90) ? stored.transposed() : stored;
}

void turnUpright(QImage& image, QImageIOHandler::Transformations turn) {
    if (turn == T::TransformationNone) return;
    // Rotate270 also carries the mirror and flip bits; mirroring and flipping make a half turn,
    // and a quarter turn more gives the same result, so this branch does it as a single transform.
    if (turn == T::TransformationRotate270) {
        image = image.transformed(QTransform().rotate(270));
        return;
    }
    image.mirror(turn.testFlag(T::TransformationMirror), turn.testFlag(T::TransformationFlip));
    if (turn.testFlag(T::TransformationRotate90)) image = image.transformed(QTransform().rotate(90));
}

GrayImage turnUpright(GrayImage image, QImageIOHandler::Transformations turn, PixelMemory* into) {
    // A null image has nothing to turn and comes back unchanged.
    if (turn == T::TransformationNone || image.isNull()) return image;
    if (turn == T::TransformationRotate270) return quarterTurn(image, false, into);
    if (turn.testFlag(T::TransformationMirror)) mirrorRows(image);
    if (turn.testFlag(T::TransformationFlip)) flipRows(image);
    // A quarter turn writes into a second buffer; the mirrored and flipped input is left behind.
    if (turn.testFlag(T::TransformationRotate90)) return quarterTurn(image, true, into);
    return image;
}

}  // namespace pv
