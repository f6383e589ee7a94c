// SPDX-License-Identifier: GPL-3.0-or-later
// The coloring-book filter on a 12-megapixel picture, against memcpy of the same source bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/pixels/coloringbookfilter.h"

namespace {

// Builds one 4000 x 3000 photo-like BGRX picture, once, and times each coloring-book filter
// variant on it against a plain memcpy of the same 48,000,000 source bytes. runFilter feeds every
// filter the same source with a 4-byte-per-pixel stride and a destination sized for its output
// format. report gives each benchmark the same throughput counters. BM_FilterContentMix runs the
// reference filter once and counts how its output splits into dark, white, black and gray pixels.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr std::size_t kSourceBytes = std::size_t{4} * kWidth * kHeight;

// Photo-like BGRX content: smooth shading (sky, walls), a dark object, buildings with hard
// edges, and textured ground (grass, leaves) built from interpolated random values, plus a
// little sensor noise. Every band of the filter and the dark path occur, roughly as in a photo.
const std::vector<std::uint8_t>& picture() {
    static const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> px(kSourceBytes);
        // A fixed seed gives every run the same picture, so timings compare across runs.
        std::mt19937 rng(12345);
        // Value noise: random values on a coarse grid, interpolated between grid points.
        constexpr int kCell = 3;
        // Two spare grid cells keep at(gx + 1, gy + 1) in range: for x = 3999, gx = 1333 and gx +
        // 1 = 1334 < gw = 1335.
        const int gw = kWidth / kCell + 2, gh = kHeight / kCell + 2;
        std::vector<float> grid(std::size_t(gw) * gh);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (auto& g : grid) g = unit(rng);
        auto texture = [&](int x, int y) {
            const int gx = x / kCell, gy = y / kCell;
            // With kCell = 3, fx and fy step through 0, 1/3 and 2/3, so each pixel is a bilinear
            // blend of its four surrounding grid values.
            const float fx = float(x % kCell) / kCell, fy = float(y % kCell) / kCell;
            auto at = [&](int i, int j) { return grid[std::size_t(j) * gw + i]; };
            const float top = at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx;
            const float bottom = at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx;
            return top * (1 - fy) + bottom * fy;
        };
        std::uniform_int_distribution<int> noise(-2, 2);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const double fx = x / double(kWidth), fy = y / double(kHeight);
                double base = 200 - 40 * fy + 15 * std::sin(5 * fx);  // sky and light walls
                int tint = 12;
                if (fy > 0.62) {  // ground: textured, mid-dark
                    // texture lies in [-1, 1], so ground spans roughly -10 to 210 before the
                    // per-channel clamp.
                    base = 100 + 110 * texture(x, y);
                    tint = 25;
                }
                if (std::abs(fx - 0.7) < 0.08 && fy > 0.15) base = 150 + 30 * fy;  // tower
                if (std::abs(fx - 0.45) < 0.06 && fy > 0.3) base = 110;            // wall
                const double cx = fx - 0.25, cy = (fy - 0.5) * 0.75;
                // Scaling cy by 0.75 stretches the dark disc vertically; it reaches about 0.14 of
                // the width from its centre at fx = 0.25.
                if (cx * cx + cy * cy < 0.02) base = 30 + 20 * fx;  // dark object
                for (int k = 0; k < 3; ++k) {
                    // Bytes 0, 1 and 2 get -tint, 0 and +tint, so in BGRX order blue is darkest
                    // and red brightest.
                    const int v = int(base) + tint * (k - 1) + noise(rng);
                    px[(std::size_t(y) * kWidth + x) * 4 + k] =
                        static_cast<std::uint8_t>(std::clamp(v, 0, 255));
                }
                px[(std::size_t(y) * kWidth + x) * 4 + 3] = 0xFF;
            }
        }
        return px;
    }();
    return pixels;
}

const pv::FilterSettings kSettings{60, 180, 50};

void report(benchmark::State& state) {
    // Bytes count the 4-byte source even for the gray filters, so every figure compares directly
    // with BM_Memcpy.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSourceBytes));
    state.counters["Mpixel/s"] = benchmark::Counter(
        double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State& state) {
    const auto& src = picture();
    std::vector<std::uint8_t> dst(kSourceBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kSourceBytes);
        // Without both calls the compiler could drop the copy, since dst is never read.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// The filter is a template argument, so each variant is called directly; the source stride is
// always 4 * kWidth, the destination stride bytesPerPixel * kWidth.
template <auto filter, int bytesPerPixel>
void runFilter(benchmark::State& state) {
    const auto& src = picture();
    std::vector<std::uint8_t> dst(std::size_t{bytesPerPixel} * kWidth * kHeight);
    for (auto _ : state) {
        filter(src.data(), kWidth, kHeight, 4 * kWidth, dst.data(), bytesPerPixel * kWidth,
               kSettings);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    report(state);
}

void BM_FilterReference(benchmark::State& state) {
    runFilter<pv::coloringBookFilterReference, 4>(state);
}
BENCHMARK(BM_FilterReference)->Unit(benchmark::kMillisecond);

void BM_FilterGray(benchmark::State& state) { runFilter<pv::coloringBookFilterGray, 1>(state); }
BENCHMARK(BM_FilterGray)->Unit(benchmark::kMillisecond);

// The fallback for machines without AVX2 (and for other processors).
void BM_FilterGrayPortable(benchmark::State& state) {
    runFilter<pv::detail::coloringBookFilterGrayPortable, 1>(state);
}
BENCHMARK(BM_FilterGrayPortable)->Unit(benchmark::kMillisecond);

void BM_ApplyColoringBookFilter(benchmark::State& state) {
    runFilter<pv::ApplyColoringBookFilter, 4>(state);
}
BENCHMARK(BM_ApplyColoringBookFilter)->Unit(benchmark::kMillisecond);

// How much of the picture takes each path, so the content can be judged photo-like.
void BM_FilterContentMix(benchmark::State& state) {
    const auto& src = picture();
    std::vector<std::uint8_t> dst(kSourceBytes);
    for (auto _ : state) {
        // Iterations(1) makes this loop run exactly once; the counting below is not timed.
        pv::coloringBookFilterReference(src.data(), kWidth, kHeight, 4 * kWidth, dst.data(),
                                        4 * kWidth, kSettings);
    }
    double dark = 0, white = 0, black = 0;
    // Border pixels are skipped, so n counts only the 3998 x 2998 interior.
    for (int y = 1; y < kHeight - 1; ++y) {
        for (int x = 1; x < kWidth - 1; ++x) {
            const std::uint8_t* p = &src[(std::size_t(y) * kWidth + x) * 4];
            const std::uint8_t v = dst[(std::size_t(y) * kWidth + x) * 4];
            // A pixel whose integer channel mean is below the black setting counts as dark
            // whatever the filter wrote; otherwise only the first output byte decides white or
            // black.
            if ((p[0] + p[1] + p[2] + 1) / 3 < kSettings.black)
                ++dark;
            else if (v == 255)
                ++white;
            else if (v == 0)
                ++black;
        }
    }
    const double n = double(kWidth - 2) * (kHeight - 2);
    state.counters["dark%"] = 100 * dark / n;
    state.counters["white%"] = 100 * white / n;
    state.counters["black%"] = 100 * black / n;
    // Every interior pixel that is neither dark, white nor black counts as gray.
    state.counters["gray%"] = 100 * (n - dark - white - black) / n;
}
BENCHMARK(BM_FilterContentMix)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
