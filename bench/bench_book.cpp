// SPDX-License-Identifier: GPL-3.0-or-later
// A long book of large pages: time per page and the process's peak memory, which must not grow
// with the page count since pages are streamed. Pages are synthesised unless page files are
// given (a missing or unreadable one is an error, never a page skipped).
// Each page is timed in two parts: making its sheet (reduce to 300 dpi and compress; done by
// the workers in a run) and writing it into the book. CPU time is given beside wall time, as it
// holds when other work shares the machine.
// Usage: bench_book [out.pdf] [pages] [width] [height] [page.png ...]
//
// With Google Benchmark's options instead (bench_book --benchmark_repetitions=3, say), the eight
// shared photos' Outline pages (1600 pixels) are made into sheets and books three ways: as
// pictures, as the pages' own lines (vector paths, as a run binds them) and as the pictures
// traced into paths: time per sheet and bytes per page. A missing photo ends the run. With
// PV_BOOK_DIR set, the books are also left there to look at.

#include "engine/book/coloringbook.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/run/page.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace {

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Line-art-like content: mostly white, some strokes and a soft shade that differ per page, so
// compression does real work.
void drawPage(pv::GrayImage& g, int index) {
    for (int y = 0; y < g.height; ++y) {
        std::uint8_t* row = g.pixels.get() + static_cast<std::size_t>(y) * g.width;
        for (int x = 0; x < g.width; ++x) {
            const int stroke = (x * 7 + y * (3 + index % 5)) % 257;
            std::uint8_t v = stroke < 6 ? 0 : 255;
            if (((x / 97) + (y / 89) + index) % 11 == 0) v = static_cast<std::uint8_t>(180 + (x % 50));
            row[x] = v;
        }
    }
}

constexpr int kOutlineMaxSide = 1600;

const char* const kPhotos[] = {PV_SAMPLES_DIR "/bridge.jpg",   PV_SAMPLES_DIR "/citrus.jpg",
                               PV_SAMPLES_DIR "/honeybee.jpg", PV_SAMPLES_DIR "/hopper.jpg",
                               PV_SAMPLES_DIR "/snake.png",    PV_SAMPLES_DIR "/tiger.jpg",
                               PV_PHOTOS_DIR "/dragonfly.jpg", PV_PHOTOS_DIR "/interior.jpg"};
constexpr int kPhotoCount = int(sizeof kPhotos / sizeof kPhotos[0]);

// The photos' Outline pages with their lines, made once.
const std::vector<pv::Page>& outlinePages() {
    static const std::vector<pv::Page> pages = [] {
        std::vector<pv::Page> made;
        pv::PageOptions options;
        options.maxSide = kOutlineMaxSide;
        options.style = pv::PageStyle::Outlines;
        for (const char* path : kPhotos) {
            try {
                const pv::StoredPicture photo = pv::loadStoredPicture(QString::fromUtf8(path));
                made.push_back(pv::makePage(photo.image, photo.turn, {}, options));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "bench_book: cannot make the page of %s: %s\n", path, e.what());
                std::exit(1);
            }
        }
        return made;
    }();
    return pages;
}

// How a sheet holds its page: as a picture, as the page's own lines (as a run binds an Outline
// page), or traced from the picture (as an Outline page given only as a picture would be).
enum Sheet { Picture, Lines, Traced };
const char* const kSheetNames[] = {"picture", "vector", "traced"};

pv::BookSheet sheetOf(const pv::Page& page, int kind) {
    switch (kind) {
    case Lines: return pv::prepareTracedSheet(*page.lines, pv::Paper::A4);
    case Traced: return pv::prepareBookSheet(page.gray, pv::Paper::A4, pv::PageStyle::Outlines);
    default: return pv::prepareBookSheet(page.gray, pv::Paper::A4, pv::PageStyle::Filter);
    }
}

// One page's sheet, as the workers make it: args are the photo and how the sheet holds it.
void BM_OutlineSheet(benchmark::State& state) {
    const pv::Page& page = outlinePages()[std::size_t(state.range(0))];
    qint64 bytes = 0;
    for (auto _ : state) {
        const pv::BookSheet sheet = sheetOf(page, int(state.range(1)));
        bytes = sheet.flate.size();
        benchmark::DoNotOptimize(sheet.flate.constData());
    }
    state.SetLabel(QFileInfo(QString::fromUtf8(kPhotos[state.range(0)])).baseName().toStdString() + " " +
                   kSheetNames[state.range(1)]);
    state.counters["KB"] = double(bytes) / 1024;
}
BENCHMARK(BM_OutlineSheet)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kPhotoCount - 1, 1), {Picture, Lines, Traced}})
    ->Unit(benchmark::kMillisecond);

