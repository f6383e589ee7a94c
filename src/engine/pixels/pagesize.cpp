// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/pagesize.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace pv {

PixelSize reducedSize(PixelSize picture, int maxSide) {
    const int longEdge = std::max(picture.width, picture.height);
    if (maxSide <= 0 || longEdge <= maxSide) return picture;
    const int shortEdge = std::min(picture.width, picture.height);
    // Halves round up; 64 bits because shortEdge x maxSide can pass 2^31.
    const std::int64_t scaled =
        (2 * std::int64_t{shortEdge} * maxSide + longEdge) / (2 * std::int64_t{longEdge});
    const int other = static_cast<int>(std::max<std::int64_t>(1, scaled));
    return picture.width >= picture.height ? PixelSize{maxSide, other} : PixelSize{other, maxSide};
}

namespace {

// Lengths are counted in units of 1 / (source x page) pixels along one axis: a source pixel is
// `pageLength` units long, a page pixel `sourceLength` units, so every overlap is a whole number.
// Page pixel j takes `span` source pixels from first[j] on, with the weights
// weight[j * span] .. weight[j * span + span - 1]: the overlaps in order. Every page pixel takes
// the same number (the most any needs, padded with zero weights) so that the loop over them has a
// fixed length and its end is never mispredicted.
struct Gather {
    int span = 0;
    std::vector<int> first;
    std::vector<std::uint32_t> weight;
};

Gather gatherOf(int sourceLength, int pageLength) {
    Gather g;
    g.first.resize(std::size_t(pageLength));
    auto range = [&](int j, std::int64_t& start, std::int64_t& end, int& i0, int& i1) {
        start = std::int64_t{j} * sourceLength;
        end = start + sourceLength;
        i0 = static_cast<int>(start / pageLength);
        i1 = static_cast<int>((end - 1) / pageLength);  // the last source pixel inside
    };
    for (int j = 0; j < pageLength; ++j) {
        std::int64_t start, end;
        int i0, i1;
        range(j, start, end, i0, i1);
        g.span = std::max(g.span, i1 - i0 + 1);
    }
    g.weight.assign(std::size_t(pageLength) * std::size_t(g.span), 0);
    for (int j = 0; j < pageLength; ++j) {
        std::int64_t start, end;
        int i0, i1;
        range(j, start, end, i0, i1);
        // Near the row's end the padding goes in front, so no read passes the last pixel.
        const int from = std::min(i0, sourceLength - g.span);
        g.first[std::size_t(j)] = from;
        for (int i = i0; i <= i1; ++i) {
            const std::int64_t a = std::max(start, std::int64_t{i} * pageLength);
            const std::int64_t b = std::min(end, std::int64_t{i + 1} * pageLength);
            g.weight[std::size_t(j) * std::size_t(g.span) + std::size_t(i - from)] =
                static_cast<std::uint32_t>(b - a);
        }
    }
    return g;
}

// round(sum / total), halves up, for sums below 2^45: a multiplication by the reciprocal is at
// most one off, and one step each way puts it right.
struct RoundedDivision {
    std::uint64_t twiceTotal;
    double reciprocal;
    explicit RoundedDivision(std::uint64_t total)
        : twiceTotal(2 * total), reciprocal(1.0 / double(2 * total)) {}
    std::uint8_t operator()(std::uint64_t sum) const {
        const std::uint64_t x = 2 * sum + twiceTotal / 2;
        std::uint64_t q = static_cast<std::uint64_t>(double(x) * reciprocal);
        if (q * twiceTotal > x) --q;
        if ((q + 1) * twiceTotal <= x) ++q;
        return static_cast<std::uint8_t>(q);
    }
};

// A page row at a time: first down, the source rows it covers summed with their weights into
// one row of column sums (a plain loop over bytes that the compiler vectorises), then across,
// each page pixel gathering its few columns. Every source pixel is weighed once per page row
// it falls in, and the sums are exactly those of area averaging.
// ColumnSum holds at most 255 x srcHeight units. Channels is 3 for BGRX pixels (4 bytes, the
// fourth written as 255) and 1 for gray ones.
template <typename ColumnSum, int Channels>
void reduce(const std::uint8_t* src, int srcWidth, int srcHeight, std::ptrdiff_t srcStride,
            std::uint8_t* dst, int dstWidth, int dstHeight, std::ptrdiff_t dstStride) {
    constexpr int kBytes = Channels == 1 ? 1 : 4;
    const Gather across = gatherOf(srcWidth, dstWidth);
    const Gather down = gatherOf(srcHeight, dstHeight);
    const std::size_t n = std::size_t(kBytes) * std::size_t(srcWidth);
    std::vector<ColumnSum> column(n);
    // Every page pixel's weights add up to srcWidth x srcHeight units of area, at most 2^28
    // (the loader's limit), so sums stay below 255 x 2^28 < 2^45.
    const RoundedDivision mean(std::uint64_t(srcWidth) * std::uint64_t(srcHeight));

    for (int y = 0; y < dstHeight; ++y) {
        const std::uint32_t* weight = down.weight.data() + std::size_t(y) * std::size_t(down.span);
        const std::uint8_t* row = src + std::ptrdiff_t{down.first[std::size_t(y)]} * srcStride;
        // Told apart from the rows, the sums vectorise.
        ColumnSum* __restrict sums = column.data();
        const ColumnSum w0 = weight[0];
        {
            const std::uint8_t* __restrict r = row;
            for (std::size_t i = 0; i < n; ++i) sums[i] = w0 * ColumnSum{r[i]};
        }
        for (int k = 1; k < down.span; ++k) {
            row += srcStride;
            const ColumnSum w = weight[k];
            if (w == 0) continue;
            const std::uint8_t* __restrict r = row;
            for (std::size_t i = 0; i < n; ++i) sums[i] += w * ColumnSum{r[i]};
        }
        std::uint8_t* out = dst + y * dstStride;
        for (int x = 0; x < dstWidth; ++x) {
            const ColumnSum* c =
                column.data() + kBytes * std::ptrdiff_t{across.first[std::size_t(x)]};
            const std::uint32_t* w = across.weight.data() + std::size_t(x) * std::size_t(across.span);
            std::uint64_t sum[Channels] = {};
            for (int k = 0; k < across.span; ++k, c += kBytes)
                for (int ch = 0; ch < Channels; ++ch) sum[ch] += std::uint64_t{w[k]} * c[ch];
            for (int ch = 0; ch < Channels; ++ch) out[kBytes * x + ch] = mean(sum[ch]);
            if constexpr (Channels == 3) out[4 * x + 3] = 255;
        }
    }
}

template <int Channels>
void reduceAny(const std::uint8_t* src, int srcWidth, int srcHeight, std::ptrdiff_t srcStride,
               std::uint8_t* dst, int dstWidth, int dstHeight, std::ptrdiff_t dstStride) {
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
    // 32-bit column sums are about twice as fast; only a picture over 16 million pixels tall
    // needs 64.
    if (std::uint64_t{255} * std::uint64_t(srcHeight) <= UINT32_MAX)
        reduce<std::uint32_t, Channels>(src, srcWidth, srcHeight, srcStride, dst, dstWidth,
                                        dstHeight, dstStride);
    else
        reduce<std::uint64_t, Channels>(src, srcWidth, srcHeight, srcStride, dst, dstWidth,
                                        dstHeight, dstStride);
}

}  // namespace

void reduceByAreaAveraging(const std::uint8_t* src, int srcWidth, int srcHeight,
                           std::ptrdiff_t srcStride, std::uint8_t* dst, int dstWidth,
                           int dstHeight, std::ptrdiff_t dstStride) {
    reduceAny<3>(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride);
}

void reduceGrayByAreaAveraging(const std::uint8_t* src, int srcWidth, int srcHeight,
                               std::ptrdiff_t srcStride, std::uint8_t* dst, int dstWidth,
                               int dstHeight, std::ptrdiff_t dstStride) {
    reduceAny<1>(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride);
}

}  // namespace pv
