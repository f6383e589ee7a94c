// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/book/tracing.h"

#include "engine/book/pdfwriter.h"
#include "engine/pixels/specks.h"

#include <potracelib.h>

#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace pv {
namespace {

// Potrace's corner threshold, its own default: the pixel staircase of a drawn curve becomes one
// smooth curve, while the sharp turns where regions meet stay corners. Rendered at 4x zoom
// beside the page, 0.9 looked no closer and 1.334 (no corners at all) rounded those turns off.
constexpr double kAlphaMax = 1.0;
// How far joined curves may stray from the traced outline, in pixels: half a pixel looked the
// same as potrace's 0.2 at 4x zoom and merges more segments, so the book is smaller.
constexpr double kOptTolerance = 0.5;

struct PathsFree {
    void operator()(potrace_state_t* s) const { potrace_state_free(s); }
};
struct ParamFree {
    void operator()(potrace_param_t* p) const { potrace_param_free(p); }
};

void addPoint(TracedInk::Paths& ink, TracedInk::Op op, const potrace_dpoint_t& p) {
    ink.ops.push_back(op);
    ink.coords.push_back(std::llround(p.x * kTraceUnitsPerPixel));
    ink.coords.push_back(std::llround(p.y * kTraceUnitsPerPixel));
}

void addCurve(TracedInk::Paths& ink, const potrace_dpoint_t (&c)[3]) {
    ink.ops.push_back(TracedInk::Curve);
    for (const potrace_dpoint_t& p : c) {
        ink.coords.push_back(std::llround(p.x * kTraceUnitsPerPixel));
        ink.coords.push_back(std::llround(p.y * kTraceUnitsPerPixel));
    }
}

// Whether the path from op i (at coordinate c) is a rectangle along the axes: Move, three Lines,
// Close, each side along x or y.
bool isRectangle(const TracedInk::Paths& paths, std::size_t i, std::size_t c) {
    using Op = TracedInk::Op;
    if (i + 5 > paths.ops.size() || paths.ops[i] != Op::Move || paths.ops[i + 1] != Op::Line ||
        paths.ops[i + 2] != Op::Line || paths.ops[i + 3] != Op::Line || paths.ops[i + 4] != Op::Close)
        return false;
    const std::int64_t* p = paths.coords.data() + c;
    return p[1] == p[3] && p[2] == p[4] && p[5] == p[7] && p[6] == p[0];
}

void putPaths(QByteArray& out, const TracedInk::Paths& paths) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < paths.ops.size(); ++i) {
        // A rectangle (a thread of paper the page inks) in half the numbers.
        if (isRectangle(paths, i, at)) {
            const std::int64_t* p = paths.coords.data() + at;
            for (const std::int64_t n : {p[0], p[1], p[2] - p[0], p[5] - p[1]}) {
                putWholeNumber(out, n);
                out.append(' ');
            }
            out.append("re\n");
            at += 8;
            i += 4;
            continue;
        }
        const TracedInk::Op op = paths.ops[i];
        for (int k = 0; k < TracedInk::coordsOf(op); ++k) {
            putWholeNumber(out, paths.coords[at++]);
            out.append(' ');
        }
        switch (op) {
        case TracedInk::Move: out.append("m\n"); break;
        case TracedInk::Line: out.append("l\n"); break;
        case TracedInk::Curve: out.append("c\n"); break;
        case TracedInk::Close: out.append("h\n"); break;
        }
    }
}

}  // namespace

void putWholeNumber(QByteArray& out, std::int64_t n) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    out.append(buffer, end - buffer);
}

