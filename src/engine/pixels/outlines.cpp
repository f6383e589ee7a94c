// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/outlines.h"

#include "engine/pixels/thinning.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <queue>
#include <unordered_map>
#include <vector>

namespace pv {

void keepOpenCvOnCallingThread() { cv::setNumThreads(1); }

namespace {

// The segmentation runs on about this many pixels: enough for the outlines of a printed page,
// and a fraction of a 12-megapixel photo's cost.
constexpr double kWorkPixels = 0.4e6;

// What each detail level keeps: a boundary stays where the regions differ by at least
// `colour` (delta E) and the photo's gradient along it averages at least `edge`; regions smaller
// than `area` (a share of the working picture) merge into a neighbour.
struct Level {
    float colour;
    float edge;
    double area;
    double strokeLength;  // a detail stroke's least length, a share of the short edge
};
constexpr Level kLevels[5] = {
    {30.0f, 9.0f, 1.0 / 250, 0.20},
    {24.0f, 7.5f, 1.0 / 400, 0.15},
    {18.0f, 6.0f, 1.0 / 650, 0.11},
    {14.0f, 5.0f, 1.0 / 1000, 0.08},
    {10.0f, 4.0f, 1.0 / 1500, 0.06},
};

// How much more than a level's colour difference a soft boundary may hide.
constexpr float kSoftColourLimit = 2.0f;

cv::Mat workingPhoto(const QImage& photo, double& scale) {
    const QImage rgb32 = photo.format() == QImage::Format_RGB32 || photo.format() == QImage::Format_ARGB32
                             ? photo
                             : photo.convertToFormat(QImage::Format_RGB32);
    const cv::Mat bgra(rgb32.height(), rgb32.width(), CV_8UC4,
                       const_cast<uchar*>(rgb32.constBits()), std::size_t(rgb32.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    const double pixels = double(bgr.cols) * double(bgr.rows);
    scale = std::min(1.0, std::sqrt(kWorkPixels / pixels));
    if (scale >= 1.0) return bgr;
    cv::Mat small;
    cv::resize(bgr, small, cv::Size(std::max(1, int(std::lround(bgr.cols * scale))),
                                    std::max(1, int(std::lround(bgr.rows * scale)))),
               0, 0, cv::INTER_AREA);
    return small;
}

struct UnionFind {
    std::vector<int> parent;
    explicit UnionFind(int n) : parent(std::size_t(n)) {
        for (int i = 0; i < n; ++i) parent[std::size_t(i)] = i;
    }
    int find(int a) {
        while (parent[std::size_t(a)] != a) a = parent[std::size_t(a)] = parent[std::size_t(parent[std::size_t(a)])];
        return a;
    }
};

struct Region {
    double count = 0;
    double lab[3] = {0, 0, 0};
    float mean(int c) const { return float(lab[c] / std::max(1.0, count)); }
};

struct Border {
    double length = 0;
    double gradient = 0;  // summed along the border
};

// Merges the watershed regions: first every pair whose boundary is not both a colour change and
// a photo edge (cheapest first), then every region too small to color into the neighbour it
// resembles most. Returns the final label of each watershed label.
std::vector<int> mergeRegions(const cv::Mat& markers, const cv::Mat& lab, const cv::Mat& gradient,
                              int labels, const Level& level, double minArea) {
    std::vector<Region> regions(static_cast<std::size_t>(labels));
    std::vector<std::unordered_map<int, Border>> borders(static_cast<std::size_t>(labels));
    const int w = markers.cols, h = markers.rows;
    for (int y = 0; y < h; ++y) {
        const int* m = markers.ptr<int>(y);
        const cv::Vec3f* c = lab.ptr<cv::Vec3f>(y);
        for (int x = 0; x < w; ++x)
            if (m[x] > 0) {
                Region& r = regions[std::size_t(m[x])];
                r.count += 1;
                for (int k = 0; k < 3; ++k) r.lab[k] += c[x][k];
            }
    }
    // A watershed line pixel borders the distinct regions among its 4-neighbours. The pairs are
    // gathered and sorted first: far fewer map updates than one per pixel.
    struct Touch {
        std::uint64_t pair;
        float gradient;
        bool operator<(const Touch& o) const { return pair < o.pair; }
    };
    std::vector<Touch> touches;
    for (int y = 1; y + 1 < h; ++y) {
        const int* m = markers.ptr<int>(y);
        const float* g = gradient.ptr<float>(y);
        for (int x = 1; x + 1 < w; ++x) {
            if (m[x] != -1) continue;
            int around[4] = {markers.at<int>(y - 1, x), m[x - 1], m[x + 1],
                             markers.at<int>(y + 1, x)};
            std::sort(around, around + 4);
            const int* end = std::unique(around, around + 4);
            for (const int* a = around; a != end; ++a)
                for (const int* b = a + 1; b != end; ++b)
                    if (*a > 0 && *b > 0)
                        touches.push_back(
                            {(std::uint64_t(std::uint32_t(*a)) << 32) | std::uint32_t(*b), g[x]});
        }
    }
    std::sort(touches.begin(), touches.end());
    for (std::size_t i = 0; i < touches.size();) {
        Border e;
        std::size_t j = i;
        for (; j < touches.size() && touches[j].pair == touches[i].pair; ++j) {
            e.length += 1;
            e.gradient += touches[j].gradient;
        }
        const int a = int(touches[i].pair >> 32), b = int(touches[i].pair & 0xffffffffu);
        borders[std::size_t(a)][b] = e;
        borders[std::size_t(b)][a] = e;
        i = j;
    }

    UnionFind sets(labels);
    std::vector<int> version(std::size_t(labels), 0);
    auto colourDistance = [&](int a, int b) {
        const Region& ra = regions[std::size_t(a)];
        const Region& rb = regions[std::size_t(b)];
        float d = 0;
        for (int k = 0; k < 3; ++k) d += (ra.mean(k) - rb.mean(k)) * (ra.mean(k) - rb.mean(k));
        return std::sqrt(d);
    };
    // Below 1 the boundary is not worth a line: the colours are close, or the photo shows no
    // edge there and the colours are not far apart (a soft change of colour still needs a line
    // once it is large, or a whole blurred background becomes one region).
    auto cost = [&](int a, int b) {
        const Border& e = borders[std::size_t(a)].at(b);
        const float edge = float(e.gradient / std::max(1.0, e.length));
        const float colour = colourDistance(a, b);
        return std::min(colour / level.colour,
                        std::max(edge / level.edge, colour / (kSoftColourLimit * level.colour)));
    };
    auto merge = [&](int a, int b) {  // b into a
        Region& ra = regions[std::size_t(a)];
        Region& rb = regions[std::size_t(b)];
        ra.count += rb.count;
        for (int k = 0; k < 3; ++k) ra.lab[k] += rb.lab[k];
        rb.count = 0;
        sets.parent[std::size_t(b)] = a;
        for (const auto& [n, e] : borders[std::size_t(b)]) {
            if (n == a) continue;
            Border& ab = borders[std::size_t(a)][n];
            ab.length += e.length;
            ab.gradient += e.gradient;
            borders[std::size_t(n)].erase(b);
            borders[std::size_t(n)][a] = ab;
        }
        borders[std::size_t(a)].erase(b);
        borders[std::size_t(b)].clear();
        ++version[std::size_t(a)];
        ++version[std::size_t(b)];
    };

    struct Candidate {
        float cost;
        int a, b, va, vb;
        // Ties broken by the labels, so the order never depends on the queue's internals.
        bool operator<(const Candidate& o) const {
            if (cost != o.cost) return cost > o.cost;
            if (a != o.a) return a > o.a;
            return b > o.b;
        }
    };
    std::priority_queue<Candidate> queue;
    auto offer = [&](int a, int b) {
        const float c = cost(a, b);
        if (c < 1.0f) queue.push({c, std::min(a, b), std::max(a, b), version[std::size_t(std::min(a, b))],
                                  version[std::size_t(std::max(a, b))]});
    };
    for (int a = 1; a < labels; ++a)
        for (const auto& [b, e] : borders[std::size_t(a)])
            if (a < b) offer(a, b);
    while (!queue.empty()) {
        const Candidate c = queue.top();
        queue.pop();
        if (c.va != version[std::size_t(c.a)] || c.vb != version[std::size_t(c.b)]) continue;
        const int into = regions[std::size_t(c.a)].count >= regions[std::size_t(c.b)].count ? c.a : c.b;
        const int from = into == c.a ? c.b : c.a;
        merge(into, from);
        std::vector<int> around;
        for (const auto& [n, e] : borders[std::size_t(into)]) around.push_back(n);
        std::sort(around.begin(), around.end());
        for (const int n : around) offer(into, n);
    }

    // Regions too small to color join the neighbour with the weakest boundary, smallest first.
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<std::pair<double, int>> small;
        for (int a = 1; a < labels; ++a)
            if (regions[std::size_t(a)].count > 0 && regions[std::size_t(a)].count < minArea)
                small.push_back({regions[std::size_t(a)].count, a});
        std::sort(small.begin(), small.end());
        for (const auto& [count, a] : small) {
            if (regions[std::size_t(a)].count == 0 || regions[std::size_t(a)].count >= minArea) continue;
            int best = -1;
            float bestCost = 0;
            for (const auto& [n, e] : borders[std::size_t(a)]) {
                const float c = cost(a, n);
                if (best < 0 || c < bestCost || (c == bestCost && n < best)) {
                    best = n;
                    bestCost = c;
                }
            }
            if (best < 0) continue;  // alone in the picture
            merge(best, a);
            changed = true;
        }
    }

    std::vector<int> final(static_cast<std::size_t>(labels));
    for (int a = 0; a < labels; ++a) final[std::size_t(a)] = sets.find(a);
    return final;
}

// Seeds for the watershed: the calmest pixel of each cell of a square grid.
cv::Mat gridSeeds(const cv::Mat& gradient, int cell, int& labels) {
    cv::Mat markers = cv::Mat::zeros(gradient.size(), CV_32S);
    labels = 1;
    for (int y0 = 0; y0 < gradient.rows; y0 += cell)
        for (int x0 = 0; x0 < gradient.cols; x0 += cell) {
            const cv::Rect r(x0, y0, std::min(cell, gradient.cols - x0), std::min(cell, gradient.rows - y0));
            cv::Point at;
            cv::minMaxLoc(gradient(r), nullptr, nullptr, &at, nullptr);
            markers.at<int>(y0 + at.y, x0 + at.x) = labels++;
        }
    return markers;
}

// Line ends: line pixels with exactly one 8-neighbour.
std::vector<cv::Point> lineEnds(const cv::Mat& lines) {
    std::vector<cv::Point> ends;
    for (int y = 1; y + 1 < lines.rows; ++y)
        for (int x = 1; x + 1 < lines.cols; ++x) {
            if (!lines.at<uchar>(y, x)) continue;
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) n += (dx || dy) && lines.at<uchar>(y + dy, x + dx);
            if (n == 1) ends.push_back({x, y});
        }
    return ends;
}

// Removes the open branches up to `length` pixels: from each end, walk the skeleton to the first
// junction; a short walk is a spur of the thinning or a stroke too short to keep.
void pruneShortBranches(cv::Mat& skeleton, int length) {
    auto on = [&](cv::Point p) {
        return p.x >= 0 && p.y >= 0 && p.x < skeleton.cols && p.y < skeleton.rows &&
               skeleton.at<uchar>(p);
    };
    for (const cv::Point& end : lineEnds(skeleton)) {
        std::vector<cv::Point> walk{end};
        cv::Point at = end;
        bool junction = false;
        while (int(walk.size()) <= length) {
            std::vector<cv::Point> next;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const cv::Point p(at.x + dx, at.y + dy);
                    if ((dx || dy) && on(p) && std::find(walk.begin(), walk.end(), p) == walk.end())
                        next.push_back(p);
                }
            // Two next pixels touching each other are a corner of the same line, not a fork:
            // take the straight step and count the other as passed.
            if (next.size() == 2 && std::abs(next[0].x - next[1].x) <= 1 &&
                std::abs(next[0].y - next[1].y) <= 1) {
                const bool firstStraight = next[0].x == at.x || next[0].y == at.y;
                walk.push_back(firstStraight ? next[1] : next[0]);
                next = {firstStraight ? next[0] : next[1]};
            }
            if (next.size() != 1) {
                junction = next.size() > 1;
                break;
            }
            at = next.front();
            walk.push_back(at);
        }
        if (int(walk.size()) > length) continue;
        if (junction) walk.pop_back();  // the fork's own pixel stays
        for (const cv::Point& p : walk) skeleton.at<uchar>(p) = 0;
    }
}

}  // namespace

