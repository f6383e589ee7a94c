// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/regions.h"

#include "engine/pixels/workingphoto.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <queue>
#include <unordered_map>
#include <vector>

namespace pv {

namespace {

// A photo edge: the top share of the gray photo's gradient, the same edge a viewer sees.
constexpr double kEdgeShare = 0.15;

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
    double paperPerLine;   // a soft border's least paper kept per pixel of it (of the short edge)
};
constexpr Level kLevels[5] = {
    {24.0f, 0.80f, 20.0f, 1.0 / 250, 0.1},
    {18.0f, 0.75f, 16.0f, 1.0 / 400, 0.056},
    {12.0f, 0.70f, 12.0f, 1.0 / 650, 0.025},
    {9.0f, 0.65f, 10.0f, 1.0 / 1000, 0.014},
    {7.0f, 0.60f, 8.5f, 1.0 / 1500, 0.0085},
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

}  // namespace

cv::Mat colourRegions(const cv::Mat& work, int pageShort, double scale, int detail) {
    const Level& level = kLevels[std::clamp(detail, 1, 5) - 1];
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
    {
        const int border = std::min(shortEdge / 4, int(std::max(2.0, pageShort / 100.0) * scale));
        const cv::Mat inner = gradient(cv::Rect(border, border, w - 2 * border, h - 2 * border));
        std::vector<float> values;
        values.reserve(inner.total());
        for (int y = 0; y < inner.rows; ++y)
            values.insert(values.end(), inner.ptr<float>(y), inner.ptr<float>(y) + inner.cols);
        const auto k = std::size_t(double(values.size() - 1) * (1.0 - kEdgeShare));
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
        const float edge = values[k];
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

    // Soft borders straightened: only labels change, so every region stays closed.
    cv::Mat region = regionMap(markers, final);
    smoothSoftBorders(region, nearEdge, kSmoothRadius, kSmoothPasses);
    return region;
}

}  // namespace pv
