// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/specks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace pv {

int smallestKeptPiece(int width, int height) {
    const double pixels = double(std::max(width, 0)) * double(std::max(height, 0));
    return std::max(4, static_cast<int>(std::lround(2e-5 * pixels)));
}

namespace {

struct Run {
    int start, end;  // columns [start, end)
};

// The next run of ink in row at or after x: false when there is none.
inline bool nextRun(const std::uint8_t* row, int width, int& x, Run& run) {
    while (x < width && row[x] >= kInkBelow) ++x;
    if (x == width) return false;
    run.start = x;
    while (x < width && row[x] < kInkBelow) ++x;
    run.end = x;
    return true;
}

// Runs are numbered in the order they are met. A root holds minus its piece's size; any other
// run, the number of a run of the same piece met earlier.
class Pieces {
public:
    int add(int size) {
        parent_.push_back(-size);
        return static_cast<int>(parent_.size()) - 1;
    }
    int root(int a) {
        while (parent_[std::size_t(a)] >= 0) {
            const int up = parent_[std::size_t(a)];
            if (parent_[std::size_t(up)] >= 0) parent_[std::size_t(a)] = parent_[std::size_t(up)];
            a = up;
        }
        return a;
    }
    void join(int a, int b) {
        a = root(a);
        b = root(b);
        if (a == b) return;
        if (a > b) std::swap(a, b);  // the earlier run stays the root: a short path for later rows
        parent_[std::size_t(a)] += parent_[std::size_t(b)];
        parent_[std::size_t(b)] = a;
    }
    std::int64_t size(int a) { return -std::int64_t{parent_[std::size_t(root(a))]}; }

private:
    std::vector<std::int32_t> parent_;
};

}  // namespace

std::int64_t removeSpecks(std::uint8_t* gray, int width, int height, std::ptrdiff_t stride,
                          int minPixels) {
    if (width <= 0 || height <= 0 || minPixels <= 1) return 0;
    Pieces pieces;
    // The previous row's runs and their numbers; runs of rows that touch (8 neighbours) overlap
    // once the earlier run is widened by one pixel on each side.
    std::vector<Run> above, here;
    std::vector<int> aboveId, hereId;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = gray + y * stride;
        here.clear();
        hereId.clear();
        std::size_t a = 0;
        Run run;
        for (int x = 0; nextRun(row, width, x, run);) {
            const int id = pieces.add(run.end - run.start);
            while (a < above.size() && above[a].end < run.start) ++a;  // ends left of run - 1
            for (std::size_t b = a; b < above.size() && above[b].start <= run.end; ++b)
                pieces.join(aboveId[b], id);
            // The last touching run above may also touch the next run here: a stays on it.
            here.push_back(run);
            hereId.push_back(id);
        }
        std::swap(above, here);
        std::swap(aboveId, hereId);
    }

    // The same runs in the same order carry the same numbers.
    std::int64_t cleared = 0;
    int id = 0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = gray + y * stride;
        Run run;
        for (int x = 0; nextRun(row, width, x, run); ++id) {
            if (pieces.size(id) >= minPixels) continue;
            std::memset(row + run.start, 255, std::size_t(run.end - run.start));
            cleared += run.end - run.start;
        }
    }
    return cleared;
}

}  // namespace pv
