// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/thumbnail.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pv {
namespace {

// The mean of each k × k block (blocks cut off at the right and bottom edges are averaged over
// what they hold). channels: 4 for RGB32 (the fourth byte set opaque), 1 for gray.
QImage boxReduce(const QImage& src, int k) {
    const int w = src.width(), h = src.height();
    const int ow = (w + k - 1) / k, oh = (h + k - 1) / k;
    const bool gray = src.format() == QImage::Format_Grayscale8;
    const int channels = gray ? 1 : 4;
    QImage out(ow, oh, src.format());
    if (out.isNull()) return {};
    std::vector<std::uint32_t> sums(std::size_t(ow) * channels);
    for (int oy = 0; oy < oh; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int y0 = oy * k, y1 = std::min(h, y0 + k);
        for (int y = y0; y < y1; ++y) {
            const uchar* p = src.constScanLine(y);
            std::uint32_t* s = sums.data();
            for (int x0 = 0; x0 < w; x0 += k, s += channels) {
                const int x1 = std::min(w, x0 + k);
                if (gray) {
                    for (int x = x0; x < x1; ++x) s[0] += *p++;
                } else {
                    for (int x = x0; x < x1; ++x, p += 4) {
                        s[0] += p[0];
                        s[1] += p[1];
                        s[2] += p[2];
                    }
                }
            }
        }
        uchar* dst = out.scanLine(oy);
        for (int ox = 0; ox < ow; ++ox) {
            const int x0 = ox * k, x1 = std::min(w, x0 + k);
            const std::uint32_t n = std::uint32_t(x1 - x0) * std::uint32_t(y1 - y0);
            for (int c = 0; c < (gray ? 1 : 3); ++c)
                dst[std::size_t(ox) * channels + c] =
                    static_cast<uchar>((sums[std::size_t(ox) * channels + c] + n / 2) / n);
            if (!gray) dst[std::size_t(ox) * 4 + 3] = 0xff;
        }
    }
    return out;
}

}  // namespace

QImage thumbnail(const QImage& picture, QSize box) {
    if (picture.isNull() || box.isEmpty()) return {};
    const QSize fit = picture.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // The largest whole factor that still leaves at least the final size.
    const int k = std::max(1, std::min(picture.width() / std::max(1, fit.width()),
                                       picture.height() / std::max(1, fit.height())));
    const QImage reduced = k > 1 ? boxReduce(picture, k) : picture;
    if (reduced.isNull()) return {};
    return reduced.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace pv
