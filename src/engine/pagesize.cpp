#include "engine/pagesize.h"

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
// A source pixel overlaps at most two page pixels (the page is never larger): `first` of them
// receives `weight` units, the next one the rest.
struct Spread {
    std::vector<int> first;
    std::vector<std::uint32_t> weight;
};

Spread spreadOf(int sourceLength, int pageLength) {
    Spread s;
    s.first.resize(std::size_t(sourceLength));
    s.weight.resize(std::size_t(sourceLength));
    for (int i = 0; i < sourceLength; ++i) {
        const std::int64_t start = std::int64_t{i} * pageLength;
        const int out = static_cast<int>(start / sourceLength);
        const std::int64_t outEnd = std::int64_t{out + 1} * sourceLength;
        s.first[std::size_t(i)] = out;
        s.weight[std::size_t(i)] =
            static_cast<std::uint32_t>(std::min(start + pageLength, outEnd) - start);
    }
    return s;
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

}  // namespace

void reduceByAreaAveraging(const std::uint8_t* src, int srcWidth, int srcHeight,
                           std::ptrdiff_t srcStride, std::uint8_t* dst, int dstWidth,
                           int dstHeight, std::ptrdiff_t dstStride) {
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
    const Spread across = spreadOf(srcWidth, dstWidth);
    const std::size_t n = 3 * std::size_t(dstWidth);
    // One spare pixel at the end: the last source column gives its (zero) rest to it.
    std::vector<std::uint64_t> rowSum(n + 3), current(n, 0), next(n, 0);
    // Every page pixel's weights add up to srcWidth x srcHeight units of area, at most 2^28
    // (the loader's limit), so sums stay below 255 x 2^28 < 2^45.
    const RoundedDivision mean(std::uint64_t(srcWidth) * std::uint64_t(srcHeight));
    const std::uint64_t acrossUnits = std::uint64_t(dstWidth);

    int outRow = 0;
    for (int y = 0; y < srcHeight; ++y) {
        // Across: each source pixel split between its one or two page columns.
        std::fill(rowSum.begin(), rowSum.end(), 0);
        const std::uint8_t* p = src + y * srcStride;
        for (int x = 0; x < srcWidth; ++x, p += 4) {
            std::uint64_t* s = rowSum.data() + 3 * std::size_t(across.first[std::size_t(x)]);
            const std::uint64_t w0 = across.weight[std::size_t(x)], w1 = acrossUnits - w0;
            s[0] += w0 * p[0];
            s[1] += w0 * p[1];
            s[2] += w0 * p[2];
            s[3] += w1 * p[0];
            s[4] += w1 * p[1];
            s[5] += w1 * p[2];
        }
        // Down: the row split the same way between its one or two page rows.
        const std::int64_t top = std::int64_t{y} * dstHeight, bottom = top + dstHeight;
        const std::int64_t edge = std::int64_t{outRow + 1} * srcHeight;
        const std::uint64_t w0 = static_cast<std::uint64_t>(std::min(bottom, edge) - top);
        const std::uint64_t w1 = std::uint64_t(dstHeight) - w0;
        for (std::size_t i = 0; i < n; ++i) current[i] += w0 * rowSum[i];
        if (w1 > 0)
            for (std::size_t i = 0; i < n; ++i) next[i] += w1 * rowSum[i];
        if (bottom >= edge) {
            std::uint8_t* out = dst + outRow * dstStride;
            for (int x = 0; x < dstWidth; ++x) {
                out[4 * x] = mean(current[3 * std::size_t(x)]);
                out[4 * x + 1] = mean(current[3 * std::size_t(x) + 1]);
                out[4 * x + 2] = mean(current[3 * std::size_t(x) + 2]);
                out[4 * x + 3] = 255;
            }
            std::swap(current, next);
            std::fill(next.begin(), next.end(), 0);
            ++outRow;
        }
    }
}

}  // namespace pv
