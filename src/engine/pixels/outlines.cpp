// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/outlines.h"

#include "engine/pixels/centrelines.h"
#include "engine/pixels/filterpicture.h"
#include "engine/pixels/orientation.h"
#include "engine/pixels/pagegrid.h"
#include "engine/pixels/specks.h"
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

namespace {

// CIE Lab (D65) of an 8-bit BGR picture, as floats. OpenCV's conversion took 7 ms of a page's
// 60 on a quarter megapixel; with the sRGB curve and the cube root in tables this takes 2.5.
cv::Mat labOf(const cv::Mat& bgr) {
    constexpr int kRootSteps = 4096;
    struct Tables {
        float linear[256];
        float root[kRootSteps + 2];  // f(t) at t = i / kRootSteps, one past the end for interpolation
    };
    static const Tables tables = [] {
        Tables t{};
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            t.linear[v] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        for (int i = 0; i <= kRootSteps + 1; ++i) {
            const double x = double(i) / kRootSteps;
            t.root[i] = float(x > 0.008856 ? std::cbrt(x) : 7.787 * x + 16.0 / 116.0);
        }
        return t;
    }();
    auto f = [&](float x) {
        const float at = std::clamp(x, 0.0f, 1.0f) * kRootSteps;
        const int i = int(at);
        return tables.root[i] + (at - float(i)) * (tables.root[i + 1] - tables.root[i]);
    };
    cv::Mat lab(bgr.size(), CV_32FC3);
    for (int y = 0; y < bgr.rows; ++y) {
        const cv::Vec3b* in = bgr.ptr<cv::Vec3b>(y);
        cv::Vec3f* out = lab.ptr<cv::Vec3f>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            const float b = tables.linear[in[x][0]], g = tables.linear[in[x][1]], r = tables.linear[in[x][2]];
            const float fx = f((0.412453f * r + 0.357580f * g + 0.180423f * b) / 0.950456f);
            const float fy = f(0.212671f * r + 0.715160f * g + 0.072169f * b);
            const float fz = f((0.019334f * r + 0.119193f * g + 0.950227f * b) / 1.088754f);
            out[x] = cv::Vec3f(116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz));
        }
    }
    return lab;
}

// The segmentation runs on about this many pixels: enough for the outlines of a printed page,
// and a small share of a page's cost.
constexpr double kWorkPixels = 0.25e6;

// A photo edge: the top share of the gray photo's gradient, the same edge a viewer sees.
constexpr double kEdgeShare = 0.15;
constexpr double kStrongShare = 0.03;

// What each detail level keeps. Neighbouring regions merge, likest first, while their colours
// differ by less than `colour` (delta E), or, where their border lies mostly (less than `onEdge`
// of it near a photo edge) off the photo's edges, while the border would keep too little paper
// from being colored wrong for its length (see kOffFrom), and the merged region's colours spread
// at most `spread` (root mean square delta E from its mean) or no more than its parts' (a
// texture); regions smaller than `area` (a share of the working picture) merge into a neighbour.
struct Level {
    float colour;
    float onEdge;
    float spread;
    double area;
    double strokeLength;  // a detail stroke's least length, a share of the short edge
    double textureStroke;  // down to this length a stroke stays unless its region holds many
    double paperPerLine;   // a soft border's least paper kept per pixel of it (of the short edge)
};
constexpr Level kLevels[5] = {
    {24.0f, 0.80f, 20.0f, 1.0 / 250, 0.20, 0.20, 0.1},
    {18.0f, 0.75f, 16.0f, 1.0 / 400, 0.15, 0.15, 0.056},
    {12.0f, 0.70f, 12.0f, 1.0 / 650, 0.11, 0.05, 0.025},
    {9.0f, 0.65f, 10.0f, 1.0 / 1000, 0.08, 0.04, 0.014},
    {7.0f, 0.60f, 8.5f, 1.0 / 1500, 0.06, 0.03, 0.0085},
};

// A border off the photo's edges follows nothing a viewer sees, and wanders wherever the
// watershed's floods met, so it is drawn only where it keeps enough paper from being colored
// wrong: merging would leave the smaller side's colour that far (none of it below kOffFrom delta
// E from the other side's, all of it from kOffTo) from the colour its region is filled with. A
// long line around a small patch draws more than it saves; a short one across a wide field of
// another colour stays.
constexpr double kOffFrom = 10, kOffTo = 30;

// Where the colour changes by less than this (delta E per working pixel) across a border, the
// border drifts through a gradual change of colour rather than marking one.
constexpr float kDriftStep = 0.75f;

