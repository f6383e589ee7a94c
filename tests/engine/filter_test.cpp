// SPDX-License-Identifier: GPL-3.0-or-later
// The coloring-book filter: the rule on worked examples, and the fast versions against the plain
// reference on a table of synthetic pictures, sizes and slider settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/pixels/coloringbookfilter.h"

namespace {

using pv::FilterSettings;

// Channel values in the picture's byte order, blue first; set stores only each member's low byte,
// so the tests keep them within 0 to 255.
struct Color {
    int b, g, r;
};

// A BGRX picture with rows of stride bytes; bytes past 4 x width and the fourth byte of each
// pixel hold junk that the filter must ignore.
struct Picture {
    int width, height;
    // Bytes from one row start to the next, four per pixel plus the padding: width 17 with padding
    // 12 gives 68 + 12 = 80.
    std::ptrdiff_t stride;
    std::vector<std::uint8_t> bytes;

    // Every byte starts as fill, padding and fourth bytes included; the tests then set only the
    // three colour bytes of the pixels they care about.
    Picture(int w, int h, std::ptrdiff_t padding = 0, std::uint8_t fill = 0x5A)
        : width(w),
          height(h),
          stride(4 * std::ptrdiff_t{w} + padding),
          bytes(std::size_t(stride) * std::size_t(h), fill) {}
    // Points at the blue byte of row r, column c; r and c must lie inside the picture, since
    // nothing here checks them.
    std::uint8_t* at(int r, int c) { return bytes.data() + r * stride + 4 * std::ptrdiff_t{c}; }
    void set(int r, int c, Color k) {
        std::uint8_t* p = at(r, c);
        p[0] = std::uint8_t(k.b);
        p[1] = std::uint8_t(k.g);
        p[2] = std::uint8_t(k.r);
    }
};

// Goes into trace messages so that a failure names the slider values it ran with.
std::string describe(const FilterSettings& s) {
    return "black " + std::to_string(s.black) + ", gradient " + std::to_string(s.gradient) +
           ", gray " + std::to_string(s.gray);
}

// Output rows with a canary after each row, to catch writes beyond the row.
struct Output {
    // Every output byte starts as this value, so a padding byte that was never written still reads
    // as it.
    static constexpr std::uint8_t kCanary = 0xC3;
    static constexpr int kPadding = 7;
    int width, height, bytesPerPixel;
    std::ptrdiff_t stride;
    std::vector<std::uint8_t> bytes;

