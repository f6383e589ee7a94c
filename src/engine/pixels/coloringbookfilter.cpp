// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/coloringbookfilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define PV_FILTER_HAVE_AVX2 1
#endif

namespace pv {

std::uint8_t coloringBookValue(int L, int E, const FilterSettings& s) {
    if (L < s.black) return static_cast<std::uint8_t>(L);
    if (E > 250) return 0;
    const int t = 255 - E;
    // lrint rounds in the default mode, to nearest with halves to the even neighbour.
    if (E > s.gradient) return static_cast<std::uint8_t>(std::lrint(t / 8.0));
    if (E > s.gray) return static_cast<std::uint8_t>(std::lrint(t * 0.7));
    return 255;
}

void coloringBookFilterReference(const std::uint8_t* src, int width, int height,
                                 std::ptrdiff_t srcStride, std::uint8_t* dst,
                                 std::ptrdiff_t dstStride, const FilterSettings& s) {
    if (width <= 0 || height <= 0) return;
    for (int r = 0; r < height; ++r) std::memset(dst + r * dstStride, 0, 4 * std::size_t(width));
    for (int r = 1; r < height - 1; ++r) {
        for (int c = 1; c < width - 1; ++c) {
            const std::uint8_t* p = src + r * srcStride + 4 * std::ptrdiff_t{c};
            const int L = (p[0] + p[1] + p[2] + 1) / 3;
            int V = L;
            if (L >= s.black) {
                int D = 0;
                for (int k = 0; k < 3; ++k) {
                    D += std::abs(p[k - srcStride] - p[k + srcStride]);
                    D += std::abs(p[k - 4] - p[k + 4]);
                }
                V = coloringBookValue(L, (D + 1) / 3, s);
            }
            std::uint8_t* d = dst + r * dstStride + 4 * std::ptrdiff_t{c};
            d[0] = d[1] = d[2] = static_cast<std::uint8_t>(V);
        }
    }
}

namespace {

// Every E above 250 is black, so edge strengths are clamped to 251 and one entry serves them all.
constexpr int kMaxEdge = 251;

// The value of a non-dark pixel by its edge strength, built once per call from the rule.
struct BandTable {
    int black;
    std::uint8_t value[kMaxEdge + 1];