// Off the edges, a border merges while its sides differ by less than this many times a level's
// `colour` where it only drifts, and, where they are that close anyway, before any on an edge.
constexpr float kSoftColour = 2.5f;

// A merge that spreads the colours by at most this factor over its parts' own spread (its
// square) joins two pieces of one texture.
constexpr double kTextureSpread = 1.3;

// Soft borders are straightened by this many passes of a majority vote over a square this many
// working pixels from the centre.
constexpr int kSmoothRadius = 2, kSmoothPasses = 3;

// The photo at the working size, upright, as BGR. It is reduced straight from the photo as
// stored, by area averaging, to the page's size divided by a whole factor, and turned there: a
// quarter megapixel is cheap to turn, and reducing a 12-megapixel photo to the page first cost a
// third of the page's time.
cv::Mat workingPhoto(const QImage& photo, QImageIOHandler::Transformations turn, PixelSize storedPage,
                     double& scale) {
    QImage converted;
    const QImage& rgb32 = asFilterInput(photo, converted);
    // By a whole factor of the page, so the page's pixels map evenly onto working pixels.
    const double pixels = double(storedPage.width) * double(storedPage.height);
    const int factor = std::max(1, int(std::lround(std::sqrt(pixels / kWorkPixels))));
    scale = 1.0 / factor;
    const int w = std::max(1, storedPage.width / factor), h = std::max(1, storedPage.height / factor);
    QImage working;
    if (rgb32.width() == w && rgb32.height() == h) {
        working = rgb32;
    } else {
        working = QImage(w, h, QImage::Format_RGB32);
        if (working.isNull()) throw std::bad_alloc();
        reduceByAreaAveraging(rgb32.constBits(), rgb32.width(), rgb32.height(), rgb32.bytesPerLine(),
                              working.bits(), w, h, working.bytesPerLine());
    }
    turnUpright(working, turn);
    const cv::Mat bgra(working.height(), working.width(), CV_8UC4, const_cast<uchar*>(working.constBits()),
                       std::size_t(working.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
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

// A region's colour as sums, so merged regions add up.
struct Colour {
    double count = 0;
    double sum[3] = {0, 0, 0};
    double squares = 0;  // summed squared length of the Lab vector
    void add(const Colour& o) {
        count += o.count;
        for (int k = 0; k < 3; ++k) sum[k] += o.sum[k];
        squares += o.squares;
    }
    float mean(int k) const { return float(sum[k] / std::max(1.0, count)); }
    // Root mean square delta E from the mean.
    float spread() const {
        if (count <= 0) return 0;
        double m2 = 0;
        for (int k = 0; k < 3; ++k) m2 += (sum[k] / count) * (sum[k] / count);
        return float(std::sqrt(std::max(0.0, squares / count - m2)));
    }
};

float colourDistance(const Colour& a, const Colour& b) {
    float d = 0;
    for (int k = 0; k < 3; ++k) d += (a.mean(k) - b.mean(k)) * (a.mean(k) - b.mean(k));
    return std::sqrt(d);
}

struct Border {
    double length = 0;
    double step = 0;    // the change of colour across it, summed along it
    double onEdge = 0;  // border pixels near a photo edge
    void add(const Border& o) {
        length += o.length;
        step += o.step;
        onEdge += o.onEdge;
    }
};

// The watershed regions and the borders between them; regions merge in place.
struct Graph {
    std::vector<Colour> colours;
    std::vector<std::unordered_map<int, Border>> borders;
    UnionFind sets;
    explicit Graph(int labels)
        : colours(std::size_t(labels)), borders(std::size_t(labels)), sets(labels) {}

    void merge(int a, int b) {  // b into a
        colours[std::size_t(a)].add(colours[std::size_t(b)]);
        colours[std::size_t(b)] = {};
        sets.parent[std::size_t(b)] = a;
        for (const auto& [n, e] : borders[std::size_t(b)]) {
            if (n == a) continue;
            Border& ab = borders[std::size_t(a)][n];
            ab.add(e);
            borders[std::size_t(n)].erase(b);
            borders[std::size_t(n)][a] = ab;
        }
        borders[std::size_t(a)].erase(b);
        borders[std::size_t(b)].clear();
    }
};

Graph buildGraph(const cv::Mat& markers, int labels, const cv::Mat& lab, const cv::Mat& colourStep,
                 const cv::Mat& nearEdge) {
    Graph graph(labels);
    const int w = markers.cols, h = markers.rows;
    for (int y = 0; y < h; ++y) {
        const int* m = markers.ptr<int>(y);
        const cv::Vec3f* c = lab.ptr<cv::Vec3f>(y);
        for (int x = 0; x < w; ++x)
            if (m[x] > 0) {
                Colour& r = graph.colours[std::size_t(m[x])];
                r.count += 1;
                for (int k = 0; k < 3; ++k) r.sum[k] += c[x][k];
                r.squares += double(c[x][0]) * c[x][0] + double(c[x][1]) * c[x][1] +
                             double(c[x][2]) * c[x][2];
            }
    }
    // A watershed line pixel borders the distinct regions among its 4-neighbours. The pairs are
    // gathered and sorted first: far fewer map updates than one per pixel.
    struct Touch {
        std::uint64_t pair;
        float step;
        bool onEdge;
        bool operator<(const Touch& o) const { return pair < o.pair; }
    };
    std::vector<Touch> touches;
    for (int y = 1; y + 1 < h; ++y) {
        const int* m = markers.ptr<int>(y);
        const float* g = colourStep.ptr<float>(y);
        const uchar* e = nearEdge.ptr<uchar>(y);
        for (int x = 1; x + 1 < w; ++x) {
            if (m[x] != -1) continue;
            int around[4] = {markers.at<int>(y - 1, x), m[x - 1], m[x + 1],
                             markers.at<int>(y + 1, x)};
            std::sort(around, around + 4);
            const int* end = std::unique(around, around + 4);
            for (const int* a = around; a != end; ++a)
                for (const int* b = a + 1; b != end; ++b)
                    if (*a > 0 && *b > 0)
                        touches.push_back({(std::uint64_t(std::uint32_t(*a)) << 32) | std::uint32_t(*b),
                                           g[x], e[x] != 0});
        }
    }
    std::sort(touches.begin(), touches.end());
    for (std::size_t i = 0; i < touches.size();) {
        Border e;
        std::size_t j = i;
        for (; j < touches.size() && touches[j].pair == touches[i].pair; ++j) {
            e.length += 1;
            e.step += touches[j].step;
            e.onEdge += touches[j].onEdge;
        }
        const int a = int(touches[i].pair >> 32), b = int(touches[i].pair & 0xffffffffu);
        graph.borders[std::size_t(a)][b] = e;
        graph.borders[std::size_t(b)][a] = e;
        i = j;
    }
    return graph;
}

// The regions: the watershed regions merge, likest first, while their border is not both on a
// photo edge and a change of colour, and the merged region's colours stay close enough to fill
// with one; regions too small to color merge into a neighbour. Returns the final label of each
// watershed label.
std::vector<int> segment(const cv::Mat& markers, int labels, const cv::Mat& lab,
                         const cv::Mat& colourStep, const cv::Mat& nearEdge, const Level& level,
                         double minArea) {
    Graph graph = buildGraph(markers, labels, lab, colourStep, nearEdge);
    const double shortEdge = std::min(markers.cols, markers.rows);
    std::vector<int> version(std::size_t(labels), 0);
    // Each region's mean and squared spread, kept current: after a merge every neighbour of the
    // merged region is offered again at its new cost.
    struct Summary {
        float mean[3];
        double count, variance;
    };
    std::vector<Summary> summary(static_cast<std::size_t>(labels));
    auto summarise = [&](int a) {
        const Colour& c = graph.colours[std::size_t(a)];
        Summary& m = summary[std::size_t(a)];
        for (int k = 0; k < 3; ++k) m.mean[k] = c.mean(k);
        m.count = c.count;
        const double spread = c.spread();
        m.variance = spread * spread;
    };
    for (int a = 0; a < labels; ++a) summarise(a);
    auto cost = [&](int a, int b, const Border& e) {
        const Summary& ma = summary[std::size_t(a)];
        const Summary& mb = summary[std::size_t(b)];
        float d2 = 0;
        for (int k = 0; k < 3; ++k) d2 += (ma.mean[k] - mb.mean[k]) * (ma.mean[k] - mb.mean[k]);
        const float distance = std::sqrt(d2);
        const bool onEdge = e.onEdge >= level.onEdge * e.length;
        float c = distance / (onEdge ? level.colour : kSoftColour * level.colour);
        // A border whose sides differ only by a slow drift of colour (soft light, a blurred
        // background) is a wall across one surface, however far apart their means.
        const bool drift = e.step < kDriftStep * e.length;
        if (!onEdge && !drift && distance >= level.colour) {
            const double off = std::clamp((distance - kOffFrom) / (kOffTo - kOffFrom), 0.0, 1.0);
            const double kept = std::min(ma.count, mb.count) * off;
            c = float(kept / (level.paperPerLine * shortEdge * std::max(1.0, e.length)));
        }
        if (c >= 1) return c;
        // The merged region's squared spread: its parts' own, and their means' distance.
        const double n = std::max(1.0, ma.count + mb.count);
        const double within = (ma.count * ma.variance + mb.count * mb.variance) / n;
        const double all = within + ma.count * mb.count / (n * n) * d2;
        if (all > double(level.spread) * level.spread && all > kTextureSpread * within) return 1.0f + c;
        return c;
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
    auto offer = [&](int a, int b, const Border& e) {
        const int lo = std::min(a, b), hi = std::max(a, b);
        const float c = cost(lo, hi, e);
        if (c < 1.0f) queue.push({c, lo, hi, version[std::size_t(lo)], version[std::size_t(hi)]});
    };
    for (int a = 1; a < labels; ++a)
        for (const auto& [b, e] : graph.borders[std::size_t(a)])
            if (a < b) offer(a, b, e);
    while (!queue.empty()) {
        const Candidate c = queue.top();
        queue.pop();
        if (c.va != version[std::size_t(c.a)] || c.vb != version[std::size_t(c.b)]) continue;
        const bool intoA = graph.colours[std::size_t(c.a)].count >= graph.colours[std::size_t(c.b)].count;
        const int into = intoA ? c.a : c.b, from = intoA ? c.b : c.a;
        graph.merge(into, from);
        ++version[std::size_t(into)];
        ++version[std::size_t(from)];
        summarise(into);
        // The queue's order is total, so the order of offering does not matter.
        for (const auto& [n, e] : graph.borders[std::size_t(into)]) offer(into, n, e);
    }
    std::vector<int> final(static_cast<std::size_t>(labels), 0);

    // Regions too small to color join the neighbour they resemble most, smallest first.
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<std::pair<double, int>> small;
        for (int a = 1; a < labels; ++a)
            if (graph.colours[std::size_t(a)].count > 0 && graph.colours[std::size_t(a)].count < minArea)
                small.push_back({graph.colours[std::size_t(a)].count, a});
        std::sort(small.begin(), small.end());
        for (const auto& [count, a] : small) {
            const Colour& ca = graph.colours[std::size_t(a)];
            if (ca.count == 0 || ca.count >= minArea) continue;
            int best = -1;
            float bestCost = 0;
            for (const auto& [n, e] : graph.borders[std::size_t(a)]) {
                const float c = colourDistance(ca, graph.colours[std::size_t(n)]);
                if (best < 0 || c < bestCost || (c == bestCost && n < best)) {
                    best = n;
                    bestCost = c;
                }
            }
            if (best < 0) continue;  // alone in the picture
            graph.merge(best, a);
            changed = true;
        }
    }
    for (int a = 0; a < labels; ++a) final[std::size_t(a)] = graph.sets.find(a);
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

// The final regions as a picture of labels. A watershed line pixel (and the picture's frame,
// which the watershed marks as a line) joins the region of a neighbour: a 4-neighbour first, so
// a line between two regions goes to one of them, not to a region touching it at a corner.
cv::Mat regionMap(const cv::Mat& markers, const std::vector<int>& final) {
    const int w = markers.cols, h = markers.rows;
    cv::Mat region(h, w, CV_32S, cv::Scalar(0));
    for (int y = 0; y < h; ++y) {
        const int* m = markers.ptr<int>(y);
        int* r = region.ptr<int>(y);
        for (int x = 0; x < w; ++x)
            if (m[x] > 0) r[x] = final[std::size_t(m[x])];
    }
    static const int kNear[8][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // Each pass reads the last one's labels only, so a label never runs along a line in one pass.
    // A picture with no labelled pixel at all (two pixels across, or every seed on the frame)
    // stays unlabelled: the passes stop once one labels nothing more.
    for (bool open = true, grew = true; open && grew;) {
        open = grew = false;
        const cv::Mat before = region.clone();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (before.at<int>(y, x)) continue;
                for (const auto& d : kNear) {
                    const int nx = x + d[0], ny = y + d[1];
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    if (const int n = before.at<int>(ny, nx)) {
                        region.at<int>(y, x) = n;
                        grew = true;
                        break;
                    }
                }
                open = open || !region.at<int>(y, x);
            }
    }
    return region;
}

// A border off the photo's edges follows only where the watershed's floods met, and wanders:
// each of its pixels away from the edges takes the label most of its neighbourhood has, a few
// times over, which straightens the wanders and leaves the borders on edges where they are.
// Only labels change, so every border still closes.
void smoothSoftBorders(cv::Mat& region, const cv::Mat& nearEdge, int radius, int passes) {
    const int w = region.cols, h = region.rows;
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radius + 1, 2 * radius + 1));
    std::vector<int> ids, counts;
    for (int pass = 0; pass < passes; ++pass) {
        // Only pixels within reach of a border can change.
        cv::Mat border(h, w, CV_8U, cv::Scalar(0));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int g = region.at<int>(y, x);
                if ((x + 1 < w && region.at<int>(y, x + 1) != g) || (y + 1 < h && region.at<int>(y + 1, x) != g))
                    border.at<uchar>(y, x) = 1;
            }
        cv::dilate(border, border, square);
        cv::Mat next = region.clone();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!border.at<uchar>(y, x) || nearEdge.at<uchar>(y, x)) continue;
                ids.clear();
                counts.clear();
                for (int yy = std::max(0, y - radius); yy <= std::min(h - 1, y + radius); ++yy)
                    for (int xx = std::max(0, x - radius); xx <= std::min(w - 1, x + radius); ++xx) {
                        const int g = region.at<int>(yy, xx);
                        const auto at = std::find(ids.begin(), ids.end(), g);
                        if (at == ids.end()) {
                            ids.push_back(g);
                            counts.push_back(1);
                        } else {
                            ++counts[std::size_t(at - ids.begin())];
                        }
                    }
                // Another label wins only with more votes than the pixel's own.
                const int own = region.at<int>(y, x);
                int best = own, bestCount = counts[std::size_t(std::find(ids.begin(), ids.end(), own) - ids.begin())];
                for (std::size_t k = 0; k < ids.size(); ++k)
                    if (counts[k] > bestCount || (counts[k] == bestCount && best != own && ids[k] < best)) {
                        best = ids[k];
                        bestCount = counts[k];
                    }
                next.at<int>(y, x) = best;
            }
        region = next;
    }
}

