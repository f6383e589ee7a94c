// SPDX-License-Identifier: GPL-3.0-or-later
// One whole conversion (load, filter, save) of a 13-megapixel photo.

#include "engine/run/conversion.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times one convertFile of the dragonfly photo into a temporary folder with default options, each
// iteration overwriting the same output. MP/s assumes a 4224 x 3168 source. The first failed
// conversion skips the benchmark with its description.
void BM_ConvertFile(benchmark::State& state) {
    const QString input = QStringLiteral(PV_PHOTOS_DIR "/dragonfly.jpg");
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("dragonfly-grayscale.jpg"));
    for (auto _ : state) {
        const pv::ConversionResult r = pv::convertFile(input, output, {});
        if (!r.ok()) {
            state.SkipWithError(r.description.toStdString().c_str());
            break;
        }
    }
    state.counters["MP/s"] = benchmark::Counter(4224.0 * 3168.0 / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