    // The stride is the row's pixel bytes plus kPadding, e.g. width 3 at one byte per pixel gives
    // 3 + 7 = 10; the last kPadding bytes of each row are the canaries.
    Output(int w, int h, int bpp)
        : width(w),
          height(h),
          bytesPerPixel(bpp),
          stride(bpp * std::ptrdiff_t{w} + kPadding),
          bytes(std::size_t(stride) * std::size_t(h), kCanary) {}
    // Byte k of pixel (r, c): one-byte output has only k = 0, while in four-byte output k = 3 is
    // the fourth byte.
    std::uint8_t at(int r, int c, int k = 0) const {
        return bytes[std::size_t(r * stride + bytesPerPixel * std::ptrdiff_t{c} + k)];
    }
    // Looks only at the kPadding bytes that follow each row's pixels.
    bool canariesIntact() const {
        for (int r = 0; r < height; ++r)
            for (int i = 0; i < kPadding; ++i)
                if (bytes[std::size_t(r * stride + bytesPerPixel * std::ptrdiff_t{width} + i)] !=
                    kCanary)
                    return false;
        return true;
    }
};

// Runs the plain reference into a four-byte-per-pixel output, which every other check compares
// against.
Output runReference(Picture& pic, const FilterSettings& s) {
    Output out(pic.width, pic.height, 4);
    pv::coloringBookFilterReference(pic.bytes.data(), pic.width, pic.height, pic.stride,
                                    out.bytes.data(), out.stride, s);
    return out;
}

// The reference's own promises: border all zero, fourth byte zero, blue = green = red.
testing::AssertionResult referenceShapeHolds(const Output& ref) {
    // Checked first, so a reference that wrote too far fails before its pixels are read.
    if (!ref.canariesIntact()) return testing::AssertionFailure() << "reference wrote past a row";
    for (int r = 0; r < ref.height; ++r) {
        for (int c = 0; c < ref.width; ++c) {
            // Blue is checked to be zero on the outer ring; together with the gray and fourth-byte
            // checks this makes all four border bytes zero.
            const bool border = r == 0 || c == 0 || r == ref.height - 1 || c == ref.width - 1;
            if (ref.at(r, c, 3) != 0 || ref.at(r, c, 1) != ref.at(r, c, 0) ||
                ref.at(r, c, 2) != ref.at(r, c, 0) || (border && ref.at(r, c, 0) != 0))
                return testing::AssertionFailure() << "reference pixel (" << r << ", " << c
                                                   << ") is not a gray value of its place";
        }
    }
    return testing::AssertionSuccess();
}

// Runs the fast versions and compares each with the reference byte for byte.
testing::AssertionResult fastMatchesReference(Picture& pic, const FilterSettings& s) {
    // A fast version is compared only against a reference that first passed its own shape check.
    const Output ref = runReference(pic, s);
    if (auto shape = referenceShapeHolds(ref); !shape) return shape;

    // The gray versions write one byte per pixel; decltype gives both entries the signature of the
    // public gray function.
    struct GrayVariant {
        const char* name;
        decltype(&pv::coloringBookFilterGray) fn;
    };
    for (const GrayVariant& v :
         {GrayVariant{"coloringBookFilterGray", pv::coloringBookFilterGray},
          GrayVariant{"portable", pv::detail::coloringBookFilterGrayPortable}}) {
        // A fresh canary-filled output for each variant, so one variant's writes cannot hide
        // another's.
        Output gray(pic.width, pic.height, 1);
        v.fn(pic.bytes.data(), pic.width, pic.height, pic.stride, gray.bytes.data(), gray.stride,
             s);
        if (!gray.canariesIntact())
            return testing::AssertionFailure() << v.name << " wrote past a row";
        // Each gray byte is compared with the reference's blue byte, which the shape check has
        // already shown equals its green and red.
        for (int r = 0; r < pic.height; ++r)
            for (int c = 0; c < pic.width; ++c)
                if (gray.at(r, c) != ref.at(r, c))
                    return testing::AssertionFailure()
                           << v.name << " at (" << r << ", " << c << "): " << int(gray.at(r, c))
                           << ", reference " << int(ref.at(r, c));
    }

    Output bgrx(pic.width, pic.height, 4);
    pv::ApplyColoringBookFilter(pic.bytes.data(), pic.width, pic.height, pic.stride,
                                bgrx.bytes.data(), bgrx.stride, s);
    // Both outputs started filled with the same canary and have the same stride, so comparing the
    // whole vectors also checks that padding was left alone.
    if (bgrx.bytes != ref.bytes) {
        // Runs only on a mismatch: it finds the first differing byte and reports its row as index
        // divided by stride, e.g. byte 85 with stride 35 lies in row 2.
        for (std::size_t i = 0; i < ref.bytes.size(); ++i)
            if (bgrx.bytes[i] != ref.bytes[i])
                return testing::AssertionFailure()
                       << "ApplyColoringBookFilter differs at byte " << i << " (row "
                       << i / std::size_t(ref.stride) << "): " << int(bgrx.bytes[i])
                       << ", reference " << int(ref.bytes[i]);
    }
    return testing::AssertionSuccess();
}

// --- The rule ------------------------------------------------------------------------------

TEST(ColoringBookValue, BandsAtTheirBoundsAndRounding) {
    struct Case {
        int L, E;
        FilterSettings s;
        int expected;
        const char* why;
    };
    // Black 60, gradient 180 and gray 50; the bounds in the cases below are chosen around these
    // values.
    const FilterSettings def{60, 180, 50};
    const FilterSettings wide{0, 200, 10};  // a 0.7 band from 11 to 200
    // Read off the cases: E up to gray gives 255, E above gray up to gradient gives (255 - E) x
    // 0.7, a larger E gives (255 - E) / 8, each rounded half to even, and L below black gives L.
    // The exact 85 x 0.7 is 59.5, which would round to 60; the expected 59 and 115 follow the
    // double-precision product.
    const Case cases[] = {
        {100, 0, def, 255, "flat is white"},
        {100, 50, def, 255, "E == gray is white"},
        {100, 51, def, 143, "E == gray + 1: 204 x 0.7 = 142.8"},
        {100, 180, def, 52, "E == gradient falls in the 0.7 band: 52.5 to even"},
        {100, 181, def, 9, "E == gradient + 1: 74 / 8 = 9.25"},
        {100, 250, def, 1, "E == 250: 5 / 8 = 0.625"},
        {100, 251, def, 0, "E == 251 is black"},
        {100, 510, def, 0, "the strongest edge is black"},
        {100, 190, wide, 46, "255 - E = 65: 45.5 to even 46"},
        {100, 200, wide, 38, "255 - E = 55: 38.5 to even 38"},
        {100, 243, def, 2, "255 - E = 12: 1.5 to even 2"},
        {100, 235, def, 2, "255 - E = 20: 2.5 to even 2"},
        {100, 170, wide, 59, "255 - E = 85: the double product is just below 59.5"},
        {100, 90, wide, 115, "255 - E = 165: the double product is just below 115.5"},
        {59, 300, def, 59, "dark: L below black keeps its level"},
        {60, 0, def, 255, "L == black is classed by its edges"},
        {0, 0, FilterSettings{0, 180, 50}, 255, "black 0 keeps nothing dark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.why << " (L " << c.L << ", E " << c.E << ", " << describe(c.s) << ")");
        EXPECT_EQ(int(pv::coloringBookValue(c.L, c.E, c.s)), c.expected);
    }
}

// Each case is a 3 x 3 picture whose only inner pixel is the centre; the four direct neighbours
// are set and the corners stay gray 100.
TEST(ColoringBookFilter, WorkedThreeByThreeExamples) {
    const FilterSettings s{60, 180, 50};
    struct Case {
        Color centre, left, right, above, below;
        int expected;
    };
    const Color gray100{100, 100, 100};
    // With flat vertical neighbours the results follow the left-right difference: 80 gives 175 x
    // 0.7 = 122.5, rounded to 122; 160 gives 66; 200 gives 55 / 8, rounded to 7; and 255 gives 0.
    // The second row's centre is darker than black 60 and keeps its level, 40.
    const Case cases[] = {
        {gray100, gray100, gray100, gray100, gray100, 255},
        {{30, 40, 50}, gray100, {200, 200, 200}, gray100, gray100, 40},
        {gray100, {60, 60, 60}, {140, 140, 140}, gray100, gray100, 122},
        {gray100, {20, 20, 20}, {180, 180, 180}, gray100, gray100, 66},
        {gray100, {0, 0, 0}, {200, 200, 200}, gray100, gray100, 7},
        {gray100, {0, 0, 0}, {255, 255, 255}, gray100, gray100, 0},
        {{90, 120, 150}, {10, 200, 30}, {170, 40, 230}, {80, 100, 140}, {120, 160, 100}, 4},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "row " << i + 1 << " of the worked table");
        // Default padding 0, so each row is exactly 12 bytes; the fill leaves junk in every fourth
        // byte for the filter to ignore.
        Picture pic(3, 3);
        // Every pixel is set to gray 100 first, so the corners have a known value.
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) pic.set(r, col, gray100);
        pic.set(1, 1, c.centre);
        pic.set(1, 0, c.left);
        pic.set(1, 2, c.right);
        pic.set(0, 1, c.above);
        pic.set(2, 1, c.below);

        const Output ref = runReference(pic, s);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(int(ref.at(1, 1, k)), c.expected);
        EXPECT_EQ(ref.at(1, 1, 3), 0);
        EXPECT_TRUE(referenceShapeHolds(ref));  // the eight border pixels are all zero
        EXPECT_TRUE(fastMatchesReference(pic, s));
    }
}

