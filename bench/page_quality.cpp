// SPDX-License-Identifier: GPL-3.0-or-later
// How colorable the pages of the shared photos are, with the sliders' defaults and with the page
// options: the share of white paper (>= 200) and of solid ink blobs (pixels at the centre of a
// square of side 2r + 1 that is all ink, r = max(2, long edge / 300), the black frame left out),
// of specks (ink that removeSpecks would whiten on a copy: 8-connected pieces smaller than
// smallestKeptPiece) and, among the ink (< 200) inside the frame, the share that is dark (< 96),
// our reading of "lines that print". A summary counts the photos that pass all four thresholds.
// A missing photo ends the run with an error.
//
// Then the outline figures (outline_figures.h) of today's best filtered page (automatic values,
// 1600 pixels, specks removed) and of Outline pages of the same size at each detail level: one
// row per photo, and the photos meeting all seven goals. With PV_PAGES_DIR set, every page is
// also written there as PNG, to look at beside its photo.
//
// `page_quality --outlines` prints only the outline figures; `--detail=N` only that detail level.

#include "engine/pixels/orientation.h"
#include "engine/pixels/outlines.h"
#include "engine/run/page.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/pixels/specks.h"
#include "outline_figures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

struct Quality {
    double white = 0, blobs = 0, specks = 0;  // shares of the page's pixels
    double darkInk = 0;                       // share of the ink inside the frame that is < 96
    int width = 0, height = 0;
    pv::FilterSettings used;
};

Quality measure(const pv::Page& page) {
    const int w = page.gray.width, h = page.gray.height;
    const std::uint8_t* px = page.gray.pixels.get();
    Quality q;
    q.width = w;
    q.height = h;
    q.used = page.used;
    std::int64_t white = 0, ink = 0, dark = 0;
    // Ink counts over rectangles of the inner area (the frame is paper here), by summed areas.
    std::vector<std::int32_t> sum(std::size_t(w + 1) * std::size_t(h + 1), 0);
    auto at = [&](int x, int y) -> std::int32_t& { return sum[std::size_t(y) * (w + 1) + x]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t v = px[std::size_t(y) * w + x];
            white += v >= 200;
            const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const int inner = !frame && v < pv::kInkBelow;
            ink += inner;
            dark += inner && v < 96;
            at(x + 1, y + 1) = inner + at(x, y + 1) + at(x + 1, y) - at(x, y);
        }
    const int r = std::max(2, std::max(w, h) / 300);
    const int full = (2 * r + 1) * (2 * r + 1);
    std::int64_t blobs = 0;
    for (int y = r + 1; y + r + 1 < h; ++y)
        for (int x = r + 1; x + r + 1 < w; ++x) {
            const int x0 = x - r, y0 = y - r, x1 = x + r + 1, y1 = y + r + 1;
            blobs += at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0) == full;
        }
    // The specks are what the engine's own removal would whiten, counted on a copy.
    std::vector<std::uint8_t> copy(std::size_t(w) * std::size_t(h));
    std::memcpy(copy.data(), px, copy.size());
    const std::int64_t specks =
        pv::removeSpecks(copy.data(), w, h, w, pv::smallestKeptPiece(w, h));
    const double n = double(w) * double(h);
    q.white = double(white) / n;
    q.blobs = double(blobs) / n;
    q.specks = double(specks) / n;
    q.darkInk = ink ? double(dark) / double(ink) : 0;
    return q;
}

// What a page ready to color needs (shares, not percentages).
constexpr double kMinWhite = 0.85, kMaxBlobs = 0.005, kMaxSpecks = 0.002, kMinDarkInk = 0.05;

bool colorable(const Quality& q) {
    return q.white >= kMinWhite && q.blobs <= kMaxBlobs && q.specks <= kMaxSpecks &&
           q.darkInk >= kMinDarkInk;
}

void savePage(const pv::GrayImage& page, const QString& photoPath, const char* setting) {
    const QString dir = qEnvironmentVariable("PV_PAGES_DIR");
    if (dir.isEmpty()) return;
    const QImage image(page.pixels.get(), page.width, page.height, int(page.stride()),
                       QImage::Format_Grayscale8);
    const QString name = QFileInfo(photoPath).completeBaseName() + QLatin1Char('-') +
                         QString::fromUtf8(setting) + QStringLiteral(".png");
    image.save(QDir(dir).filePath(name));
}

struct OutlineSetting {
    std::string name;
    int detail = 0;  // 0: today's filter
};

void printFigures(const pv::StoredPicture& photo, const QString& path,
                  const std::vector<OutlineSetting>& settings, std::vector<int>& meeting) {
    constexpr int kMaxSide = 1600;
    QImage upright = photo.image;
    pv::turnUpright(upright, photo.turn);
    for (std::size_t i = 0; i < settings.size(); ++i) {
        QElapsedTimer timer;
        timer.start();
        pv::GrayImage page;
        if (settings[i].detail == 0) {
            page = pv::makePage(photo.image, photo.turn, {}, {true, kMaxSide, true}).gray;
        } else {
            // As a run makes it.
            pv::PageOptions options;
            options.maxSide = kMaxSide;
            options.style = pv::PageStyle::Outlines;
            options.detail = settings[i].detail;
            page = pv::makePage(photo.image, photo.turn, {}, options).gray;
        }
        const qint64 ms = timer.elapsed();
        savePage(page, path, settings[i].name.c_str());
        const pv::bench::OutlineFigures f = pv::bench::measureOutlineFigures(page, upright);
        const int missed = pv::bench::goalsMissed(f);
        meeting[i] += missed == 0;
        std::printf("%-14s %-12s %6.3f %6.3f %6.2f %6.1f %5.0f %6d %7.3f %6.2f %6lld %s\n",
                    QFileInfo(path).fileName().toUtf8().constData(), settings[i].name.c_str(),
                    f.bleed, f.truth, f.keeps, f.ends, f.dark, f.fillable, f.crumbs, f.leak,
                    static_cast<long long>(ms), missed ? std::string(std::size_t(missed), '*').c_str() : "");
    }
}

