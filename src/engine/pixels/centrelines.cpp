// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/centrelines.h"

#include "engine/pixels/pagegrid.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pv {
namespace {

using Point = cv::Point2d;

// How far a fitted curve may stray from the line it follows, in working pixels: the skeleton's
// one-pixel steps smooth out, and a line moves well under its own width.
constexpr double kFitTolerance = 0.85;
// A curve that strays less than this from its chord, in page pixels, is drawn straight.
constexpr double kStraightEnough = 0.25;

struct Bezier {
    Point p[4];
    Point at(double t) const {
        const double u = 1 - t;
        return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
    }
    Point slope(double t) const {
        const double u = 1 - t;
        return 3 * u * u * (p[1] - p[0]) + 6 * u * t * (p[2] - p[1]) + 3 * t * t * (p[3] - p[2]);
    }
    Point bend(double t) const {
        return 6 * (1 - t) * (p[2] - 2 * p[1] + p[0]) + 6 * t * (p[3] - 2 * p[2] + p[1]);
    }
};

Point unit(Point v) {
    const double n = std::hypot(v.x, v.y);
    return n > 0 ? v / n : Point(0, 0);
}

// Fits cubic Beziers to points (least squares with the end tangents given, refined by Newton
// steps on the parameters, split at the worst point when still too far), after Schneider's
// "An algorithm for automatically fitting digitized curves" (Graphics Gems, 1990).
class CurveFitter {
public:
    // `page`: the page's size in the points' units.
    CurveFitter(const std::vector<Point>& points, double tolerance, Point page,
                std::vector<Bezier>& out)
        : pts_(points), tolerance2_(tolerance * tolerance), page_(page), out_(out) {}

    void fit() {
        const std::size_t last = pts_.size() - 1;
        // The pieces still to fit, the next one on top: a long line splits many times, and a
        // stack of its own keeps that off the thread's.
        struct Piece {
            std::size_t first, last;
            Point t1, t2;
        };
        std::vector<Piece> pending{{0, last, endTangent(0, +1), endTangent(last, -1)}};
        while (!pending.empty()) {
            const Piece p = pending.back();
            pending.pop_back();
            std::size_t split = 0;
            if (fitted(p.first, p.last, p.t1, p.t2, split)) continue;
            const Point centre = unit(pts_[split - 1] - pts_[split + 1]);
            pending.push_back({split, p.last, -centre, p.t2});
            pending.push_back({p.first, split, p.t1, centre});
        }
    }

private:
    // Towards the inside of the line from its end `i`, over a few points.
    Point endTangent(std::size_t i, int towards) const {
        const std::size_t reach = std::min<std::size_t>(3, pts_.size() - 1);
        const std::size_t j = towards > 0 ? i + reach : i - reach;
        return unit(pts_[j] - pts_[i]);
    }

    // Adds one curve for the points first..last when one is close enough; else says where to
    // split them.
    bool fitted(std::size_t first, std::size_t last, Point t1, Point t2, std::size_t& split) {
        if (last - first == 1) {
            const double d = std::hypot(pts_[last].x - pts_[first].x, pts_[last].y - pts_[first].y) / 3;
            out_.push_back({{pts_[first], pts_[first] + t1 * d, pts_[last] + t2 * d, pts_[last]}});
            return true;
        }
        std::vector<double> u = chordLengths(first, last);
        Bezier b = withTangents(first, last, u, t1, t2);
        double worst = maxError(first, last, b, u, split);
        // Close, but not yet: the points' places on the curve are refined a few times first.
        const bool near = worst <= 4 * tolerance2_;
        for (int i = 0; near && i < 4 && worst > tolerance2_; ++i) {
            refine(first, last, b, u);
            b = withTangents(first, last, u, t1, t2);
            worst = maxError(first, last, b, u, split);
        }
        if (worst > tolerance2_ || !nearPage(b)) return false;
        out_.push_back(b);
        return true;
    }

    // Whether the curve stays near the page, as an SVG page must to be read back (readSvgPage):
    // within the page grown by its width and height. A fit to few points can meet them all with
    // handles flung far out either way, which on a small page reach past that.
    bool nearPage(const Bezier& b) const {
        for (const Point& c : {b.p[1], b.p[2]})
            if (c.x < -page_.x || c.x > 2 * page_.x || c.y < -page_.y || c.y > 2 * page_.y)
                return false;
        return true;
    }