TEST(ColoringBookFilter, UniformPicturesAndTheDarkPath) {
    struct Uniform {
        const char* what;
        int level, black, expected;
    };
    // A uniform picture has no edges inside, so an inner pixel is white unless its level is below
    // black.
    const Uniform uniform[] = {
        {"at black or above: white", 100, 60, 255},
        {"below black: its own level", 30, 60, 30},
        {"black filter 0 keeps nothing dark", 0, 0, 255},
        {"black filter 1 keeps level 0", 0, 1, 0},
    };
    for (const Uniform& c : uniform) {
        SCOPED_TRACE(c.what);
        const FilterSettings s{c.black, 180, 50};
        Picture pic(6, 5);
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 6; ++col) pic.set(r, col, {c.level, c.level, c.level});
        const Output ref = runReference(pic, s);
        // Only the inner 3 x 4 pixels are checked here; the border ring is zero by the reference's
        // shape.
        for (int r = 1; r < 4; ++r)
            for (int col = 1; col < 5; ++col) EXPECT_EQ(int(ref.at(r, col)), c.expected);
        EXPECT_TRUE(fastMatchesReference(pic, s));
    }

    // A pixel of level 60 between black and white (E = 255).
    struct Edge {
        const char* what;
        int black, expected;
    };
    // Pixel (1, 2) lies between black on its left and white on its right. With black 60 it is not
    // dark, and E = 255 is above gradient 180, giving 0 / 8 = 0; with black 61 it keeps its level
    // of 60.
    for (const Edge& c : {Edge{"level equal to black is classed by its edges", 60, 0},
                          Edge{"level one below black keeps its level", 61, 60}}) {
        SCOPED_TRACE(c.what);
        const FilterSettings s{c.black, 180, 50};
        Picture pic(5, 3);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 5; ++col) pic.set(r, col, {60, 60, 60});
        pic.set(1, 1, {0, 0, 0});
        pic.set(1, 3, {255, 255, 255});
        EXPECT_EQ(int(runReference(pic, s).at(1, 2)), c.expected);
        EXPECT_TRUE(fastMatchesReference(pic, s));
    }
}