GrayImage makeOutlinePage(const QImage& photo, const OutlineOptions& options) {
    if (photo.isNull()) return {};
    const Level& level =
        kLevels[std::clamp(options.detail, kMinOutlineDetail, kMaxOutlineDetail) - 1];
    const int pageW = photo.width(), pageH = photo.height();

    double scale = 1;
    const cv::Mat work = workingPhoto(photo, scale);
    const int w = work.cols, h = work.rows, shortEdge = std::min(w, h);

    // Edge-preserving smoothing: flat areas lose their grain and texture, edges stay sharp.
    cv::Mat smooth, tmp;
    cv::bilateralFilter(work, tmp, 7, 35, 3);
    cv::bilateralFilter(tmp, smooth, 7, 35, 3);

    cv::Mat lab;
    {
        cv::Mat f;
        smooth.convertTo(f, CV_32FC3, 1.0 / 255.0);
        cv::cvtColor(f, lab, cv::COLOR_BGR2Lab);
    }
    // The colour gradient, in delta E per pixel.
    cv::Mat gradient(h, w, CV_32F, cv::Scalar(0));
    {
        std::vector<cv::Mat> channels;
        cv::split(lab, channels);
        cv::Mat dx, dy;
        for (const cv::Mat& c : channels) {
            cv::Sobel(c, dx, CV_32F, 1, 0, 3, 1.0 / 8, 0, cv::BORDER_REPLICATE);
            cv::Sobel(c, dy, CV_32F, 0, 1, 3, 1.0 / 8, 0, cv::BORDER_REPLICATE);
            gradient += dx.mul(dx) + dy.mul(dy);
        }
        cv::sqrt(gradient, gradient);
    }

    int labels = 0;
    cv::Mat markers = gridSeeds(gradient, std::max(4, shortEdge / 50), labels);
    cv::watershed(smooth, markers);
    const double minArea = level.area * double(w) * double(h);
    const std::vector<int> final = mergeRegions(markers, lab, gradient, labels, level, minArea);

    // The outlines: watershed line pixels between two different final regions.
    cv::Mat lines(h, w, CV_8U, cv::Scalar(0));
    for (int y = 1; y + 1 < h; ++y) {
        const int* m = markers.ptr<int>(y);
        uchar* l = lines.ptr<uchar>(y);
        for (int x = 1; x + 1 < w; ++x) {
            if (m[x] != -1) continue;
            int first = 0;
            for (int dy = -1; dy <= 1 && !l[x]; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int n = markers.at<int>(y + dy, x + dx);
                    if (n <= 0) continue;
                    const int f = final[std::size_t(n)];
                    if (!first) first = f;
                    else if (f != first) {
                        l[x] = 1;
                        break;
                    }
                }
        }
    }

    // Detail strokes: long Canny edges away from the outlines.
    {
        cv::Mat gray, edges;
        cv::cvtColor(smooth, gray, cv::COLOR_BGR2GRAY);
        cv::Canny(gray, edges, 40, 100, 3, true);
        cv::Mat toOutline;  // a stroke beside an outline would draw it twice
        cv::distanceTransform(lines == 0, toOutline, cv::DIST_L2, 3);
        edges.setTo(0, toOutline <= 3.0f);
        cv::Mat strokeLabels, stats, centroids;
        const int strokes = cv::connectedComponentsWithStats(edges, strokeLabels, stats, centroids, 8, CV_32S);
        const int minLength = int(level.strokeLength * shortEdge);
        for (int y = 0; y < h; ++y) {
            const int* s = strokeLabels.ptr<int>(y);
            uchar* l = lines.ptr<uchar>(y);
            for (int x = 0; x < w; ++x)
                if (s[x] > 0 && s[x] < strokes && stats.at<int>(s[x], cv::CC_STAT_AREA) >= minLength)
                    l[x] = 1;
        }
    }

    thinToSkeleton(lines.ptr<uchar>(0), w, h, std::ptrdiff_t(lines.step));

    // Loose ends reach out to the nearest other line close by.
    {
        const int reach = std::max(3, shortEdge / 60);
        cv::Mat joined = lines.clone();
        for (const cv::Point& end : lineEnds(lines)) {
            // The end's own stroke, a few pixels back, does not count as another line.
            cv::Mat own(2 * reach + 1, 2 * reach + 1, CV_8U, cv::Scalar(0));
            std::vector<cv::Point> front{end};
            own.at<uchar>(reach, reach) = 1;
            for (int step = 0; step < reach && !front.empty(); ++step) {
                std::vector<cv::Point> next;
                for (const cv::Point& p : front)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const cv::Point q(p.x + dx, p.y + dy);
                            const cv::Point o(q.x - end.x + reach, q.y - end.y + reach);
                            if (o.x < 0 || o.y < 0 || o.x > 2 * reach || o.y > 2 * reach) continue;
                            if (q.x < 0 || q.y < 0 || q.x >= w || q.y >= h) continue;
                            if (lines.at<uchar>(q) && !own.at<uchar>(o)) {
                                own.at<uchar>(o) = 1;
                                next.push_back(q);
                            }
                        }
                front = std::move(next);
            }
            int best = -1;
            cv::Point target;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    const cv::Point q(end.x + dx, end.y + dy);
                    if (q.x < 0 || q.y < 0 || q.x >= w || q.y >= h) continue;
                    const int d2 = dx * dx + dy * dy;
                    if (d2 > reach * reach || own.at<uchar>(dy + reach, dx + reach)) continue;
                    // The page's edge counts as a line too.
                    const bool edge = q.x == 0 || q.y == 0 || q.x == w - 1 || q.y == h - 1;
                    if ((lines.at<uchar>(q) || edge) && (best < 0 || d2 < best)) {
                        best = d2;
                        target = q;
                    }
                }
            if (best >= 0) cv::line(joined, end, target, 1, 1, cv::LINE_8);
        }
        lines = joined;
        thinToSkeleton(lines.ptr<uchar>(0), w, h, std::ptrdiff_t(lines.step));
        pruneShortBranches(lines, int(level.strokeLength * shortEdge));
    }

    // Drawn at the page's size: the skeleton's steps as one-pixel lines, then every page pixel
    // inked by its distance to them, so each line has one width everywhere.
    const double sx = double(pageW) / w, sy = double(pageH) / h;
    cv::Mat pageLines(pageH, pageW, CV_8U, cv::Scalar(255));
    auto toPage = [&](int x, int y) {
        return cv::Point(std::clamp(int(std::lround((x + 0.5) * sx - 0.5)), 0, pageW - 1),
                         std::clamp(int(std::lround((y + 0.5) * sy - 0.5)), 0, pageH - 1));
    };
    for (int y = 0; y < h; ++y) {
        const uchar* l = lines.ptr<uchar>(y);
        for (int x = 0; x < w; ++x) {
            if (!l[x]) continue;
            const cv::Point p = toPage(x, y);
            pageLines.at<uchar>(p) = 0;
            const int steps[4][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}};
            for (const auto& s : steps) {
                const int nx = x + s[0], ny = y + s[1];
                if (nx >= 0 && nx < w && ny < h && lines.at<uchar>(ny, nx))
                    cv::line(pageLines, p, toPage(nx, ny), 0, 1, cv::LINE_8);
            }
        }
    }
    cv::Mat distance;
    cv::distanceTransform(pageLines, distance, cv::DIST_L2, cv::DIST_MASK_3);
    const int pageShort = std::min(pageW, pageH);
    const double width = options.lineWidth == LineWidth::Thin   ? pageShort / 450.0
                         : options.lineWidth == LineWidth::Bold ? pageShort / 160.0
                                                                : pageShort / 260.0;
    // At least three pixels, or a line is mostly its soft edge. Full ink up to half the width,
    // then a one-pixel soft edge; the conversion rounds and clamps.
    const double half = std::max(3.0, width) / 2;
    GrayImage page = GrayImage::allocate(pageW, pageH);
    if (page.isNull()) throw std::bad_alloc();
    cv::Mat pageMat(pageH, pageW, CV_8U, page.pixels.get(), std::size_t(page.stride()));
    distance.convertTo(pageMat, CV_8U, 255.0, 255.0 * (0.5 - half));
    return page;
}

}  // namespace pv
