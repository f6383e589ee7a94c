// SPDX-License-Identifier: GPL-3.0-or-later
// An Outline page against today's best filtered page (automatic values, 1600 pixels, specks
// removed) from the same decoded 12-megapixel photo, on one core: both start from the photo as
// stored and end with the page upright at 1600 pixels. A missing photo fails the run.

#include "engine/pixels/orientation.h"
#include "engine/run/page.h"
#include "engine/pixels/pagesize.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/pixels/outlines.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

constexpr int kMaxSide = 1600;

const pv::StoredPicture& photo() {
    static const pv::StoredPicture loaded = [] {
        try {
            return pv::loadStoredPicture(QStringLiteral(PV_PHOTOS_DIR "/dragonfly.jpg"));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_outlines: cannot load the photo: %s\n", e.what());
            std::exit(1);
        }
    }();
    return loaded;
}

void BM_FilteredPage(benchmark::State& state) {
    const pv::StoredPicture& p = photo();
    for (auto _ : state) {
        pv::Page page = pv::makePage(p.image, p.turn, {}, {true, kMaxSide, true});
        benchmark::DoNotOptimize(page.gray.pixels.get());
    }
}
BENCHMARK(BM_FilteredPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OutlinePage(benchmark::State& state) {
    const pv::StoredPicture& p = photo();
    pv::PageOptions options;
    options.maxSide = kMaxSide;
    options.style = pv::PageStyle::Outlines;
    options.detail = int(state.range(0));
    for (auto _ : state) {
        // As a run makes it: reduced, turned upright, drawn, with its lines as paths.
        pv::Page page = pv::makePage(p.image, p.turn, {}, options);
        benchmark::DoNotOptimize(page.gray.pixels.get());
    }
}
BENCHMARK(BM_OutlinePage)->Arg(3)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