TEST(ColoringBookFilter, PicturesUnderThreePixelsAreAllBlack) {
    // A picture under three pixels wide or high has no pixel off its outer ring, so every byte of
    // the reference, fourth bytes included, must be 0.
    const std::array<std::array<int, 2>, 7> sizes{
        {{1, 1}, {2, 2}, {1, 9}, {9, 1}, {2, 9}, {9, 2}, {2, 40}}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        Picture pic(w, h, 0, 0xFF);  // white everywhere: any computed pixel would show
        // FilterSettings{} takes its default members, whatever they are; the output must be all
        // zero regardless.
        const Output ref = runReference(pic, FilterSettings{});
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                for (int k = 0; k < 4; ++k) ASSERT_EQ(ref.at(r, c, k), 0);
        EXPECT_TRUE(fastMatchesReference(pic, FilterSettings{}));
    }
}

// --- Fast versions against the reference ---------------------------------------------------

enum class Content { Noise, Photo, BlackAndWhite };

// Random bytes go everywhere first; Noise keeps them as they are, while the other contents
// overwrite only the three colour bytes of each pixel.
void paint(Picture& pic, Content content, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : pic.bytes) b = std::uint8_t(byte(rng));  // junk in padding and fourth bytes
    for (int r = 0; r < pic.height; ++r) {
        for (int c = 0; c < pic.width; ++c) {
            switch (content) {
                case Content::Noise:
                    break;
                case Content::Photo: {
                    // Smooth shading with hard steps and a little noise: dark, white, gray bands.
                    const int base = (r * 7 + c * 3) % 200 + ((c / 11 + r / 7) % 2) * 40;
                    for (int k = 0; k < 3; ++k)
                        pic.at(r, c)[k] =
                            std::uint8_t(std::clamp(base + 10 * k + byte(rng) % 9 - 4, 0, 255));
                    break;
                }
                case Content::BlackAndWhite: {
                    // Each pixel is black or white with equal chance, since the draw covers 0 to
                    // 255 and splits it at 128.
                    const std::uint8_t v = byte(rng) < 128 ? 0 : 255;
                    for (int k = 0; k < 3; ++k) pic.at(r, c)[k] = v;
                    break;
                }
            }
        }
    }
}