// Paper is the paper side of a line's soft edge, past its middle.
constexpr uchar kPaperFrom = 128;

// Inks every bit of paper narrower than two pixels. Two lines drawn one working pixel apart leave
// a thread of paper one page pixel wide between them, only as light as a soft edge: it joins two
// regions on the page, yet any printing or scaling that averages pixels fills it in, so whether a
// crayon's region runs on through it would depend on how the page is printed. Such a thread is
// no room to color either, so the lines it lies between become one. Paper stays wherever a
// square of two by two paper pixels covers it.
// With `inked`, the threads it inks are added to it as filled shapes, a rectangle for each run
// of their pixels along a row.
void closePinches(cv::Mat& page, TracedInk::Paths* inked) {
    const int w = page.cols, h = page.rows;
    if (w < 2 || h < 2) return;  // a page one pixel across has no room to color anyway
    // Whole-picture steps: a scan of every page pixel by hand took a tenth of the page's time.
    // square(x, y): the two by two pixels from (x, y) are all paper; none reaches past the page.
    const cv::Mat paper = page >= kPaperFrom;
    const cv::Mat twoByTwo = cv::Mat::ones(2, 2, CV_8U);
    cv::Mat square, covered;
    cv::erode(paper, square, twoByTwo, cv::Point(0, 0), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::dilate(square, covered, twoByTwo, cv::Point(1, 1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat inks = paper & ~covered;
    std::vector<cv::Point> pinched;
    cv::findNonZero(inks, pinched);
    if (pinched.empty()) return;
    page.setTo(0, inks);
    if (!inked) return;
    // A thread runs on through paper on both its sides: a dent in a line's edge does not, and
    // the lines as paths have no dents to fill.
    auto isPaper = [&](int px, int py) {
        return px >= 0 && py >= 0 && px < w && py < h && paper.at<uchar>(py, px);
    };
    auto thread = [&](const cv::Point& p) {
        return (isPaper(p.x - 1, p.y) && isPaper(p.x + 1, p.y)) ||
               (isPaper(p.x, p.y - 1) && isPaper(p.x, p.y + 1));
    };
    // findNonZero lists them row by row, left to right: each run along a row becomes a rectangle.
    for (std::size_t i = 0; i < pinched.size();) {
        if (!thread(pinched[i])) {
            ++i;
            continue;
        }
        const int y = pinched[i].y, run = pinched[i].x;
        int x = run + 1;
        std::size_t j = i + 1;
        for (; j < pinched.size() && pinched[j].y == y && pinched[j].x == x && thread(pinched[j]); ++j) ++x;
        constexpr std::int64_t u = kTraceUnitsPerPixel;
        const std::int64_t corners[4][2] = {{run, y}, {x, y}, {x, y + 1}, {run, y + 1}};
        for (int k = 0; k < 4; ++k) {
            inked->ops.push_back(k == 0 ? TracedInk::Move : TracedInk::Line);
            inked->coords.push_back(corners[k][0] * u);
            inked->coords.push_back(corners[k][1] * u);
        }
        inked->ops.push_back(TracedInk::Close);
        i = j;
    }
}

}  // namespace


GrayImage makeOutlinePage(const QImage& photo, QImageIOHandler::Transformations turn,
                          PixelSize storedPage, const OutlineOptions& options, TracedInk* centre) {
    if (photo.isNull() || storedPage.width < 1 || storedPage.height < 1) return {};
    const Level& level =
        kLevels[std::clamp(options.detail, kMinOutlineDetail, kMaxOutlineDetail) - 1];
    const QSize upright = uprightSize({storedPage.width, storedPage.height}, turn);
    const int pageW = upright.width(), pageH = upright.height();
    const int pageShort = std::min(pageW, pageH);

    double scale = 1;
    const cv::Mat work = workingPhoto(photo, turn, storedPage, scale);
    const int w = work.cols, h = work.rows, shortEdge = std::min(w, h);

    // The photo's edges as a viewer sees them: the gradient of the gray photo, lightly blurred
    // at the page's scale; an edge is its top share, and a line near one follows the photo.
    cv::Mat gradient;
    {
        cv::Mat gray, dx, dy;
        cv::cvtColor(work, gray, cv::COLOR_BGR2GRAY);
        gray.convertTo(gray, CV_32F);
        const double sigma = std::max(0.5, std::max(1.0, pageShort / 400.0) * scale);
        cv::GaussianBlur(gray, gray, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT);
        cv::Sobel(gray, dx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REFLECT);
        cv::Sobel(gray, dy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REFLECT);
        cv::magnitude(dx, dy, gradient);
    }
    cv::Mat nearEdge;
    float edgeLevel = 0;
    cv::Mat strongEdge;
    {
        const int border = std::min(shortEdge / 4, int(std::max(2.0, pageShort / 100.0) * scale));
        const cv::Mat inner = gradient(cv::Rect(border, border, w - 2 * border, h - 2 * border));
        std::vector<float> values;
        values.reserve(inner.total());
        for (int y = 0; y < inner.rows; ++y)
            values.insert(values.end(), inner.ptr<float>(y), inner.ptr<float>(y) + inner.cols);
        const auto k = std::size_t(double(values.size() - 1) * (1.0 - kEdgeShare));
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
        edgeLevel = values[k];
        const float edge = edgeLevel;
        // The strongest edges, the top share a page must not miss.
        const auto top = std::size_t(double(values.size() - 1) * (1.0 - kStrongShare));
        std::nth_element(values.begin() + std::ptrdiff_t(k), values.begin() + std::ptrdiff_t(top), values.end());
        strongEdge = gradient >= values[top];
        cv::Mat toEdge;
        cv::distanceTransform(gradient < edge, toEdge, cv::DIST_L2, 3);
        nearEdge = toEdge <= float(std::max(1.0, std::max(2.0, pageShort / 150.0) * scale));
    }
    // The colours a region is filled over: blurred as a viewer sees them from a little away.
    cv::Mat lab;
    {
        cv::Mat blurred;
        const double sigma = std::max(0.5, std::max(1.0, pageShort / 200.0) * scale);
        cv::GaussianBlur(work, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT);
        lab = labOf(blurred);
    }
    cv::Mat smooth;
    cv::bilateralFilter(work, smooth, 5, 30, 3);
    int labels = 0;
    cv::Mat markers = gridSeeds(gradient, std::max(4, shortEdge / 50), labels);
    cv::watershed(smooth, markers);
    const double minArea = level.area * double(w) * double(h);
    // How fast the colour changes: a border between two colours crosses a step, one through soft
    // light only a slope.
    cv::Mat colourStep = cv::Mat::zeros(h, w, CV_32F);
    {
        std::vector<cv::Mat> channels;
        cv::split(lab, channels);
        cv::Mat dx, dy;
        for (const cv::Mat& c : channels) {
            cv::Sobel(c, dx, CV_32F, 1, 0, 3, 1.0 / 8, 0, cv::BORDER_REFLECT);
            cv::Sobel(c, dy, CV_32F, 0, 1, 3, 1.0 / 8, 0, cv::BORDER_REFLECT);
            colourStep += dx.mul(dx) + dy.mul(dy);
        }
        cv::sqrt(colourStep, colourStep);
    }
    const std::vector<int> final = segment(markers, labels, lab, colourStep, nearEdge, level, minArea);

    // The outlines: the borders between final regions, soft ones straightened first.
    cv::Mat region = regionMap(markers, final);
    smoothSoftBorders(region, nearEdge, kSmoothRadius, kSmoothPasses);
    cv::Mat lines(h, w, CV_8U, cv::Scalar(0));
    for (int y = 1; y + 1 < h; ++y) {
        const int* r = region.ptr<int>(y);
        const int* below = region.ptr<int>(y + 1);
        uchar* l = lines.ptr<uchar>(y);
        for (int x = 1; x + 1 < w; ++x) l[x] = r[x] != r[x + 1] || r[x] != below[x];
    }

    // Detail strokes: long Canny edges on the photo's edges, away from the outlines.
    {
        cv::Mat gray, edges;
        cv::cvtColor(smooth, gray, cv::COLOR_BGR2GRAY);
        cv::Canny(gray, edges, 40, 100, 3, true);
        edges.setTo(0, nearEdge == 0);
        cv::Mat toOutline;  // a stroke beside an outline would draw it twice
        cv::distanceTransform(lines == 0, toOutline, cv::DIST_L2, 3);
        edges.setTo(0, toOutline <= 3.0f);
        cv::Mat strokeLabels, stats, centroids;
        const int strokes = cv::connectedComponentsWithStats(edges, strokeLabels, stats, centroids, 8, CV_32S);
        const int minLength = int(level.strokeLength * shortEdge);
        // A shorter stroke stays when it mostly follows the photo's strongest edges (a lamp, an
        // eye), those the page must not miss, or is long enough to be a feature of its own
        // (a petal's edge, a cable), unless its region holds many (below).
        const int minStrong = std::max(4, shortEdge / 50);
        const int minTexture = std::max(minStrong, int(level.textureStroke * shortEdge));
        cv::Mat nearStrong;
        cv::dilate(strongEdge, nearStrong, cv::Mat());
        std::vector<int> onStrong(std::size_t(strokes), 0), regionOf(std::size_t(strokes), 0);
        std::vector<double> regionArea(std::size_t(labels), 0);
        for (int y = 0; y < h; ++y) {
            const int* s = strokeLabels.ptr<int>(y);
            const int* g = region.ptr<int>(y);
            const uchar* e = nearStrong.ptr<uchar>(y);
            for (int x = 0; x < w; ++x) {
                regionArea[std::size_t(g[x])] += 1;
                if (s[x] <= 0) continue;
                if (e[x]) ++onStrong[std::size_t(s[x])];
                regionOf[std::size_t(s[x])] = g[x];
            }
        }
        std::vector<char> keep(std::size_t(strokes), 0);
        std::vector<int> shortIn(std::size_t(labels), 0);
        for (int i = 1; i < strokes; ++i) {
            const int area = stats.at<int>(i, cv::CC_STAT_AREA);
            if (area >= minLength) keep[std::size_t(i)] = 1;
            else if (area >= minTexture || (area >= minStrong && 2 * onStrong[std::size_t(i)] >= area)) {
                keep[std::size_t(i)] = 2;
                ++shortIn[std::size_t(regionOf[std::size_t(i)])];
            }
        }
        // Many short strokes in one region are its texture (speckles, grain, fur), not features.
        const double texture = double(shortEdge) * shortEdge / 1000;
        for (int i = 1; i < strokes; ++i)
            if (keep[std::size_t(i)] == 2) {
                const int r = regionOf[std::size_t(i)];
                if (shortIn[std::size_t(r)] > 3 && shortIn[std::size_t(r)] * texture > regionArea[std::size_t(r)])
                    keep[std::size_t(i)] = 0;
            }
        for (int y = 0; y < h; ++y) {
            const int* s = strokeLabels.ptr<int>(y);
            uchar* l = lines.ptr<uchar>(y);
            for (int x = 0; x < w; ++x)
                if (s[x] > 0 && keep[std::size_t(s[x])]) l[x] = 1;
        }
    }

    thinToSkeleton(lines.ptr<uchar>(0), w, h, std::ptrdiff_t(lines.step));

    // Loose ends reach out to the nearest other line close by.
    {
        const int reach = std::max(3, shortEdge / 60);
        cv::Mat joined = lines.clone();
        for (const PixelAt& at : lineEnds(lines.ptr<uchar>(0), w, h, std::ptrdiff_t(lines.step))) {
            const cv::Point end(at.x, at.y);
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
        pruneShortBranches(lines.ptr<uchar>(0), w, h, std::ptrdiff_t(lines.step),
                           int(level.strokeLength * shortEdge));
    }

    // Drawn at the page's size: the skeleton's steps as one-pixel lines, then the page inked
    // around each of their pixels by its distance to it, so each line has one width everywhere.
    const double width = options.lineWidth == LineWidth::Thin   ? pageShort / 450.0
                         : options.lineWidth == LineWidth::Bold ? pageShort / 160.0
                                                                : pageShort / 260.0;
    // At least three pixels, or a line is mostly its soft edge. Full ink up to half the width,
    // then a one-pixel soft edge.
    const double half = std::max(3.0, width) / 2;
    const int reach = int(std::ceil(half + 0.5));
    const int side = 2 * reach + 1;
    std::vector<uchar> stamp(std::size_t(side) * std::size_t(side));
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            stamp[std::size_t((dy + reach) * side + dx + reach)] =
                cv::saturate_cast<uchar>(255.0 * (std::sqrt(double(dx * dx + dy * dy)) + 0.5 - half));
    const double sx = double(pageW) / w, sy = double(pageH) / h;
    GrayImage page = GrayImage::allocate(pageW, pageH);
    if (page.isNull()) throw std::bad_alloc();
    cv::Mat pageMat(pageH, pageW, CV_8U, page.pixels.get(), std::size_t(page.stride()));
    pageMat.setTo(255);
    auto toPage = [&](int x, int y) {
        return cv::Point(pagePixelOf(x, sx, pageW), pagePixelOf(y, sy, pageH));
    };
    auto ink = [&](cv::Point p) {
        const int y0 = std::max(0, p.y - reach), y1 = std::min(pageH - 1, p.y + reach);
        const int x0 = std::max(0, p.x - reach), x1 = std::min(pageW - 1, p.x + reach);
        for (int y = y0; y <= y1; ++y) {
            uchar* row = pageMat.ptr<uchar>(y);
            const uchar* s = stamp.data() + std::size_t((y - p.y + reach) * side + x0 - p.x + reach);
            for (int x = x0; x <= x1; ++x, ++s) row[x] = std::min(row[x], *s);
        }
    };
    const int steps[4][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    for (int y = 0; y < h; ++y) {
        const uchar* l = lines.ptr<uchar>(y);
        for (int x = 0; x < w; ++x) {
            if (!l[x]) continue;
            const cv::Point p = toPage(x, y);
            ink(p);
            for (const auto& s : steps) {
                const int nx = x + s[0], ny = y + s[1];
                if (nx < 0 || nx >= w || ny >= h || !lines.at<uchar>(ny, nx)) continue;
                // The step's own pixels between the two ends, each inked once.
                cv::LineIterator along(pageMat, p, toPage(nx, ny), 8);
                ++along;
                for (int i = 2; i < along.count; ++i, ++along) ink(along.pos());
            }
        }
    }
    if (options.despeckle) {
        // The paths keep what the pixels keep: a skeleton pixel whose ink went with a speck
        // leaves the skeleton too (a piece of ink goes whole, and every skeleton pixel is inked
        // at its centre).
        removeSpecks(page.pixels.get(), pageW, pageH, page.stride(), smallestKeptPiece(pageW, pageH));
        for (int y = 0; y < h; ++y) {
            uchar* l = lines.ptr<uchar>(y);
            for (int x = 0; x < w; ++x)
                if (l[x] && pageMat.at<uchar>(toPage(x, y)) >= kInkBelow) l[x] = 0;
        }
    }
    if (centre) {
        // As wide as the page's lines look: their disks sit on whole pixels along the skeleton's
        // steps, which the paths follow smoothly, so the page's lines are wider than a disk by
        // about a quarter of a pixel plus a quarter of a working pixel.
        const double wobble = 0.25 + (sx + sy) / 8;
        *centre = centreLines(lines, sx, sy, pageW, pageH, 2 * half + wobble);
        closePinches(pageMat, &centre->shapes);
    } else {
        closePinches(pageMat, nullptr);
    }
    return page;
}

}  // namespace pv