// A missing or unreadable photo ends the run: a figure of nothing would mislead.
bool load(const QString& path, pv::StoredPicture& photo) {
    try {
        photo = pv::loadStoredPicture(path);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "page_quality: cannot load %s: %s\n", qPrintable(path), e.what());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool outlinesOnly = false;
    int onlyDetail = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--outlines") == 0) outlinesOnly = true;
        else if (std::strncmp(argv[i], "--detail=", 9) == 0) onlyDetail = std::atoi(argv[i] + 9);
        else {
            std::fprintf(stderr, "usage: page_quality [--outlines] [--detail=N]\n");
            return 2;
        }
    }
    const char* photos[] = {PV_SAMPLES_DIR "/bridge.jpg", PV_SAMPLES_DIR "/citrus.jpg",
                            PV_SAMPLES_DIR "/honeybee.jpg", PV_SAMPLES_DIR "/hopper.jpg",
                            PV_SAMPLES_DIR "/snake.png",    PV_SAMPLES_DIR "/tiger.jpg",
                            PV_PHOTOS_DIR "/dragonfly.jpg", PV_PHOTOS_DIR "/interior.jpg"};
    struct Setting {
        const char* name;
        pv::PageOptions options;
    } const settings[] = {{"defaults", {}},
                          {"auto", {true, 0, false}},
                          {"auto+1600+specks", {true, 1600, true}}};
    constexpr int kSettings = sizeof settings / sizeof settings[0];
    int passing[kSettings] = {};
    const int photoCount = int(sizeof photos / sizeof photos[0]);
    std::printf("%-14s %-17s %11s %6s %6s %8s %8s %9s %7s\n", "photo", "options", "page", "gray",
                "grad", "white %", "blobs %", "specks %", "dark %");
    for (int p = 0; p < (outlinesOnly ? 0 : photoCount); ++p) {
        const QString path = QString::fromUtf8(photos[p]);
        pv::StoredPicture photo;
        if (!load(path, photo)) return 1;
        for (int i = 0; i < kSettings; ++i) {
            const Setting& s = settings[i];
            const Quality q = measure(pv::makePage(photo.image, photo.turn, {}, s.options));
            passing[i] += colorable(q);
            const QString size = QStringLiteral("%1x%2").arg(q.width).arg(q.height);
            std::printf("%-14s %-17s %11s %6d %6d %8.1f %8.2f %9.3f %7.1f%s\n",
                        QFileInfo(path).fileName().toUtf8().constData(), s.name,
                        qPrintable(size), q.used.gray, q.used.gradient, 100 * q.white,
                        100 * q.blobs, 100 * q.specks, 100 * q.darkInk, colorable(q) ? "" : "  *");
        }
    }
    if (!outlinesOnly) {
    std::printf("\nReady to color: white >= %.0f %%, blobs <= %.1f %%, specks <= %.1f %%, and dark "
                "ink (< 96) >= %.0f %% of the ink (< 200), our reading of \"lines that print\";"
                " * marks a page that misses one.\n",
                100 * kMinWhite, 100 * kMaxBlobs, 100 * kMaxSpecks, 100 * kMinDarkInk);
    for (int i = 0; i < kSettings; ++i)
        std::printf("%-17s %d of %d photos ready to color\n", settings[i].name, passing[i],
                    photoCount);
    }

    // The outline figures: today's best filtered page, then the Outline pages.
    std::vector<OutlineSetting> outlineSettings{{"auto+1600+sp", 0}};
    for (int d = pv::kMinOutlineDetail; d <= pv::kMaxOutlineDetail; ++d)
        if (onlyDetail == 0 || d == onlyDetail) outlineSettings.push_back({"outline-" + std::to_string(d), d});
    std::vector<int> meeting(outlineSettings.size(), 0);
    std::printf("\n%-14s %-12s %6s %6s %6s %6s %5s %6s %7s %6s %6s\n", "photo", "page", "bleed",
                "true", "keeps", "ends", "dark", "fill", "crumbs", "leak", "ms");
    for (const char* name : photos) {
        const QString path = QString::fromUtf8(name);
        pv::StoredPicture photo;
        if (!load(path, photo)) return 1;
        printFigures(photo, path, outlineSettings, meeting);
    }
    std::printf("\nGoals: bleed <= %.2f, true >= %.2f, keeps >= %.2f, ends <= %.0f, dark <= %.0f, "
                "fillable >= %d, crumbs <= %.2f; each * is one goal missed.\n",
                pv::bench::kMaxBleed, pv::bench::kMinTruth, pv::bench::kMinKeeps,
                pv::bench::kMaxEnds, pv::bench::kMaxDark, pv::bench::kMinFillable,
                pv::bench::kMaxCrumbs);
    for (std::size_t i = 0; i < outlineSettings.size(); ++i)
        std::printf("%-17s %d of %d photos meet all seven goals\n", outlineSettings[i].name.c_str(),
                    meeting[i], photoCount);
    return 0;
}