    std::vector<double> chordLengths(std::size_t first, std::size_t last) const {
        std::vector<double> u(last - first + 1, 0.0);
        for (std::size_t i = first + 1; i <= last; ++i) {
            const Point d = pts_[i] - pts_[i - 1];
            u[i - first] = u[i - first - 1] + std::hypot(d.x, d.y);
        }
        for (double& v : u) v /= u.back();
        return u;
    }

    Bezier withTangents(std::size_t first, std::size_t last, const std::vector<double>& u, Point t1,
                        Point t2) const {
        const Point p0 = pts_[first], p3 = pts_[last];
        double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
        for (std::size_t i = first; i <= last; ++i) {
            const double t = u[i - first], s = 1 - t;
            const double b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
            const Point a1 = t1 * b1, a2 = t2 * b2;
            c00 += a1.dot(a1);
            c01 += a1.dot(a2);
            c11 += a2.dot(a2);
            const Point rest = pts_[i] - (p0 * (b0 + b1) + p3 * (b2 + b3));
            x0 += a1.dot(rest);
            x1 += a2.dot(rest);
        }
        const double det = c00 * c11 - c01 * c01;
        double alpha1 = det != 0 ? (x0 * c11 - x1 * c01) / det : 0;
        double alpha2 = det != 0 ? (c00 * x1 - c01 * x0) / det : 0;
        const double chord = std::hypot(p3.x - p0.x, p3.y - p0.y);
        // A fit that turns a handle backwards is no fit: a third of the chord each way is.
        if (alpha1 < 1e-6 * chord || alpha2 < 1e-6 * chord) alpha1 = alpha2 = chord / 3;
        return {{p0, p0 + t1 * alpha1, p3 + t2 * alpha2, p3}};
    }

    double maxError(std::size_t first, std::size_t last, const Bezier& b, const std::vector<double>& u,
                    std::size_t& split) const {
        double worst = 0;
        split = (first + last) / 2;
        for (std::size_t i = first + 1; i < last; ++i) {
            const Point d = b.at(u[i - first]) - pts_[i];
            const double e = d.dot(d);
            if (e > worst) {
                worst = e;
                split = i;
            }
        }
        return worst;
    }

    void refine(std::size_t first, std::size_t last, const Bezier& b, std::vector<double>& u) const {
        for (std::size_t i = first; i <= last; ++i) {
            double& t = u[i - first];
            const Point off = b.at(t) - pts_[i], q1 = b.slope(t), q2 = b.bend(t);
            const double den = q1.dot(q1) + off.dot(q2);
            if (den != 0) t = std::clamp(t - off.dot(q1) / den, 0.0, 1.0);
        }
    }

    const std::vector<Point>& pts_;
    const double tolerance2_;
    const Point page_;
    std::vector<Bezier>& out_;
};

}  // namespace

