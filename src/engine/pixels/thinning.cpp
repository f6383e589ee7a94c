// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/thinning.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace pv {

namespace {

// Whether a line pixel whose neighbours P2..P9 (north, then clockwise) are the bits of `around`
// can go without changing the picture's pieces: its neighbours of ink are one 8-connected piece,
// and its neighbours of paper that touch a side of it are one 4-connected piece.
bool keepsPiecesWithout(unsigned around) {
    static const auto table = [] {
        std::array<bool, 256> simple{};
        const int at[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
        for (unsigned bits = 0; bits < 256; ++bits) {
            int piece[8];
            for (int k = 0; k < 8; ++k) piece[k] = k;
            auto root = [&](int k) {
                while (piece[k] != k) k = piece[k];
                return k;
            };
            for (int a = 0; a < 8; ++a)
                for (int b = a + 1; b < 8; ++b) {
                    const bool inkA = (bits >> a) & 1u, inkB = (bits >> b) & 1u;
                    const int dx = std::abs(at[a][0] - at[b][0]), dy = std::abs(at[a][1] - at[b][1]);
                    // Ink joins at a corner, paper only at a side.
                    if (inkA == inkB && (inkA ? dx <= 1 && dy <= 1 : dx + dy == 1)) piece[root(a)] = root(b);
                }
            int inkPieces = 0, paperPieces = 0;
            for (int k = 0; k < 8; ++k) {
                if (root(k) != k) continue;
                if ((bits >> k) & 1u) {
                    ++inkPieces;
                } else {
                    bool side = false;
                    for (int j = 0; j < 8; j += 2) side = side || root(j) == k;
                    paperPieces += side;
                }
            }
            simple[bits] = inkPieces == 1 && paperPieces == 1;
        }
        return simple;
    }();
    return table[around & 255u];
}

}  // namespace

void thinToSkeleton(std::uint8_t* mask, int w, int h, std::ptrdiff_t stride) {
    if (w <= 0 || h <= 0) return;
    // A copy with a one-pixel empty margin, so the neighbours need no bounds tests.
    const int pw = w + 2;
    std::vector<std::uint8_t> m(std::size_t(pw) * std::size_t(h + 2), 0);
    std::vector<int> live;  // only the line pixels are visited again
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (mask[std::ptrdiff_t(y) * stride + x]) {
                const int i = (y + 1) * pw + x + 1;
                m[std::size_t(i)] = 1;
                live.push_back(i);
            }
    // Neighbours P2..P9: north, then clockwise.
    const int off[8] = {-pw, -pw + 1, 1, pw + 1, pw, pw - 1, -1, -pw - 1};
    auto around = [&](int i) {
        unsigned bits = 0;
        for (int k = 0; k < 8; ++k) bits |= unsigned(m[std::size_t(i + off[k])] != 0) << k;
        return bits;
    };
    auto removable = [&](int i) { return keepsPiecesWithout(around(i)); };
    std::vector<int> removed;
    for (bool changed = true; changed;) {
        changed = false;
        for (int pass = 0; pass < 2; ++pass) {
            removed.clear();
            for (const int i : live) {
                int p[8];
                int count = 0;
                for (int k = 0; k < 8; ++k) count += p[k] = m[std::size_t(i + off[k])];
                if (count < 2 || count > 6) continue;
                int rises = 0;
                for (int k = 0; k < 8; ++k) rises += !p[k] && p[(k + 1) & 7];
                if (rises != 1) continue;
                // p[0]=P2 north, p[2]=P4 east, p[4]=P6 south, p[6]=P8 west.
                if (pass == 0 ? (p[0] && p[2] && p[4]) || (p[2] && p[4] && p[6])
                              : (p[0] && p[2] && p[6]) || (p[0] && p[4] && p[6]))
                    continue;
                removed.push_back(i);
            }
            // One at a time, each still removable once those before it went: taken together,
            // the two pixels of a diagonal two pixels thick, or all four of a 2x2 block, are
            // each removable, and the line would go with them. A pixel left an end by those
            // before it goes as it would have with them, or every line would end in a spur.
            bool gone = false;
            for (const int i : removed)
                if (removable(i)) {
                    m[std::size_t(i)] = 0;
                    gone = true;
                }
            if (gone) {
                changed = true;
                std::erase_if(live, [&](int i) { return !m[std::size_t(i)]; });
            }
        }
    }
    // The sub-iterations leave a 2x2 block where every pixel has seven neighbours or its ink
    // neighbours touch only at a corner; one of its pixels can still go.
    for (bool changed = true; changed;) {
        changed = false;
        for (const int i : live) {
            if (!m[std::size_t(i)]) continue;
            bool block = false;
            for (const int k : {0, 2, 4, 6}) {
                const int a = off[k], b = off[(k + 2) & 7];
                block = block || (m[std::size_t(i + a)] && m[std::size_t(i + a + b)] && m[std::size_t(i + b)]);
            }
            if (block && removable(i)) {
                m[std::size_t(i)] = 0;
                changed = true;
            }
        }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mask[std::ptrdiff_t(y) * stride + x] = m[std::size_t((y + 1) * pw + x + 1)];
}

std::vector<PixelAt> lineEnds(const std::uint8_t* mask, int w, int h, std::ptrdiff_t stride) {
    const cv::Mat lines(h, w, CV_8U, const_cast<std::uint8_t*>(mask), std::size_t(stride));
    std::vector<PixelAt> ends;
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

// A walk that took a stroke's meeting with an outline for a corner went on along the outline and
// opened it: the pixels between two pieces of paper stop every walk.
void pruneShortBranches(std::uint8_t* mask, int w, int h, std::ptrdiff_t stride, int length) {
    cv::Mat skeleton(h, w, CV_8U, mask, std::size_t(stride));
    auto on = [&](cv::Point p) {
        return p.x >= 0 && p.y >= 0 && p.x < skeleton.cols && p.y < skeleton.rows &&
               skeleton.at<uchar>(p);
    };
    cv::Mat paper;  // the pieces of paper, kept current as pixels turn to paper
    int pieces = cv::connectedComponents(skeleton == 0, paper, 4, CV_32S);
    // The one piece of paper beside p (0 for none), or -1 when p lies between two.
    auto beside = [&](cv::Point p) {
        int piece = 0;
        const int around[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& d : around) {
            const cv::Point q(p.x + d[0], p.y + d[1]);
            if (q.x < 0 || q.y < 0 || q.x >= paper.cols || q.y >= paper.rows) continue;
            const int l = paper.at<int>(q);
            if (l <= 0) continue;
            if (piece == 0) piece = l;
            else if (l != piece) return -1;
        }
        return piece;
    };
    for (const PixelAt& endAt : lineEnds(mask, w, h, stride)) {
        const cv::Point end(endAt.x, endAt.y);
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
            // A branch ends where it meets a line between two pieces of paper, as at a fork.
            if (std::any_of(next.begin(), next.end(), [&](cv::Point p) { return beside(p) < 0; })) {
                junction = true;
                break;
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
        for (const cv::Point& p : walk) {
            const int piece = beside(p);
            skeleton.at<uchar>(p) = 0;
            paper.at<int>(p) = piece > 0 ? piece : pieces++;
        }
    }
}

}  // namespace pv