std::optional<TracedInk> traceInk(const GrayImage& page) {
    constexpr int kBits = int(sizeof(potrace_word) * CHAR_BIT);
    potrace_bitmap_t bitmap{};
    bitmap.w = page.width;
    bitmap.h = page.height;
    bitmap.dy = (page.width + kBits - 1) / kBits;
    // Row y of the bitmap is row y of the page: potrace's coordinates then count down the page.
    std::vector<potrace_word> words(std::size_t(bitmap.dy) * std::size_t(page.height), 0);
    bitmap.map = words.data();
    // The pixel sides between ink and paper (the page's edge counts as paper): the length of
    // every outline potrace would follow, which its time and memory grow with.
    std::int64_t edges = 0;
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t* row = page.pixels.get() + std::size_t(y) * std::size_t(page.stride());
        potrace_word* out = words.data() + std::size_t(y) * std::size_t(bitmap.dy);
        bool inked = false;
        for (int x = 0; x < page.width; ++x) {
            const bool ink = row[x] < kTraceInkBelow;
            edges += ink != inked;
            inked = ink;
            if (ink) out[x / kBits] |= potrace_word{1} << (kBits - 1 - x % kBits);
        }
        edges += inked;
        // Against the row above; the first against the paper beyond the page.
        const potrace_word* above = y > 0 ? out - bitmap.dy : nullptr;
        for (int i = 0; i < bitmap.dy; ++i) edges += std::popcount(out[i] ^ (above ? above[i] : 0));
    }
    // And the last row against the paper below.
    if (page.height > 0) {
        const potrace_word* last = words.data() + std::size_t(page.height - 1) * std::size_t(bitmap.dy);
        for (int i = 0; i < bitmap.dy; ++i) edges += std::popcount(last[i]);
    }
    if (edges > kMaxTracedEdges) return std::nullopt;

    std::unique_ptr<potrace_param_t, ParamFree> param(potrace_param_default());
    if (!param) throw std::bad_alloc();
    // Potrace would drop white holes as small as the specks too, turning a cluster of tiny rings
    // into a solid blob the page does not have: it keeps everything, and the specks of ink are
    // dropped below.
    param->turdsize = 0;
    param->alphamax = kAlphaMax;
    // Two pieces of ink touching only at a corner stay joined: a line's diagonal step opened
    // would let two regions to color run into each other.
    param->turnpolicy = POTRACE_TURNPOLICY_BLACK;
    param->opticurve = 1;
    param->opttolerance = kOptTolerance;
    std::unique_ptr<potrace_state_t, PathsFree> traced(potrace_trace(param.get(), &bitmap));
    // Potrace fails only for want of memory.
    if (!traced || traced->status != POTRACE_STATUS_OK) throw std::bad_alloc();
    words = {};

    TracedInk ink;
    ink.width = page.width;
    ink.height = page.height;
    // The tree is walked from the outside in: a piece of ink smaller than the page's smallest
    // kept piece is left out with what it holds, as Remove specks would whiten it; holes stay
    // whatever their size.
    const int smallest = smallestKeptPiece(page.width, page.height);
    std::vector<const potrace_path_t*> pending;
    for (const potrace_path_t* top = traced->plist; top; top = top->sibling) pending.push_back(top);
    while (!pending.empty()) {
        const potrace_path_t* path = pending.back();
        pending.pop_back();
        if (path->sign == '+' && path->area < smallest) continue;
        for (const potrace_path_t* inner = path->childlist; inner; inner = inner->sibling)
            pending.push_back(inner);
        const potrace_curve_t& curve = path->curve;
        if (curve.n <= 0) continue;
        TracedInk::Paths& shapes = ink.shapes;
        addPoint(shapes, TracedInk::Move, curve.c[curve.n - 1][2]);
        for (int i = 0; i < curve.n; ++i) {
            if (curve.tag[i] == POTRACE_CORNER) {
                addPoint(shapes, TracedInk::Line, curve.c[i][1]);
                addPoint(shapes, TracedInk::Line, curve.c[i][2]);
            } else {
                addCurve(shapes, curve.c[i]);
            }
        }
        shapes.ops.push_back(TracedInk::Close);
    }
    return ink;
}

QByteArray pdfInk(const TracedInk& ink) {
    QByteArray out;
    out.reserve(qsizetype(ink.shapes.coords.size() + ink.lines.coords.size()) * 5 + 64);
    const QByteArray unit = pdfNumber(1.0 / kTraceUnitsPerPixel);
    out.append(unit + " 0 0 " + unit + " 0 0 cm 0 g 0 G\n");
    // All shapes into one fill, by the nonzero rule that leaves potrace's holes white.
    if (!ink.shapes.empty()) {
        putPaths(out, ink.shapes);
        out.append("f\n");
    }
    // All lines into one stroke; they end and turn round, as the page's own lines do.
    if (!ink.lines.empty()) {
        out.append("1 J 1 j ");
        putWholeNumber(out, ink.strokeWidth);
        out.append(" w\n");
        putPaths(out, ink.lines);
        out.append("S\n");
    }
    return out;
}

}  // namespace pv
