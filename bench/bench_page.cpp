// SPDX-License-Identifier: GPL-3.0-or-later
// What each page option adds to making a page of a 13-megapixel photo (dragonfly.jpg), and the
// kernels behind them on their own.

#include "engine/pixels/autovalues.h"
#include "engine/run/page.h"
#include "engine/pixels/pagesize.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/pixels/specks.h"
#include "engine/pixels/thumbnail.h"
#include "engine/base/workmemory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Loaded once; a missing photo ends the run with a message instead of timing nothing.
const pv::StoredPicture& dragonfly() {
    static const pv::StoredPicture photo = [] {
        const QString path = QStringLiteral(PV_PHOTOS_DIR "/dragonfly.jpg");
        try {
            return pv::loadStoredPicture(path);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_page: cannot load %s: %s\n", qPrintable(path), e.what());
            std::exit(1);
        }
    }();
    return photo;
}

// range(0): auto values, range(1): page size (0 = the photo's), range(2): speck removal.
void BM_MakePage(benchmark::State& state) {
    const pv::StoredPicture& photo = dragonfly();
    const pv::PageOptions options{state.range(0) != 0, int(state.range(1)), state.range(2) != 0};
    pv::WorkMemory memory;
    for (auto _ : state) {
        const pv::Page page = pv::makePage(photo.image, photo.turn, {}, options, &memory);
        benchmark::DoNotOptimize(page.gray.pixels.get());
    }
}
BENCHMARK(BM_MakePage)
    ->ArgNames({"auto", "side", "specks"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 0, 1})
    ->Args({0, 2400, 0})
    ->Args({0, 1600, 0})
    ->Args({0, 1200, 0})
    ->Args({1, 1600, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The small pictures of a run's photo and page the window shows (a 400 x 300 box), made in the
// worker after each page: range(0) 0 the photo as stored, 1 its gray page.
void BM_Thumbnail(benchmark::State& state) {
    const QImage& photo = dragonfly().image;
    const QImage picture = state.range(0) ? photo.convertToFormat(QImage::Format_Grayscale8) : photo;
    for (auto _ : state) {
        const QImage small = pv::thumbnail(picture, QSize(400, 300));
        benchmark::DoNotOptimize(small.constBits());
    }
}
BENCHMARK(BM_Thumbnail)->ArgName("gray")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EdgeHistogram(benchmark::State& state) {
    const QImage& img = dragonfly().image;
    for (auto _ : state) {
        const pv::EdgeHistogram h =
            pv::edgeHistogram(img.constBits(), img.width(), img.height(), img.bytesPerLine());
        benchmark::DoNotOptimize(h.data());
    }
    state.counters["MP/s"] = benchmark::Counter(double(img.width()) * img.height() / 1e6 *
                                                    double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EdgeHistogram)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reduce(benchmark::State& state) {
    const QImage& img = dragonfly().image;
    const pv::PixelSize page = pv::reducedSize({img.width(), img.height()}, int(state.range(0)));
    std::vector<std::uint8_t> out(4 * std::size_t(page.width) * std::size_t(page.height));
    for (auto _ : state) {
        pv::reduceByAreaAveraging(img.constBits(), img.width(), img.height(), img.bytesPerLine(),
                                  out.data(), page.width, page.height, 4 * page.width);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Reduce)->ArgName("side")->Arg(2400)->Arg(1600)->Arg(1200)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Clearing specks of the full-size page; each round starts from the filtered page again.
void BM_RemoveSpecks(benchmark::State& state) {
    const pv::StoredPicture& photo = dragonfly();
    const pv::Page page = pv::makePage(photo.image, photo.turn, {}, {});
    const std::size_t bytes = std::size_t(page.gray.width) * std::size_t(page.gray.height);
    std::vector<std::uint8_t> work(bytes);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), page.gray.pixels.get(), bytes);
        state.ResumeTiming();
        pv::removeSpecks(work.data(), page.gray.width, page.gray.height, page.gray.width,
                         pv::smallestKeptPiece(page.gray.width, page.gray.height));
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_RemoveSpecks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
