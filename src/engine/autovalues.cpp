#include "engine/autovalues.h"

#include <cstdlib>
#include <new>

namespace pv {

namespace {

// D, the sum of the six differences, is 0..1530; E = (D + 1) / 3 is formed once per bin at the
// end instead of once per pixel.
constexpr int kMaxDifference = 3 * kMaxEdgeStrength;

// Slider ranges of the two values chosen.
constexpr int kGrayLow = 10, kGrayHigh = 70;
constexpr int kGradientLow = 70, kGradientHigh = 200;

// The smallest value in [low, high] with at most percent % of the pixels above it, else high.
int smallestWithAtMost(const EdgeHistogram& h, std::uint64_t total, int percent, int low,
                       int high) {
    std::uint64_t above = total;  // pixels with E > v, for v = -1 at first
    for (int v = 0; v <= high; ++v) {
        above -= h[std::size_t(v)];
        if (v >= low && above * 100 <= std::uint64_t(percent) * total) return v;
    }
    return high;
}

}  // namespace

EdgeHistogram edgeHistogram(const std::uint8_t* src, int width, int height,
                            std::ptrdiff_t stride) {
    EdgeHistogram result{};
    if (width < 3 || height < 3) return result;
    // Two tables taken in turn: neighbouring pixels often share a value, and one table would make
    // each increment wait for the one before. Counts fit 32 bits (at most 2^28 pixels).
    std::array<std::array<std::uint32_t, kMaxDifference + 1>, 2> counts{};
    for (int r = 1; r < height - 1; ++r) {
        const std::uint8_t* mid = src + r * stride + 4;
        const std::uint8_t* above = mid - stride;
        const std::uint8_t* below = mid + stride;
        const int count = width - 2;
        for (int i = 0; i < count; ++i) {
            const std::ptrdiff_t p = 4 * std::ptrdiff_t{i};
            const int D = std::abs(above[p] - below[p]) + std::abs(above[p + 1] - below[p + 1]) +
                          std::abs(above[p + 2] - below[p + 2]) +
                          std::abs(mid[p - 4] - mid[p + 4]) +
                          std::abs(mid[p - 3] - mid[p + 5]) + std::abs(mid[p - 2] - mid[p + 6]);
            ++counts[std::size_t(i & 1)][std::size_t(D)];
        }
    }
    for (int d = 0; d <= kMaxDifference; ++d)
        result[std::size_t((d + 1) / 3)] += std::uint64_t{counts[0][std::size_t(d)]} +
                                            counts[1][std::size_t(d)];
    return result;
}

FilterSettings autoValuesFromHistogram(const EdgeHistogram& histogram) {
    std::uint64_t total = 0;
    for (const std::uint64_t n : histogram) total += n;
    FilterSettings s;
    s.black = 0;
    s.gray = smallestWithAtMost(histogram, total, 8, kGrayLow, kGrayHigh);
    s.gradient = smallestWithAtMost(histogram, total, 3, kGradientLow, kGradientHigh);
    return s;
}

FilterSettings autoFilterSettings(const QImage& source) {
    if (source.isNull()) return autoValuesFromHistogram({});
    QImage converted;
    const QImage* src = &source;
    if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_ARGB32) {
        converted = source.convertToFormat(QImage::Format_RGB32);
        if (converted.isNull()) throw std::bad_alloc();
        src = &converted;
    }
    return autoValuesFromHistogram(
        edgeHistogram(src->constBits(), src->width(), src->height(), src->bytesPerLine()));
}

}  // namespace pv
