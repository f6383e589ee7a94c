// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bounds and defaults of every setting a user picks, read by the window's controls, the
// stored settings, the command line's checks and its --help, so they can never disagree.

namespace pv {

struct SettingBounds {
    int min;
    int max;
    int fallback;  // the default

    constexpr bool holds(int value) const { return value >= min && value <= max; }
};

namespace setting {
inline constexpr SettingBounds Quality{1, 100, 85};     // JPEG quality, handed to the encoder
inline constexpr SettingBounds Black{0, 80, 60};        // the three filter sliders
inline constexpr SettingBounds Gradient{70, 200, 180};
inline constexpr SettingBounds Gray{10, 70, 50};
// A page's long edge in pixels when it is reduced; the default 0 keeps the photo's size. Below
// 16 nothing is left to color; above 65500 a JPEG cannot be written.
inline constexpr SettingBounds PageSide{16, 65500, 0};
// How much an Outline page draws, from a young child's page (1) to an adult's (5).
inline constexpr SettingBounds Detail{1, 5, 3};
// Files the command line converts at once; the default 0 takes one per core.
inline constexpr SettingBounds Jobs{1, 1024, 0};
// The sizes the window offers, the photo's own (0) first.
inline constexpr int OfferedPageSides[] = {0, 2400, 1600, 1200};
}  // namespace setting

}  // namespace pv
