// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a result JPEG and reading a large photo: the two ends of every conversion.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>

#include "engine/formats/jpeg/jpegwriter.h"
#include "engine/formats/pagemark/pagemark.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/base/types.h"

namespace {

const QString kDragonfly = QStringLiteral(PV_PHOTOS_DIR "/dragonfly.jpg");

// 4000×3000 (12 MP) of the dragonfly photo's gray, so the encoder sees real photo content.
const pv::GrayImage* photoGray() {
    static const pv::GrayImage gray = [] {
        if (!QFile::exists(kDragonfly)) return pv::GrayImage{};
        const QImage photo = pv::loadPicture(kDragonfly).convertToFormat(QImage::Format_Grayscale8);
        if (photo.width() < 4000 || photo.height() < 3000) return pv::GrayImage{};
        pv::GrayImage g = pv::GrayImage::allocate(4000, 3000);
        for (int y = 0; y < g.height; ++y)
            std::memcpy(g.pixels.get() + y * g.stride(), photo.constScanLine(y),
                        static_cast<std::size_t>(g.width));
        return g;
    }();
    return gray.isNull() ? nullptr : &gray;
}

void BM_SaveJPG(benchmark::State& state) {
    const pv::GrayImage* gray = photoGray();
    QTemporaryDir dir;
    if (!gray || !dir.isValid()) {
        state.SkipWithError("dragonfly.jpg or a temporary folder is missing");
        return;
    }
    const QString path = dir.filePath(QStringLiteral("out.jpg"));
    for (auto _ : state) pv::SaveJPG(*gray, path, 85);
    const auto pixels = static_cast<std::int64_t>(gray->width) * gray->height;
    state.SetItemsProcessed(state.iterations() * pixels);  // items = pixels
    state.counters["file_KB"] = static_cast<double>(QFile(path).size()) / 1024.0;
}
BENCHMARK(BM_SaveJPG)->Unit(benchmark::kMillisecond);

// Whether a 12 MP page is one of ours, as a walk or a replacing save asks of every page: its
// headers read, and the digest of all its bytes checked.
void BM_OwnPageCheck(benchmark::State& state) {
    const pv::GrayImage* gray = photoGray();
    QTemporaryDir dir;
    if (!gray || !dir.isValid()) {
        state.SkipWithError("dragonfly.jpg or a temporary folder is missing");
        return;
    }
    const QString path = dir.filePath(QStringLiteral("out-grayscale.jpg"));
    pv::SaveJPG(*gray, path, 85);
    for (auto _ : state)
        if (pv::ownFileKind(path) != pv::OwnFile::Page) state.SkipWithError("the page is not taken for ours");
    const qint64 bytes = QFile(path).size();
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_KB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_OwnPageCheck)->Unit(benchmark::kMillisecond);

void BM_LoadPicture(benchmark::State& state) {
    if (!QFile::exists(kDragonfly)) {
        state.SkipWithError("dragonfly.jpg is missing");
        return;
    }
    std::int64_t pixels = 0;
    for (auto _ : state) {
        const QImage img = pv::loadPicture(kDragonfly);
        pixels = static_cast<std::int64_t>(img.width()) * img.height();
        benchmark::DoNotOptimize(img.constBits());
    }
    state.SetItemsProcessed(state.iterations() * pixels);  // items = pixels
}
BENCHMARK(BM_LoadPicture)->Unit(benchmark::kMillisecond);

// The same photo as a camera writes it: baseline 4:2:0 (the shared photo is progressive).
void BM_LoadPictureBaseline(benchmark::State& state) {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("baseline.jpg"));
        if (!QFile::exists(kDragonfly) || !dir.isValid()) return QString();
        return pv::loadPicture(kDragonfly).save(p, "JPG", 90) ? p : QString();
    }();
    if (path.isEmpty()) {
        state.SkipWithError("dragonfly.jpg or a temporary folder is missing");
        return;
    }
    std::int64_t pixels = 0;
    for (auto _ : state) {
        const QImage img = pv::loadPicture(path);
        pixels = static_cast<std::int64_t>(img.width()) * img.height();
        benchmark::DoNotOptimize(img.constBits());
    }
    state.SetItemsProcessed(state.iterations() * pixels);  // items = pixels
}
BENCHMARK(BM_LoadPictureBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
