// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a 12-megapixel phone photo: the same 4000 x 3000 picture as a baseline JPEG (quality
// 90, 4:2:0, as cameras write them) and as a HEIC (heif-enc at its default quality) or AVIF; and
// one whole conversion of each. The files are made at start from dragonfly.jpg; a missing photo
// or encoder ends the run with a message instead of timing nothing.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "engine/run/conversion.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/base/workmemory.h"

namespace {

const QString kPhoto = QStringLiteral(PV_PHOTOS_DIR "/dragonfly.jpg");

// CPU time of every thread of the process: the decoders work on threads of their own.
double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

[[noreturn]] void missing(const QString& what) {
    std::fprintf(stderr, "bench_heif: %s\n", qPrintable(what));
    std::exit(1);
}

struct Files {
    QTemporaryDir dir;
    QString jpeg, heic, avif;
};

const Files& files() {
    static const Files* made = [] {
        auto* f = new Files;
        if (!f->dir.isValid()) missing(QStringLiteral("no temporary folder"));
        const QImage photo(kPhoto);
        if (photo.isNull()) missing(QStringLiteral("missing photo: ") + kPhoto);
        const QImage cut = photo.copy(112, 84, 4000, 3000);
        f->jpeg = f->dir.filePath(QStringLiteral("photo.jpg"));
        QImageWriter writer(f->jpeg, "jpeg");
        writer.setQuality(90);
        if (!writer.write(cut)) missing(QStringLiteral("cannot write ") + f->jpeg);
        for (const auto& [path, name] :
             {std::pair{&f->heic, "photo.heic"}, std::pair{&f->avif, "photo.avif"}}) {
            *path = f->dir.filePath(QLatin1String(name));
            QProcess enc;
            enc.start(QStringLiteral(PV_HEIF_ENC), {QStringLiteral("-o"), *path, f->jpeg});
            if (!enc.waitForFinished(600000) || enc.exitCode() != 0 || !QFileInfo::exists(*path))
                missing(QStringLiteral("heif-enc could not make ") + *path);
        }
        return f;
    }();
    return *made;
}

void load(benchmark::State& state, const QString& path) {
    pv::WorkMemory memory;  // as a worker loads: into memory kept from photo to photo
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(pv::loadStoredPicture(path, &memory).image.constBits());
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            std::exit(1);
        }
    }
    state.counters["all_threads_cpu_ms"] =
        (processCpuMs() - cpuBefore) / double(state.iterations());
    state.counters["bytes"] = double(QFileInfo(path).size());
    state.counters["MP/s"] =
        benchmark::Counter(12.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void convert(benchmark::State& state, const QString& path) {
    QTemporaryDir out;
    const QString page = out.filePath(QStringLiteral("page.jpg"));
    pv::WorkMemory memory;
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        const pv::ConversionResult r =
            pv::convertFile(path, page, {}, nullptr, nullptr, {}, &memory);
        if (!r.ok()) {
            state.SkipWithError(r.description.toStdString().c_str());
            std::exit(1);
        }
    }
    state.counters["all_threads_cpu_ms"] =
        (processCpuMs() - cpuBefore) / double(state.iterations());
}

void BM_LoadJpeg(benchmark::State& state) { load(state, files().jpeg); }
void BM_LoadHeic(benchmark::State& state) { load(state, files().heic); }
void BM_LoadAvif(benchmark::State& state) { load(state, files().avif); }
void BM_ConvertJpeg(benchmark::State& state) { convert(state, files().jpeg); }
void BM_ConvertHeic(benchmark::State& state) { convert(state, files().heic); }

BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadHeic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadAvif)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertHeic)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // where Qt finds its image plugins
    files();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
