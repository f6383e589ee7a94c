// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The coloring-book filter: every pixel becomes a gray level chosen from its own brightness and
// the colour differences of its four neighbours. The outermost rows and columns are black.
//
// Source pixels are 32 bits, bytes in the order blue, green, red, unused (QImage::Format_RGB32
// on little-endian machines); the fourth byte is ignored.

#include "engine/base/types.h"

#include <cstddef>
#include <cstdint>

namespace pv {

// Value of one inner pixel from its gray level L and edge strength E (the rule itself).
std::uint8_t coloringBookValue(int L, int E, const FilterSettings& s);

// Plain, obviously correct version: BGRX out, fourth byte 0, border black. The reference for
// tests and benchmarks; the program uses the fast versions below.
void coloringBookFilterReference(const std::uint8_t* src, int width, int height,
                                 std::ptrdiff_t srcStride, std::uint8_t* dst,
                                 std::ptrdiff_t dstStride, const FilterSettings& s);

// Fast version, one gray byte per pixel. Byte-identical to the reference's blue plane.
void coloringBookFilterGray(const std::uint8_t* src, int width, int height,
                            std::ptrdiff_t srcStride, std::uint8_t* dst, std::ptrdiff_t dstStride,
                            const FilterSettings& s);

// Fast version with the 32-bit layout: BGRX out, fourth byte 0, border black.
void ApplyColoringBookFilter(const std::uint8_t* src, int width, int height,
                             std::ptrdiff_t srcStride, std::uint8_t* dst, std::ptrdiff_t dstStride,
                             const FilterSettings& s);

namespace detail {
// The plain row loop that the fast version falls back to on machines without AVX2, open so that
// the tests check it on every machine.
void coloringBookFilterGrayPortable(const std::uint8_t* src, int width, int height,
                                    std::ptrdiff_t srcStride, std::uint8_t* dst,
                                    std::ptrdiff_t dstStride, const FilterSettings& s);
}  // namespace detail

}  // namespace pv