TracedInk centreLines(const cv::Mat& skeleton, double sx, double sy, int pageW, int pageH,
                      double lineWidth) {
    const int w = skeleton.cols, h = skeleton.rows;
    static const int kSteps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    auto on = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && skeleton.at<uchar>(y, x) != 0;
    };
    // links(p): the directions to the pixels p is joined to. A diagonal step is no link of its
    // own where the skeleton turns the corner through a pixel beside it.
    cv::Mat links(h, w, CV_8U, cv::Scalar(0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!on(x, y)) continue;
            uchar bits = 0;
            for (int k = 0; k < 8; ++k) {
                const int dx = kSteps[k][0], dy = kSteps[k][1];
                if (!on(x + dx, y + dy)) continue;
                if (dx && dy && (on(x + dx, y) || on(x, y + dy))) continue;
                bits |= uchar(1u << k);
            }
            links.at<uchar>(y, x) = bits;
        }

    const double step = (sx + sy) / 2;
    TracedInk ink;
    ink.width = pageW;
    ink.height = pageH;
    ink.strokeWidth = std::max<std::int64_t>(1, std::llround(lineWidth * kTraceUnitsPerPixel));
    // At the centre of the page pixel the page draws the skeleton pixel on, in the paths' units.
    auto unitsOf = [&](cv::Point p) {
        return Point((pagePixelOf(p.x, sx, pageW) + 0.5) * kTraceUnitsPerPixel,
                     (pagePixelOf(p.y, sy, pageH) + 0.5) * kTraceUnitsPerPixel);
    };
    auto put = [&](TracedInk::Op op, std::initializer_list<Point> points) {
        ink.lines.ops.push_back(op);
        for (const Point& p : points) {
            ink.lines.coords.push_back(std::llround(p.x));
            ink.lines.coords.push_back(std::llround(p.y));
        }
    };
    const double tolerance = kFitTolerance * step * kTraceUnitsPerPixel;
    std::vector<cv::Point> chain;
    std::vector<Point> points;
    std::vector<Bezier> curves;
    auto addChain = [&](bool loop) {
        points.clear();
        for (const cv::Point& p : chain) points.push_back(unitsOf(p));
        put(TracedInk::Move, {points.front()});
        // A lone pixel is a dot: a line half a pixel long, which round ends draw as one (some
        // renderers leave a line of no length out).
        if (points.size() == 1) {
            put(TracedInk::Line, {points.front() + Point(1, 0)});
            return;
        }
        if (points.size() == 2) {
            put(TracedInk::Line, {points.back()});
            return;
        }
        // Fitted to the skeleton's own steps: smoothing them first made smaller paths but pulled
        // apart lines drawn a pixel apart, opening regions the page keeps closed.
        curves.clear();
        CurveFitter(points, tolerance, Point(pageW, pageH) * kTraceUnitsPerPixel, curves).fit();
        for (const Bezier& b : curves) {
            const Point chord = b.p[3] - b.p[0];
            const double length = std::hypot(chord.x, chord.y);
            auto off = [&](const Point& c) {
                const Point r = c - b.p[0];
                return length > 0 ? std::abs(chord.x * r.y - chord.y * r.x) / length : std::hypot(r.x, r.y);
            };
            // A curve bends at most three quarters of its handles' distance from the chord.
            if (0.75 * std::max(off(b.p[1]), off(b.p[2])) <= kStraightEnough * kTraceUnitsPerPixel)
                put(TracedInk::Line, {b.p[3]});
            else
                put(TracedInk::Curve, {b.p[1], b.p[2], b.p[3]});
        }
        if (loop) ink.lines.ops.push_back(TracedInk::Close);
    };
    // Walks from (x, y) along link k and on through pixels joined to exactly two others,
    // unlinking what it passes, until an end, a fork or its start.
    auto walk = [&](int x, int y, int k) {
        chain.assign(1, cv::Point(x, y));
        for (;;) {
            links.at<uchar>(y, x) &= uchar(~(1u << k));
            x += kSteps[k][0];
            y += kSteps[k][1];
            links.at<uchar>(y, x) &= uchar(~(1u << ((k + 4) % 8)));
            chain.push_back({x, y});
            const uchar left = links.at<uchar>(y, x);
            if (chain.front() == chain.back() || std::popcount(left) != 1) break;
            k = 0;
            while (!(left & (1u << k))) ++k;
        }
    };
    const cv::Mat start = links.clone();
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!on(x, y)) continue;
                const int n = std::popcount(start.at<uchar>(y, x));
                // Ends, forks and lone pixels first; what is left after them are loops.
                if (pass == 0 && n == 2) continue;
                if (pass == 0 && n == 0) {
                    chain.assign(1, cv::Point(x, y));
                    addChain(false);
                    continue;
                }
                for (int k = 0; k < 8; ++k) {
                    if (!(links.at<uchar>(y, x) & (1u << k))) continue;
                    walk(x, y, k);
                    addChain(chain.front() == chain.back());
                }
            }
    return ink;
}

}  // namespace pv

