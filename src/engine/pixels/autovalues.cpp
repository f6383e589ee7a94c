// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/autovalues.h"

#include "engine/pixels/filterpicture.h"

#include <cstdlib>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#define PV_AUTOVALUES_HAVE_SSE2 1
#endif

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

namespace {

using DifferenceCounts = std::array<std::array<std::uint32_t, kMaxDifference + 1>, 2>;

// D of count pixels from mid (column 1 of a row), counted into two tables taken in turn:
// neighbouring pixels often share a value, and one table would make each increment wait for the
// one before. Counts fit 32 bits (at most 2^28 pixels).
void countRowPortable(const std::uint8_t* mid, std::ptrdiff_t stride, int count,
                      DifferenceCounts& counts) {
    const std::uint8_t* above = mid - stride;
    const std::uint8_t* below = mid + stride;
    for (int i = 0; i < count; ++i) {
        const std::ptrdiff_t p = 4 * std::ptrdiff_t{i};
        const int D = std::abs(above[p] - below[p]) + std::abs(above[p + 1] - below[p + 1]) +
                      std::abs(above[p + 2] - below[p + 2]) + std::abs(mid[p - 4] - mid[p + 4]) +
                      std::abs(mid[p - 3] - mid[p + 5]) + std::abs(mid[p - 2] - mid[p + 6]);
        ++counts[std::size_t(i & 1)][std::size_t(D)];
    }
}

#ifdef PV_AUTOVALUES_HAVE_SSE2
// Four pixels at a time: psadbw sums the absolute differences of eight bytes, so with all but one
// pixel's three colour bytes masked off it gives that pixel's part of D in one step.
void countRowSse2(const std::uint8_t* mid, std::ptrdiff_t stride, int count,
                  DifferenceCounts& counts) {
    const __m128i evens = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);  // pixels 0 and 2
    const __m128i odds = _mm_set_epi32(0x00FFFFFF, 0, 0x00FFFFFF, 0);   // pixels 1 and 3
    auto load = [](const std::uint8_t* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const std::uint8_t* q = mid + 4 * std::ptrdiff_t{i};
        const __m128i up = load(q - stride), down = load(q + stride);
        const __m128i left = load(q - 4), right = load(q + 4);
        // Each sum lands in the low 16 bits of its 64-bit half: pixels 0 and 2, then 1 and 3.
        const __m128i even = _mm_add_epi64(
            _mm_sad_epu8(_mm_and_si128(up, evens), _mm_and_si128(down, evens)),
            _mm_sad_epu8(_mm_and_si128(left, evens), _mm_and_si128(right, evens)));
        const __m128i odd = _mm_add_epi64(
            _mm_sad_epu8(_mm_and_si128(up, odds), _mm_and_si128(down, odds)),
            _mm_sad_epu8(_mm_and_si128(left, odds), _mm_and_si128(right, odds)));
        const __m128i d = _mm_or_si128(even, _mm_slli_epi64(odd, 32));  // D of pixels 0..3
        alignas(16) std::uint32_t D[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(D), d);
        ++counts[0][D[0]];
        ++counts[1][D[1]];
        ++counts[0][D[2]];
        ++counts[1][D[3]];
    }
    countRowPortable(mid + 4 * std::ptrdiff_t{i}, stride, count - i, counts);
}
#endif

using CountRow = void (*)(const std::uint8_t*, std::ptrdiff_t, int, DifferenceCounts&);

EdgeHistogram histogramWith(CountRow countRow, const std::uint8_t* src, int width, int height,
                            std::ptrdiff_t stride) {
    EdgeHistogram result{};
    if (width < 3 || height < 3) return result;
    DifferenceCounts counts{};
    for (int r = 1; r < height - 1; ++r) countRow(src + r * stride + 4, stride, width - 2, counts);
    for (int d = 0; d <= kMaxDifference; ++d)
        result[std::size_t((d + 1) / 3)] +=
            std::uint64_t{counts[0][std::size_t(d)]} + counts[1][std::size_t(d)];
    return result;
}

}  // namespace

EdgeHistogram edgeHistogram(const std::uint8_t* src, int width, int height,
                            std::ptrdiff_t stride) {
#ifdef PV_AUTOVALUES_HAVE_SSE2
    return histogramWith(countRowSse2, src, width, height, stride);
#else
    return histogramWith(countRowPortable, src, width, height, stride);
#endif
}

namespace detail {
EdgeHistogram edgeHistogramPortable(const std::uint8_t* src, int width, int height,
                                    std::ptrdiff_t stride) {
    return histogramWith(countRowPortable, src, width, height, stride);
}
}  // namespace detail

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
    const QImage* src = &asFilterInput(source, converted);
    return autoValuesFromHistogram(
        edgeHistogram(src->constBits(), src->width(), src->height(), src->bytesPerLine()));
}

}  // namespace pv