// The whole book of the eight pages: sheets made and written, the file put in place.
void BM_OutlineBook(benchmark::State& state) {
    const std::vector<pv::Page>& pages = outlinePages();
    const QByteArray kept = qgetenv("PV_BOOK_DIR");
    const QString folder = kept.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(kept);
    const char* const name = kSheetNames[state.range(0)];
    const QString out = folder + QStringLiteral("/bench-%1.pdf").arg(QLatin1String(name));
    for (auto _ : state) {
        pv::ColoringBook book(out, pv::Paper::A4);
        for (const pv::Page& page : pages)
            if (!book.addSheet(sheetOf(page, int(state.range(0))))) break;
        QString error;
        if (!book.close(&error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    const double bytes = double(QFileInfo(out).size());
    if (kept.isEmpty()) QFile::remove(out);
    state.SetLabel(name);
    state.counters["KB_per_page"] = bytes / 1024 / double(pages.size());
    state.counters["s_per_page"] = benchmark::Counter(
        double(pages.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OutlineBook)->Arg(Picture)->Arg(Lines)->Arg(Traced)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/bench_book.pdf");
    const int pages = argc > 2 ? std::atoi(argv[2]) : 100;
    const int width = argc > 3 ? std::atoi(argv[3]) : 4000;
    const int height = argc > 4 ? std::atoi(argv[4]) : 3000;
    if (pages <= 0 || (argc <= 5 && (width <= 0 || height <= 0))) {
        std::fprintf(stderr, "bench_book: pages, width and height must be positive\n");
        return 2;
    }

    std::vector<pv::GrayImage> given;
    for (int i = 5; i < argc; ++i) {
        const QImage image = QImage(QString::fromLocal8Bit(argv[i])).convertToFormat(QImage::Format_Grayscale8);
        if (image.isNull()) {
            std::fprintf(stderr, "bench_book: cannot read %s\n", argv[i]);
            return 2;
        }
        pv::GrayImage g = pv::GrayImage::allocate(image.width(), image.height());
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(g.pixels.get() + std::size_t(y) * g.width, image.constScanLine(y), std::size_t(g.width));
        given.push_back(std::move(g));
    }

    pv::GrayImage page = given.empty() ? pv::GrayImage::allocate(width, height) : pv::GrayImage{};
    const long startKb = peakKb();
    pv::ColoringBook book(out, pv::Paper::A4);
    using Clock = std::chrono::steady_clock;
    double prepareWall = 0, prepareCpu = 0, writeWall = 0, writeCpu = 0, worst = 0;
    for (int i = 0; i < pages; ++i) {
        if (given.empty()) drawPage(page, i);  // not timed: it stands for making the page
        const pv::GrayImage& current = given.empty() ? page : given[std::size_t(i) % given.size()];
        const auto t0 = Clock::now();
        const double c0 = cpuMs();
        const pv::BookSheet sheet = pv::prepareBookSheet(current, pv::Paper::A4);
        const auto t1 = Clock::now();
        const double c1 = cpuMs();
        if (!book.addSheet(sheet)) break;
        const auto t2 = Clock::now();
        const double c2 = cpuMs();
        prepareWall += std::chrono::duration<double, std::milli>(t1 - t0).count();
        writeWall += std::chrono::duration<double, std::milli>(t2 - t1).count();
        prepareCpu += c1 - c0;
        writeCpu += c2 - c1;
        worst = std::max(worst, std::chrono::duration<double, std::milli>(t2 - t0).count());
        if (i == 0 || i + 1 == pages / 2)
            std::printf("after page %d: peak %ld MB\n", i + 1, peakKb() / 1024);
    }
    QString error;
    const auto t0 = Clock::now();
    if (!book.close(&error)) {
        std::fprintf(stderr, "bench_book: %s\n", qPrintable(error));
        return 1;
    }
    const double closeMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("%d pages%s: per page, sheet %.1f ms (cpu %.1f) + writing %.1f ms (cpu %.1f); "
                "worst %.1f ms; close %.1f ms\n",
                pages, given.empty() ? qPrintable(QStringLiteral(" of %1x%2").arg(width).arg(height)) : "",
                prepareWall / pages, prepareCpu / pages, writeWall / pages, writeCpu / pages, worst,
                closeMs);
    std::printf("file %.1f MB; peak memory %ld MB (%ld MB before the book)\n",
                QFileInfo(out).size() / 1048576.0, peakKb() / 1024, startKb / 1024);
    return 0;
}
