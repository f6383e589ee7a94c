// A long book of large pages: time per page and the process's peak memory, which must not grow
// with the page count since pages are streamed. Pages are synthesised, so it needs no inputs.
// Usage: bench_book [out.pdf] [pages] [width] [height]

#include "engine/coloringbook.h"

#include <sys/resource.h>

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/bench_book.pdf");
    const int pages = argc > 2 ? std::atoi(argv[2]) : 100;
    const int width = argc > 3 ? std::atoi(argv[3]) : 4000;
    const int height = argc > 4 ? std::atoi(argv[4]) : 3000;
    if (pages <= 0 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "bench_book: pages, width and height must be positive\n");
        return 2;
    }

    pv::GrayImage page = pv::GrayImage::allocate(width, height);
    const long startKb = peakKb();
    pv::ColoringBook book(out, pv::Paper::A4);
    using Clock = std::chrono::steady_clock;
    double total = 0, worst = 0;
    for (int i = 0; i < pages; ++i) {
        drawPage(page, i);  // not timed: it stands for making the page
        const auto t0 = Clock::now();
        if (!book.addPage(page)) break;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        total += ms;
        worst = std::max(worst, ms);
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
    std::printf("%d pages of %dx%d: %.1f ms per page (worst %.1f), close %.1f ms\n", pages, width,
                height, total / pages, worst, closeMs);
    std::printf("file %.1f MB; peak memory %ld MB (%ld MB before the book)\n",
                QFileInfo(out).size() / 1048576.0, peakKb() / 1024, startKb / 1024);
    return 0;
}