    explicit BandTable(const FilterSettings& s) : black(s.black) {
        for (int e = 0; e <= kMaxEdge; ++e) value[e] = coloringBookValue(s.black, e, s);
    }
};

// One row of inner pixels in plain C++: mid points at the first pixel to compute, out at its
// output byte. Serves processors without AVX2 and row ends too short for the wide path.
void grayRowPortable(const std::uint8_t* mid, std::ptrdiff_t srcStride, std::uint8_t* out,
                     int count, const BandTable& table) {
    const std::uint8_t* above = mid - srcStride;
    const std::uint8_t* below = mid + srcStride;
    for (int i = 0; i < count; ++i) {
        const std::ptrdiff_t p = 4 * std::ptrdiff_t{i};
        const int L = (mid[p] + mid[p + 1] + mid[p + 2] + 1) / 3;
        int D = 0;
        for (int k = 0; k < 3; ++k) {
            D += std::abs(above[p + k] - below[p + k]);
            D += std::abs(mid[p + k - 4] - mid[p + k + 4]);
        }
        const int E = std::min((D + 1) / 3, kMaxEdge);
        out[i] = L < table.black ? static_cast<std::uint8_t>(L) : table.value[E];
    }
}

#ifdef PV_FILTER_HAVE_AVX2

// The wide path forms the band values with integer arithmetic and 16-entry tables instead of
// the per-call table. Each step is mirrored here in scalar code and proven equal to the rule
// over its whole input range at compile time.

constexpr int mulhi16(int a, int b) { return (a * b) >> 16; }  // as _mm256_mulhi_epu16

// (n + 1) / 3 for n = S up to 765 and n = D up to 1530.
constexpr int kThird = 21846;

// Round half to even of a non-negative double, as lrint in the default rounding mode.
constexpr int roundHalfEven(double x) {
    const int f = static_cast<int>(x);
    const double frac = x - f;  // exact for these small values
    if (frac > 0.5) return f + 1;
    if (frac < 0.5) return f;
    return f + (f & 1);
}
constexpr int exactBand1(int E) { return roundHalfEven((255 - E) / 8.0); }
constexpr int exactBand2(int E) { return roundHalfEven((255 - E) * 0.7); }

// floor((7t + 4) / 10) with t = 255 - E: (255 - E) * 0.7 rounded, except on some ties.
constexpr int band2Floor(int E) { return mulhi16(1789 - 7 * E, 6554); }

// Tables indexed by the high (E >> 4) and low (E & 15) nibble of E.
struct NibbleTables {
    // With t = 16a + b, t / 8 = 2a + b / 8, and 2a is even, so halves still go to even.
    std::uint8_t band1High[16];  // 2a = 30 - 2h
    std::uint8_t band1Low[16];   // b / 8 rounded, b = 15 - l
    // The ties of band 2 that round up, at most one per high nibble: its low nibble, else 0xFF.
    // (Ties fall on E = 20k + 10, but the double product lands just below the half for
    // E = 90, 170 and 210, so those round down.)
    std::uint8_t tieUpLow[16];
};

constexpr NibbleTables makeNibbleTables() {
    NibbleTables n{};
    for (int h = 0; h < 16; ++h) {
        n.band1High[h] = static_cast<std::uint8_t>(30 - 2 * h);
        n.band1Low[h] = static_cast<std::uint8_t>(roundHalfEven((15 - h) / 8.0));
        n.tieUpLow[h] = 0xFF;
    }
    for (int E = 0; E <= kMaxEdge; ++E)
        if (exactBand2(E) != band2Floor(E)) n.tieUpLow[E >> 4] = static_cast<std::uint8_t>(E & 15);
    return n;
}
constexpr NibbleTables kNibbles = makeNibbleTables();

constexpr bool wideArithmeticHolds() {
    for (int n = 1; n <= 1531; ++n)
        if (mulhi16(n, kThird) != n / 3) return false;
    for (int E = 0; E <= kMaxEdge; ++E) {
        const int h = E >> 4, l = E & 15;
        if (kNibbles.band1High[h] + kNibbles.band1Low[l] != exactBand1(E)) return false;
        if (band2Floor(E) + (kNibbles.tieUpLow[h] == l ? 1 : 0) != exactBand2(E)) return false;
    }
    // E saturates at 255 when packed to bytes; everything above 250 takes band 1, giving 0.
    for (int E = kMaxEdge; E <= 255; ++E)
        if (kNibbles.band1High[E >> 4] + kNibbles.band1Low[E & 15] != 0) return false;
    return true;
}
static_assert(wideArithmeticHolds());

struct Avx2Consts {
    __m256i weights, one16, third, c7, c1789, c6554;
    __m256i nibble, sign, allOnes, band1High, band1Low, tieUpLow;
    __m256i black, gradient, gray, order;
};

__attribute__((target("avx2"))) inline __m256i load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline __m256i absDiff(__m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

// L, E and floor((7t + 4) / 10) of 16 pixels starting at p, as 16-bit values
// in the order of pixels 0-3, 8-11 | 4-7, 12-15. Sums of three bytes are formed by maddubs
// (at most 2 x 255 per lane) and madd, so S <= 765 and D <= 1530 fit 16 bits.
__attribute__((target("avx2"))) inline void edgeAndLevel16(const std::uint8_t* p,
                                                           std::ptrdiff_t stride,
                                                           const Avx2Consts& k, __m256i& L,
                                                           __m256i& E, __m256i& Q) {
    __m256i sum[2], diff[2];
    for (int h = 0; h < 2; ++h) {
        const std::uint8_t* q = p + 32 * h;
        sum[h] = _mm256_madd_epi16(_mm256_maddubs_epi16(load(q), k.weights), k.one16);
        const __m256i dx = _mm256_maddubs_epi16(absDiff(load(q - 4), load(q + 4)), k.weights);
        const __m256i dy =
            _mm256_maddubs_epi16(absDiff(load(q - stride), load(q + stride)), k.weights);
        diff[h] = _mm256_madd_epi16(_mm256_add_epi16(dx, dy), k.one16);
    }
    const __m256i S = _mm256_packs_epi32(sum[0], sum[1]);
    const __m256i D = _mm256_packs_epi32(diff[0], diff[1]);
    L = _mm256_mulhi_epu16(_mm256_add_epi16(S, k.one16), k.third);
    E = _mm256_mulhi_epu16(_mm256_add_epi16(D, k.one16), k.third);
    Q = _mm256_mulhi_epu16(_mm256_sub_epi16(k.c1789, _mm256_mullo_epi16(E, k.c7)), k.c6554);
}

// Gray values of the 32 pixels starting at p, stored in order at out. From here on every
// quantity is a byte: E above 255 saturates to 255 (all of them black), Q is used only for
// E <= 250, where it is at most 178.
__attribute__((target("avx2"))) inline void grayBlock32(const std::uint8_t* p,
                                                        std::ptrdiff_t stride, std::uint8_t* out,
                                                        const Avx2Consts& k) {
    __m256i L0, E0, Q0, L1, E1, Q1;
    edgeAndLevel16(p, stride, k, L0, E0, Q0);
    edgeAndLevel16(p + 64, stride, k, L1, E1, Q1);
    const __m256i L = _mm256_packus_epi16(L0, L1);
    const __m256i E = _mm256_packus_epi16(E0, E1);
    const __m256i Q = _mm256_packus_epi16(Q0, Q1);

    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(E, 4), k.nibble);
    const __m256i low = _mm256_and_si256(E, k.nibble);
    const __m256i band1 = _mm256_add_epi8(_mm256_shuffle_epi8(k.band1High, high),
                                          _mm256_shuffle_epi8(k.band1Low, low));
    const __m256i tieUp = _mm256_cmpeq_epi8(low, _mm256_shuffle_epi8(k.tieUpLow, high));
    const __m256i band2 = _mm256_sub_epi8(Q, tieUp);  // tieUp is -1 where it rounds up

    // Later tests override earlier ones, so the rule's first match wins. Unsigned bytes are
    // compared as signed after flipping their top bit.
    const __m256i Es = _mm256_xor_si256(E, k.sign);
    __m256i v =
        _mm256_or_si256(band2, _mm256_andnot_si256(_mm256_cmpgt_epi8(Es, k.gray), k.allOnes));
    v = _mm256_blendv_epi8(v, band1, _mm256_cmpgt_epi8(Es, k.gradient));
    const __m256i notDark = _mm256_cmpeq_epi8(_mm256_subs_epu8(k.black, L), _mm256_setzero_si256());
    v = _mm256_blendv_epi8(L, v, notDark);
    // The packs worked per 128-bit lane; put the groups of four pixels back in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(v, k.order));
}

__attribute__((target("avx2"))) inline __m256i broadcast16(const std::uint8_t* bytes) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// ahead points at the pixels of a later row, fetched into cache while this one is computed:
// the hardware prefetcher alone leaves the loop waiting on memory.
__attribute__((target("avx2"))) void grayRowAvx2(const std::uint8_t* mid, std::ptrdiff_t srcStride,
                                                 const std::uint8_t* ahead, std::uint8_t* out,
                                                 int count, const FilterSettings& s,
                                                 const BandTable& table) {
    // Thresholds outside the bytes' reach (never from the sliders) take the plain path.
    if (count < 32 || s.black > 255 || s.gradient < 0 || s.gray < 0) {
        grayRowPortable(mid, srcStride, out, count, table);
        return;
    }
    Avx2Consts k;
    k.weights = _mm256_set1_epi32(0x00010101);
    k.one16 = _mm256_set1_epi16(1);
    k.third = _mm256_set1_epi16(static_cast<short>(kThird));
    k.c7 = _mm256_set1_epi16(7);
    k.c1789 = _mm256_set1_epi16(1789);
    k.c6554 = _mm256_set1_epi16(6554);
    k.nibble = _mm256_set1_epi8(0x0F);
    k.sign = _mm256_set1_epi8(static_cast<char>(0x80));
    k.allOnes = _mm256_set1_epi8(-1);
    k.band1High = broadcast16(kNibbles.band1High);
    k.band1Low = broadcast16(kNibbles.band1Low);
    k.tieUpLow = broadcast16(kNibbles.tieUpLow);
    // A gradient of 250 or more still sends E above 250 to band 1, whose value there is 0.
    k.gradient = _mm256_set1_epi8(static_cast<char>(std::min(s.gradient, 250) - 128));
    k.gray = _mm256_set1_epi8(static_cast<char>(std::min(s.gray, 251) - 128));
    k.black = _mm256_set1_epi8(static_cast<char>(std::max(s.black, 0)));
    k.order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);

    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const std::ptrdiff_t p = 4 * std::ptrdiff_t{i};
        _mm_prefetch(reinterpret_cast<const char*>(ahead + p), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(ahead + p + 64), _MM_HINT_T0);
        grayBlock32(mid + p, srcStride, out + i, k);
    }
    // The last block overlaps the one before; pixels are independent, so rewriting is harmless.
    if (i < count) {
        i = count - 32;
        grayBlock32(mid + 4 * std::ptrdiff_t{i}, srcStride, out + i, k);
    }
}