namespace pv {

namespace {

// A curve is drawn as straight pieces that stray at most this far from it, in page pixels.
constexpr double kFlatEnough = 0.1;

// The paths as polylines in page pixels, curves cut into straight pieces; a closed path ends
// where it began.
std::vector<std::vector<Point>> polylinesOf(const TracedInk::Paths& paths) {
    std::vector<std::vector<Point>> lines;
    std::size_t at = 0;
    auto point = [&] {
        const Point p(double(paths.coords[at]) / kTraceUnitsPerPixel, double(paths.coords[at + 1]) / kTraceUnitsPerPixel);
        at += 2;
        return p;
    };
    for (const TracedInk::Op op : paths.ops) {
        switch (op) {
        case TracedInk::Move: lines.push_back({point()}); break;
        case TracedInk::Line:
            if (lines.empty()) lines.emplace_back();
            lines.back().push_back(point());
            break;
        case TracedInk::Curve: {
            if (lines.empty()) lines.emplace_back();
            Bezier b;
            b.p[0] = lines.back().empty() ? Point() : lines.back().back();
            b.p[1] = point();
            b.p[2] = point();
            b.p[3] = point();
            // Enough pieces that each strays less than kFlatEnough (the control polygon's
            // second differences bound the curve's bend).
            const double bend = std::max(cv::norm(b.p[0] - 2 * b.p[1] + b.p[2]), cv::norm(b.p[1] - 2 * b.p[2] + b.p[3]));
            const int pieces = std::clamp(int(std::ceil(std::sqrt(0.75 * bend / kFlatEnough))), 1, 256);
            for (int i = 1; i <= pieces; ++i) lines.back().push_back(b.at(double(i) / pieces));
            break;
        }
        case TracedInk::Close:
            if (!lines.empty() && !lines.back().empty()) lines.back().push_back(lines.back().front());
            break;
        }
    }
    return lines;
}

}  // namespace

// Drawn by each page pixel's distance to the nearest piece, not by a painter: it needs no
// other thread (Qt's painter rasterizes large pictures on a pool, which hangs when memory is
// short) and gives any width, not whole pixels only.
void drawCentreLines(const TracedInk& ink, GrayImage& page) {
    if (page.isNull()) return;
    cv::Mat canvas(page.height, page.width, CV_8U, page.pixels.get(), std::size_t(page.stride()));
    canvas.setTo(255);
    if (!ink.shapes.empty()) {
        std::vector<std::vector<cv::Point>> polygons;
        constexpr int kShift = 4;  // OpenCV's fixed point: sixteenths of a pixel
        for (const auto& line : polylinesOf(ink.shapes)) {
            std::vector<cv::Point> polygon;
            for (const Point& p : line)
                polygon.emplace_back(int(std::lround(p.x * (1 << kShift))), int(std::lround(p.y * (1 << kShift))));
            polygons.push_back(std::move(polygon));
        }
        // A pixel's centre is half a pixel in from its corner, which OpenCV counts from.
        cv::fillPoly(canvas, polygons, cv::Scalar(0), cv::LINE_8, kShift, cv::Point(-(1 << kShift) / 2, -(1 << kShift) / 2));
    }
    const double half = double(ink.strokeWidth) / kTraceUnitsPerPixel / 2;
    if (half <= 0) return;
    // Inks the piece from a to b (a dot where they meet): full ink to half the width, then a
    // soft edge one pixel wide.
    auto inkPiece = [&](const Point& a, const Point& b) {
        const Point ab = b - a;
        const double length2 = ab.dot(ab);
        const int x0 = std::max(0, int(std::floor(std::min(a.x, b.x) - half - 1)));
        const int x1 = std::min(page.width - 1, int(std::ceil(std::max(a.x, b.x) + half + 1)));
        const int y0 = std::max(0, int(std::floor(std::min(a.y, b.y) - half - 1)));
        const int y1 = std::min(page.height - 1, int(std::ceil(std::max(a.y, b.y) + half + 1)));
        for (int y = y0; y <= y1; ++y) {
            uchar* row = canvas.ptr<uchar>(y);
            for (int x = x0; x <= x1; ++x) {
                const Point c(x + 0.5, y + 0.5);
                const double t = length2 > 0 ? std::clamp((c - a).dot(ab) / length2, 0.0, 1.0) : 0.0;
                const double paper = std::clamp(cv::norm(c - (a + t * ab)) - half + 0.5, 0.0, 1.0);
                row[x] = std::min(row[x], uchar(std::lround(255 * paper)));
            }
        }
    };
    for (const auto& line : polylinesOf(ink.lines)) {
        if (line.size() == 1) inkPiece(line[0], line[0]);
        for (std::size_t i = 0; i + 1 < line.size(); ++i) inkPiece(line[i], line[i + 1]);
    }
}

}  // namespace pv
