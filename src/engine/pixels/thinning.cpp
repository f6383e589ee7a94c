// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/thinning.h"

#include <vector>

namespace pv {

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
            for (const int i : removed) m[std::size_t(i)] = 0;
            if (!removed.empty()) {
                changed = true;
                std::erase_if(live, [&](int i) { return !m[std::size_t(i)]; });
            }
        }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mask[std::ptrdiff_t(y) * stride + x] = m[std::size_t((y + 1) * pw + x + 1)];
}

}  // namespace pv