// BGRX from gray: V, V, V, 0 for each value.
__attribute__((target("avx2"))) void spreadToBgrxAvx2(const std::uint8_t* gray, std::uint8_t* out,
                                                      int count) {
    // Both lanes hold the same 8 values; the low lane spreads values 0-3, the high lane 4-7.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1,  //
                                            4, 4, 4, -1, 5, 5, 5, -1, 6, 6, 6, -1, 7, 7, 7, -1);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        long long eight;
        std::memcpy(&eight, gray + i, 8);
        const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi64x(eight), spread);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * std::ptrdiff_t{i}), v);
    }
    for (; i < count; ++i) {
        out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = gray[i];
        out[4 * i + 3] = 0;
    }
}

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

#endif  // PV_FILTER_HAVE_AVX2

// A row function computes the count inner pixels from mid (column 1 of a row) into out; ahead
// is the same column two rows further down, or a row inside the image near the bottom.
using RowFunction = void (*)(const std::uint8_t* mid, std::ptrdiff_t srcStride,
                             const std::uint8_t* ahead, std::uint8_t* out, int count,
                             const FilterSettings& s, const BandTable& table);
using SpreadFunction = void (*)(const std::uint8_t* gray, std::uint8_t* out, int count);

void grayRowPlain(const std::uint8_t* mid, std::ptrdiff_t srcStride, const std::uint8_t*,
                  std::uint8_t* out, int count, const FilterSettings&, const BandTable& table) {
    grayRowPortable(mid, srcStride, out, count, table);
}