TEST(ColoringBookFilter, FastVersionsMatchReferenceOnEveryEdgeStrength) {
    // Column c of the middle row has E = c - 1 from its vertical neighbours alone: every edge
    // strength from 0 to 255 with the row itself flat.
    const int width = 258;
    Picture pic(width, 3);
    for (int c = 0; c < width; ++c) {
        // Row 0 holds D = 3(c - 1), filling blue, then green, then red, e.g. c = 100 gives D = 297
        // as {255, 42, 0}; row 2 is black and row 1 a flat 200.
        const int D = 3 * std::max(c - 1, 0);
        pic.set(0, c, {std::min(D, 255), std::clamp(D - 255, 0, 255), std::clamp(D - 510, 0, 255)});
        pic.set(1, c, {200, 200, 200});
        pic.set(2, c, {0, 0, 0});
    }
    // Each of the eight slider combinations puts the gray and gradient bounds at different
    // columns.
    for (int black : {0, 80})
        for (int gradient : {70, 200})
            for (int gray : {10, 70}) {
                const FilterSettings s{black, gradient, gray};
                SCOPED_TRACE(describe(s));
                EXPECT_TRUE(fastMatchesReference(pic, s));
            }
}

TEST(ColoringBookFilter, FastVersionsMatchReferenceOnSyntheticPictures) {
    struct Size {
        int w, h;
    };
    std::vector<Size> sizes{{1, 1}, {1, 17},  {17, 1}, {2, 17},    {17, 2},
                            {3, 3}, {35, 39}, {17, 5}, {1000, 700}};
    // Widths just below, at and just above 8, 16, 32, 64 and 96, each four rows high.
    for (int w : {7, 8, 9, 15, 16, 17, 31, 32, 33, 34, 35, 36, 63, 64, 65, 66, 67, 97, 98})
        sizes.push_back({w, 4});
    // Sizes past the reach of 16-bit row and column offsets.
    for (Size big : {Size{8193, 3}, Size{3, 8194}, Size{9000, 4}}) sizes.push_back(big);

    std::vector<FilterSettings> extremes;
    for (int black : {0, 80})
        for (int gradient : {70, 200})
            for (int gray : {10, 70}) extremes.push_back({black, gradient, gray});
    // Beyond the sliders' ranges the rule still holds.
    extremes.push_back({300, -5, -1});
    extremes.push_back({-3, 400, 300});

    // A fixed seed paints the same pictures and draws the same settings on every run.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> black(0, 80), gradient(70, 200), gray(10, 70);
    for (const Size& size : sizes) {
        // Of the sizes here, only 1000 x 700 passes 100000 pixels; it gets the ten extreme
        // settings only when there is no padding.
        const bool large = std::int64_t{size.w} * size.h > 100000;
        for (Content content : {Content::Noise, Content::Photo, Content::BlackAndWhite}) {
            for (std::ptrdiff_t padding : {0, 12}) {
                Picture pic(size.w, size.h, padding);
                paint(pic, content, rng);
                // One random setting within the sliders' ranges, drawn anew for each picture.
                std::vector<FilterSettings> settings{{black(rng), gradient(rng), gray(rng)}};
                if (!large || padding == 0)
                    settings.insert(settings.end(), extremes.begin(), extremes.end());
                for (const FilterSettings& s : settings) {
                    SCOPED_TRACE(testing::Message()
                                 << size.w << " x " << size.h << ", content " << int(content)
                                 << ", row padding " << padding << ", " << describe(s));
                    // ASSERT stops the test at the first picture where a fast version differs, so
                    // one fault does not flood the log.
                    ASSERT_TRUE(fastMatchesReference(pic, s));
                }
            }
        }
    }
}

}  // namespace
