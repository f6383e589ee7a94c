// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reducing a photo to the page size by area averaging: each page pixel is the exact mean of the
// photo's pixels it covers, weighted by the covered area, rounded to nearest. Never enlarges.
//
// The weights are exact integers and the grid is the same seen from either end, so the reduction
// commutes with mirrors and quarter turns: a stored photo can be reduced as stored and its page
// turned upright afterwards.

#include <cstddef>
#include <cstdint>

namespace pv {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The page size of a picture whose long edge must be at most maxSide: the picture's own size when
// it already fits (or maxSide <= 0), else the long edge exactly maxSide and the other edge in the
// same proportion, rounded to nearest, at least 1.
PixelSize reducedSize(PixelSize picture, int maxSide);

// BGRX pixels (4 bytes, the fourth ignored) of src reduced to dst's size, which is at most src's
// on each side. The fourth byte of each output pixel is 255. Working memory (the weights and
// three rows of sums) comes from the heap.
void reduceByAreaAveraging(const std::uint8_t* src, int srcWidth, int srcHeight,
                           std::ptrdiff_t srcStride, std::uint8_t* dst, int dstWidth,
                           int dstHeight, std::ptrdiff_t dstStride);
// The same for gray pixels, one byte each.
void reduceGrayByAreaAveraging(const std::uint8_t* src, int srcWidth, int srcHeight,
                               std::ptrdiff_t srcStride, std::uint8_t* dst, int dstWidth,
                               int dstHeight, std::ptrdiff_t dstStride);

}  // namespace pv