void spreadToBgrxPlain(const std::uint8_t* gray, std::uint8_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = gray[i];
        out[4 * i + 3] = 0;
    }
}

RowFunction fastRow() {
#ifdef PV_FILTER_HAVE_AVX2
    if (haveAvx2()) return grayRowAvx2;
#endif
    return grayRowPlain;
}

SpreadFunction fastSpread() {
#ifdef PV_FILTER_HAVE_AVX2
    if (haveAvx2()) return spreadToBgrxAvx2;
#endif
    return spreadToBgrxPlain;
}

// Rows and columns are int and every offset is formed in ptrdiff_t, so no picture size
// overflows; pixel sums stay below 1531.
void filterGray(RowFunction row, const std::uint8_t* src, int width, int height,
                std::ptrdiff_t srcStride, std::uint8_t* dst, std::ptrdiff_t dstStride,
                const FilterSettings& s) {
    if (width <= 0 || height <= 0) return;
    const std::size_t rowBytes = std::size_t(width);
    if (width < 3 || height < 3) {
        for (int r = 0; r < height; ++r) std::memset(dst + r * dstStride, 0, rowBytes);
        return;
    }
    const BandTable table(s);
    std::memset(dst, 0, rowBytes);
    std::memset(dst + (height - 1) * dstStride, 0, rowBytes);
    for (int r = 1; r < height - 1; ++r) {
        const std::uint8_t* mid = src + r * srcStride + 4;
        std::uint8_t* out = dst + r * dstStride;
        out[0] = 0;
        out[width - 1] = 0;
        row(mid, srcStride, mid + std::min(2, height - 1 - r) * srcStride, out + 1, width - 2, s,
            table);
    }
}

}  // namespace

void coloringBookFilterGray(const std::uint8_t* src, int width, int height,
                            std::ptrdiff_t srcStride, std::uint8_t* dst, std::ptrdiff_t dstStride,
                            const FilterSettings& s) {
    filterGray(fastRow(), src, width, height, srcStride, dst, dstStride, s);
}

namespace detail {
void coloringBookFilterGrayPortable(const std::uint8_t* src, int width, int height,
                                    std::ptrdiff_t srcStride, std::uint8_t* dst,
                                    std::ptrdiff_t dstStride, const FilterSettings& s) {
    filterGray(grayRowPlain, src, width, height, srcStride, dst, dstStride, s);
}
}  // namespace detail

void ApplyColoringBookFilter(const std::uint8_t* src, int width, int height,
                             std::ptrdiff_t srcStride, std::uint8_t* dst, std::ptrdiff_t dstStride,
                             const FilterSettings& s) {
    if (width <= 0 || height <= 0) return;
    const std::size_t rowBytes = 4 * std::size_t(width);
    if (width < 3 || height < 3) {
        for (int r = 0; r < height; ++r) std::memset(dst + r * dstStride, 0, rowBytes);
        return;
    }
    const RowFunction row = fastRow();
    const SpreadFunction spread = fastSpread();
    const BandTable table(s);
    std::memset(dst, 0, rowBytes);
    std::memset(dst + (height - 1) * dstStride, 0, rowBytes);
    // Gray values go through a small buffer that stays in cache, then spread to BGRX.
    constexpr int kChunk = 2048;
    std::uint8_t gray[kChunk];
    for (int r = 1; r < height - 1; ++r) {
        std::uint8_t* out = dst + r * dstStride;
        std::memset(out, 0, 4);
        std::memset(out + 4 * std::ptrdiff_t{width - 1}, 0, 4);
        for (int c = 1; c < width - 1; c += kChunk) {
            const int n = std::min(kChunk, width - 1 - c);
            const std::uint8_t* mid = src + r * srcStride + 4 * std::ptrdiff_t{c};
            row(mid, srcStride, mid + std::min(2, height - 1 - r) * srcStride, gray, n, s, table);
            spread(gray, out + 4 * std::ptrdiff_t{c}, n);
        }
    }
}

}  // namespace pv
