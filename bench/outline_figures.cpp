// SPDX-License-Identifier: GPL-3.0-or-later
#include "outline_figures.h"

#include "engine/pixels/thinning.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pv::bench {

namespace {

// Gray values from this one up count as white paper; anything darker counts as ink, both for the
// regions and for the skeleton and ink median below.
constexpr std::uint8_t kWhiteFrom = 200;

// The photo as 8-bit BGR at the page's size, scaled bilinearly.
cv::Mat photoAtPageSize(const QImage& photo, int w, int h) {
    const QImage rgb32 = photo.convertToFormat(QImage::Format_RGB32);
    // Wraps the converted image's bytes without copying, so rgb32 must outlive bgra; cvtColor then
    // copies into bgr, which is why bgr can be returned on its own.
    const cv::Mat bgra(rgb32.height(), rgb32.width(), CV_8UC4, const_cast<uchar*>(rgb32.constBits()),
                       std::size_t(rgb32.bytesPerLine()));
    cv::Mat bgr, scaled;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    if (bgr.cols == w && bgr.rows == h) return bgr;
    cv::resize(bgr, scaled, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    return scaled;
}

// The value at `share` (0..1) of the sorted values.
float quantile(std::vector<float> values, double share) {
    if (values.empty()) return 0;
    // The index is share × (n − 1), rounded down: with 5 values and share 0.5, k is 2, the middle
    // one. The vector is taken by value because nth_element reorders it.
    const auto k = std::size_t(std::clamp(share, 0.0, 1.0) * double(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

}  // namespace

int goalsMissed(const OutlineFigures& f) {
    // Each comparison adds 0 or 1, so the result runs from 0 (all seven goals met) to 7.
    return (f.bleed > kMaxBleed) + (f.truth < kMinTruth) + (f.keeps < kMinKeeps) +
           (f.ends > kMaxEnds) + (f.dark > kMaxDark) + (f.fillable < kMinFillable) +
           (f.crumbs > kMaxCrumbs);
}

OutlineFigures measureOutlineFigures(const GrayImage& page, const QImage& photo) {
    OutlineFigures f;
    // A null page or photo gives the default figures, with nothing measured.
    if (page.isNull() || photo.isNull()) return f;
    // S, the shorter side, scales every size below, so the figures compare across page sizes.
    const int w = page.width, h = page.height, S = std::min(w, h);
    const cv::Mat gray(h, w, CV_8UC1, page.pixels.get(), std::size_t(page.stride()));
    const cv::Mat bgr = photoAtPageSize(photo, w, h);

    // The white regions, as a paint bucket fills them.
    cv::Mat white = gray >= kWhiteFrom;
    cv::Mat labels;
    // 4-connectivity, as a bucket fill that does not pass diagonally between ink pixels; label 0
    // is the ink, so white regions are labels 1 to count − 1.
    const int count = cv::connectedComponents(white, labels, 4, CV_32S);
    std::vector<std::int64_t> area(std::size_t(count), 0);
    for (int y = 0; y < h; ++y) {
        const int* l = labels.ptr<int>(y);
        const uchar* wh = white.ptr<uchar>(y);
        for (int x = 0; x < w; ++x)
            if (wh[x]) ++area[std::size_t(l[x])];
    }
    // On a 4000×3000 page S/40 is 75, so a region needs 5625 pixels to count as fillable.
    const std::int64_t fillableArea = std::int64_t(S / 40) * (S / 40);
    std::int64_t whiteArea = 0, crumbArea = 0, largest = 0;
    for (int r = 1; r < count; ++r) {
        const std::int64_t a = area[std::size_t(r)];
        whiteArea += a;
        largest = std::max(largest, a);
        f.fillable += a >= fillableArea;
        // Regions of 1 to 4 pixels add to whiteArea but neither to crumbs nor, below, to bleed.
        if (a >= 5 && a < fillableArea) crumbArea += a;
    }
    f.crumbs = whiteArea ? double(crumbArea) / double(whiteArea) : 0;
    f.leak = whiteArea ? double(largest) / double(whiteArea) : 0;

    // Bleed: the photo's colours under each region against the region's median colour.
    {
        cv::Mat fl, lab;
        bgr.convertTo(fl, CV_32FC3, 1.0 / 255.0);
        // Smoothing scales with the page: S = 3000 gives sigma 15.
        const double sigma = std::max(1.0, S / 200.0);
        cv::GaussianBlur(fl, fl, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT);
        cv::cvtColor(fl, lab, cv::COLOR_BGR2Lab);
        // Pixels grouped by region (a counting sort of their indices).
        std::vector<std::int64_t> start(std::size_t(count) + 1, 0);
        // Prefix sums of the areas: start[r] is where region r's pixel indices begin in order;
        // label 0 takes no room.
        for (int r = 1; r < count; ++r) start[std::size_t(r) + 1] = start[std::size_t(r)] + area[std::size_t(r)];
        std::vector<std::int64_t> fill(start.begin(), start.end() - 1);
        std::vector<int> order(static_cast<std::size_t>(start[std::size_t(count)]));
        for (int y = 0; y < h; ++y) {
            const int* l = labels.ptr<int>(y);
            const uchar* wh = white.ptr<uchar>(y);
            for (int x = 0; x < w; ++x)
                if (wh[x]) order[std::size_t(fill[std::size_t(l[x])]++)] = y * w + x;
        }
        const auto* px = reinterpret_cast<const cv::Vec3f*>(lab.ptr<float>(0));
        std::int64_t judged = 0, bled = 0;
        std::vector<float> channel;
        for (int r = 1; r < count; ++r) {
            const std::int64_t a = area[std::size_t(r)];
            if (a <= 4) continue;
            const int* first = order.data() + start[std::size_t(r)];
            float median[3];
            for (int c = 0; c < 3; ++c) {
                channel.resize(std::size_t(a));
                for (std::int64_t i = 0; i < a; ++i) channel[std::size_t(i)] = px[first[i]][c];
                // Each Lab channel gets its own median; channel is emptied after the move and
                // refilled for the next.
                median[c] = quantile(std::move(channel), 0.5);
                channel = {};
            }
            for (std::int64_t i = 0; i < a; ++i) {
                const cv::Vec3f& v = px[first[i]];
                const float dl = v[0] - median[0], da = v[1] - median[1], db = v[2] - median[2];
                // A pixel has bled when its Lab distance from the region's median colour exceeds
                // 20.
                bled += dl * dl + da * da + db * db > 20.0f * 20.0f;
            }
            judged += a;
        }
        f.bleed = judged ? double(bled) / double(judged) : 0;
    }

    // The photo's edges: gradient magnitude of the smoothed gray photo.
    const int border = std::max(2, S / 100);
    const double reach = std::max(2.0, S / 150.0);
    const cv::Rect inner(border, border, std::max(0, w - 2 * border), std::max(0, h - 2 * border));
    cv::Mat magnitude;
    {
        cv::Mat g, dx, dy;
        cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
        g.convertTo(g, CV_32F);
        const double sigma = std::max(1.0, S / 400.0);
        cv::GaussianBlur(g, g, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT);
        cv::Sobel(g, dx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REFLECT);
        cv::Sobel(g, dy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REFLECT);
        cv::magnitude(dx, dy, magnitude);
    }
    std::vector<float> innerMagnitudes;
    innerMagnitudes.reserve(std::size_t(inner.area()));
    for (int y = inner.y; y < inner.y + inner.height; ++y) {
        const float* m = magnitude.ptr<float>(y);
        innerMagnitudes.insert(innerMagnitudes.end(), m + inner.x, m + inner.x + inner.width);
    }
    // A copy goes in here because the magnitudes are needed again for the 97 % quantile.
    const float realEdge = quantile(innerMagnitudes, 0.85);
    const float strongEdge = quantile(std::move(innerMagnitudes), 0.97);

    // Distances to the nearest real edge and to the nearest ink.
    cv::Mat toEdge, toInk;
    // distanceTransform measures to the nearest zero pixel, so toEdge is the distance to a pixel
    // at or above realEdge, and toInk (from white) the distance to ink, 0 on ink itself.
    cv::distanceTransform(magnitude < realEdge, toEdge, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    cv::distanceTransform(white, toInk, cv::DIST_L2, cv::DIST_MASK_PRECISE);

    cv::Mat skeleton = gray < kWhiteFrom;
    // Thins the ink mask in place to one-pixel lines, so line length is counted once whatever the
    // stroke width.
    thinToSkeleton(skeleton.ptr<uchar>(0), w, h, std::ptrdiff_t(skeleton.step));
    std::int64_t skeletonPixels = 0, onEdge = 0, endPixels = 0, strong = 0, strongInked = 0;
    for (int y = inner.y; y < inner.y + inner.height; ++y) {
        const uchar* s = skeleton.ptr<uchar>(y);
        const float* e = toEdge.ptr<float>(y);
        const float* k = toInk.ptr<float>(y);
        const float* m = magnitude.ptr<float>(y);
        for (int x = inner.x; x < inner.x + inner.width; ++x) {
            // The strongEdge > 0 check keeps a flat photo, whose magnitudes are all 0, from
            // counting every pixel as a strong edge.
            if (m[x] >= strongEdge && strongEdge > 0) {
                ++strong;
                strongInked += k[x] <= reach;
            }
            if (!s[x]) continue;
            ++skeletonPixels;
            onEdge += e[x] <= reach;
            int neighbours = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) && skeleton.at<uchar>(y + dy, x + dx)) ++neighbours;
            // A skeleton pixel with exactly one neighbour ends a line; ends is given per thousand
            // skeleton pixels.
            endPixels += neighbours == 1;
        }
    }
    f.truth = skeletonPixels ? double(onEdge) / double(skeletonPixels) : 0;
    f.ends = skeletonPixels ? 1000.0 * double(endPixels) / double(skeletonPixels) : 0;
    f.keeps = strong ? double(strongInked) / double(strong) : 0;

    // The median value of the ink.
    std::int64_t histogram[256] = {};
    std::int64_t ink = 0;
    for (int y = 0; y < h; ++y) {
        const uchar* g = gray.ptr<uchar>(y);
        for (int x = 0; x < w; ++x)
            if (g[x] < kWhiteFrom) {
                ++histogram[g[x]];
                ++ink;
            }
    }
    if (ink) {
        std::int64_t seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += histogram[v];
            // The first value where the count reaches half the ink: 6 pixels at 30 and 4 at 100
            // give dark = 30, since 2 × 6 ≥ 10.
            if (2 * seen >= ink) {
                f.dark = v;
                break;
            }
        }
    }
    return f;
}

}  // namespace pv::bench
