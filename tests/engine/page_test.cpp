// SPDX-License-Identifier: GPL-3.0-or-later
// A page beyond the filter: reduced to the page size, values chosen per photo, specks removed.
// Each kernel against a slow, obvious twin; the page call for its order of steps and turns; and
// the defaults for being the filter alone.

#include "engine/pixels/filterpicture.h"
#include "engine/pixels/autovalues.h"
#include "engine/pixels/coloringbookfilter.h"
#include "engine/run/conversion.h"
#include "engine/pixels/orientation.h"
#include "engine/run/page.h"
#include "engine/pixels/pagesize.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/pixels/specks.h"
#include "engine/base/workmemory.h"
#include "testsupport.h"
#include "turns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using T = QImageIOHandler::Transformation;
using pvtest::grayQImage;
using pvtest::kTurns;

// Random BGRX bytes, extremes included, so that sums and rounding meet their limits.
QImage randomPhoto(int w, int h, unsigned seed, int levels = 256) {
    // Format_RGB32 stores four bytes per pixel, so each row holds 4 × w bytes and the loop below
    // fills them all.
    QImage img(w, h, QImage::Format_RGB32);
    // A fixed seed draws the same photo on every run, so a failing case can be repeated.
    std::mt19937 rng(seed);
    // With levels = 2 the pick is 0 or 1, scaled below to 0 or 255; with 256 the drawn byte is
    // used as it is.
    std::uniform_int_distribution<int> pick(0, levels - 1);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = img.scanLine(y);
        // Every byte of the row is drawn, the unused fourth byte of each pixel too.
        for (int i = 0; i < 4 * w; ++i)
            row[i] = std::uint8_t(levels == 256 ? pick(rng) : pick(rng) * 255 / (levels - 1));
    }
    return img;
}

// ---------------------------------------------------------------------------------------------
// Page size

// Every page pixel from every photo pixel, by the overlap of their squares in exact integers.
QImage slowReduce(const QImage& src, int dw, int dh) {
    // Sizes are held as 64-bit so the unit products and weighted sums below stay exact.
    const std::int64_t sw = src.width(), sh = src.height();
    QImage out(dw, dh, QImage::Format_RGB32);
    // Length of the common part of the half-open spans [a0, a1) and [b0, b1), or 0 when they do
    // not meet; for example [17, 34) and [0, 35) share 17.
    auto overlap = [](std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
        return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
    };
    // For each page pixel and each of the first three bytes the sum runs over the whole photo; a
    // photo pixel that does not touch the page pixel adds an overlap of 0, which makes this slow
    // but plain.
    for (int Y = 0; Y < dh; ++Y)
        for (int X = 0; X < dw; ++X)
            for (int k = 0; k < 3; ++k) {
                std::int64_t sum = 0;
                for (int y = 0; y < sh; ++y)
                    for (int x = 0; x < sw; ++x) {
                        // A photo pixel is dw (dh) units wide, a page pixel sw (sh).
                        const std::int64_t a = overlap(x * dw, (x + 1) * dw, X * sw, (X + 1) * sw) *
                                               overlap(y * dh, (y + 1) * dh, Y * sh, (Y + 1) * sh);
                        // a is the shared area in square units, and the weights of one page pixel
                        // add up to the area it covers.
                        sum += a * src.constScanLine(y)[4 * x + k];
                    }
                // Both images span sw × dw by sh × dh units, so each page pixel covers sw × sh
                // square units, and total is that area.
                const std::int64_t total = sw * sh;
                // Rounds the mean to nearest with halves going up: sum = 127.5 × total gives (255
                // total + total) / (2 total) = 128.
                out.scanLine(Y)[4 * X + k] = std::uint8_t((2 * sum + total) / (2 * total));
            }
    // The fourth byte of every page pixel is set to 255 after the sums, which never touch it.
    for (int Y = 0; Y < dh; ++Y)
        for (int X = 0; X < dw; ++X) out.scanLine(Y)[4 * X + 3] = 255;
    return out;
}

QImage fastReduce(const QImage& src, int dw, int dh) {
    QImage out(dw, dh, QImage::Format_RGB32);
    // The output is filled with a pattern first, so a page pixel the kernel leaves unwritten keeps
    // these bytes rather than zeros.
    out.fill(0x12345678);
    // Each image passes its own bytesPerLine, so the kernel must step rows by stride rather than
    // by width.
    pv::reduceByAreaAveraging(src.constBits(), src.width(), src.height(), src.bytesPerLine(),
                              out.bits(), dw, dh, out.bytesPerLine());
    return out;
}

// Photo size sw × sh and page size dw × dh of one reduction.
struct ReduceCase {
    int sw, sh, dw, dh;
};
// gtest calls this to name a case in its output, as in 35x39 -> 17x19.
void PrintTo(const ReduceCase& c, std::ostream* os) {
    *os << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
}
class Reduction : public testing::TestWithParam<ReduceCase> {};

TEST_P(Reduction, EqualsTheExactAreaMean) {
    const ReduceCase c = GetParam();
    for (const int levels : {256, 2}) {  // random bytes; only 0 and 255 (largest sums, ties)
        SCOPED_TRACE(levels);
        // The seed comes from the size, so each case has its own photo and a rerun draws it again.
        const QImage photo = randomPhoto(c.sw, c.sh, unsigned(c.sw * 131 + c.sh), levels);
        const QImage exact = slowReduce(photo, c.dw, c.dh);
        // The fast kernel must agree byte for byte with the exact area mean, the fourth byte
        // included.
        EXPECT_EQ(fastReduce(photo, c.dw, c.dh), exact);
        // Gray pixels (the photo's blue bytes) reduce like one channel of four.
        std::vector<std::uint8_t> gray(std::size_t(c.sw) * c.sh), small(std::size_t(c.dw) * c.dh, 7);
        // The gray plane is packed: its stride is its width, and the same holds for small.
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x) gray[std::size_t(y) * c.sw + x] = photo.constScanLine(y)[4 * x];
        // small starts filled with 7, so a byte the gray kernel skips keeps 7 and stands out
        // against the exact value.
        pv::reduceGrayByAreaAveraging(gray.data(), c.sw, c.sh, c.sw, small.data(), c.dw, c.dh, c.dw);
        // The gray result must equal the first byte of each exact page pixel; a failure prints its
        // position.
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                ASSERT_EQ(small[std::size_t(y) * c.dw + x], exact.constScanLine(y)[4 * x]) << x << "," << y;
    }
}

// The sizes cover odd factors such as 35 to 17, factors just below 1 (35 to 34, 250 to 249), no
// reduction at all (5 × 3, 1 × 1), a single row or column, different factors per axis (97 to 3
// while 61 stays 61) and a reduction to one pixel.
INSTANTIATE_TEST_SUITE_P(
    OddSizesAndFactors, Reduction,
    testing::ValuesIn(std::vector<ReduceCase>{
        {35, 39, 17, 19}, {35, 39, 34, 38}, {101, 7, 50, 3}, {64, 48, 64, 47}, {9, 9, 1, 1},
        {1, 50, 1, 7},    {37, 23, 36, 22}, {300, 200, 7, 5}, {5, 3, 5, 3},   {97, 61, 3, 61},
        {2, 2, 1, 1},     {61, 47, 20, 15}, {1, 1, 1, 1},     {250, 3, 249, 2}}));

// The long edge becomes maxSide and the short edge scales by the same ratio, rounded to nearest:
// 4224 × 3168 at 1600 gives 3168 × 1600 / 4224 = 1200, 3 × 5 at 4 gives 2.4, so 2, and 65500 ×
// 4096 at 2400 gives 150.08, so 150. A photo already within the limit, or a maxSide of 0, keeps
// its size.
TEST(PageSize, LongEdgeExactlyTheLimitOtherRoundedNeverEnlarged) {
    struct Case {
        pv::PixelSize photo;
        int maxSide;
        pv::PixelSize page;
    } const cases[] = {
        {{4224, 3168}, 1600, {1600, 1200}}, {{3168, 4224}, 1600, {1200, 1600}},
        {{1000, 1000}, 1600, {1000, 1000}}, {{1600, 900}, 1600, {1600, 900}},
        {{1601, 3}, 1600, {1600, 3}},       {{4000, 1}, 1200, {1200, 1}},
        {{1, 4000}, 1200, {1, 1200}},       {{4, 1}, 2, {2, 1}},  // 0.5 rounds up
        {{3, 5}, 4, {2, 4}},                {{2401, 2401}, 2400, {2400, 2400}},
        {{5000, 3000}, 0, {5000, 3000}},    {{61, 47}, 20, {20, 15}},
        {{65500, 4096}, 2400, {2400, 150}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.photo.width) + "x" + std::to_string(c.photo.height) +
                     " at " + std::to_string(c.maxSide));
        const pv::PixelSize got = pv::reducedSize(c.photo, c.maxSide);
        EXPECT_EQ(got.width, c.page.width);
        EXPECT_EQ(got.height, c.page.height);
    }
}

// ---------------------------------------------------------------------------------------------
// Speck removal

// '#' ink 0, 'x' ink 199, 'o' paper 200, '.' paper 255.
struct Sheet {
    // A gray page whose stride equals its width: px holds the rows one after another.
    int width = 0, height = 0;
    std::vector<std::uint8_t> px;
};
// Builds a sheet from rows of characters; there must be at least one row, since rows[0] is read,
// and every row must be as long as the first.
Sheet sheet(const std::vector<std::string>& rows) {
    Sheet s;
    s.height = int(rows.size());
    s.width = int(rows[0].size());
    for (const std::string& r : rows)
        for (const char ch : r)
            s.px.push_back(ch == '#' ? 0 : ch == 'x' ? 199 : ch == 'o' ? 200 : 255);
    return s;
}

// One speck case: the page before, the size a piece needs to stay, and the page expected after.
struct SpeckCase {
    const char* name;
    std::vector<std::string> before;
    int minPixels;
    std::vector<std::string> after;
};
void PrintTo(const SpeckCase& c, std::ostream* os) { *os << c.name; }
class Specks : public testing::TestWithParam<SpeckCase> {};

TEST_P(Specks, PiecesBelowTheSizeBecomeWhite) {
    const SpeckCase& c = GetParam();
    Sheet s = sheet(c.before);
    const Sheet want = sheet(c.after);
    // The stride passed equals the width, so the rows follow each other with no padding.
    pv::removeSpecks(s.px.data(), s.width, s.height, s.width, c.minPixels);
    EXPECT_EQ(s.px, want.px);
}

// Pieces join through all eight neighbours, diagonals included. In ArmsJoinedLater the two arms
// meet only in the bottom row, 2 + 2 + 5 = 9 pixels, so a minimum of 9 keeps them and 10 clears
// them all; the spiral is one piece of 5 + 2 + 3 + 4 + 1 + 6 = 21 pixels.
INSTANTIATE_TEST_SUITE_P(
    Pieces, Specks,
    testing::ValuesIn(std::vector<SpeckCase>{
        {"OnePixelGoes", {"...", ".#.", "..."}, 2, {"...", "...", "..."}},
        {"SizeOneKeepsAll", {"...", ".#.", "..."}, 1, {"...", ".#.", "..."}},
        {"ThreeGoFourStay", {"###..", ".....", "..###", "...#."}, 4,
         {".....", ".....", "..###", "...#."}},
        {"DiagonalChainIsOnePiece", {"#....", ".#...", "..#..", "...#."}, 4,
         {"#....", ".#...", "..#..", "...#."}},
        {"GapsSplitTheChain", {"#....", ".....", "..#..", "...#."}, 2,
         {".....", ".....", "..#..", "...#."}},
        {"AntiDiagonalTouches", {"...#", "..#.", ".#..", "#..."}, 4,
         {"...#", "..#.", ".#..", "#..."}},
        {"199IsInk200IsNot", {"##x..", ".....", "##o.."}, 3, {"##x..", ".....", "..o.."}},
        {"ArmsJoinedLaterAreOnePiece", {"#...#", "#...#", "#####"}, 9,
         {"#...#", "#...#", "#####"}},
        {"ArmsJoinedLaterStillTooSmall", {"#...#", "#...#", "#####"}, 10,
         {".....", ".....", "....."}},
        {"ZigzagOfRuns", {"#.#.#", ".#.#.", "....."}, 5, {"#.#.#", ".#.#.", "....."}},
        {"TwoPiecesSideBySide", {"##.##", "##.#.", "....."}, 4,
         {"##...", "##...", "....."}},
        {"RightAndBottomEdges", {"....#", "....#", "...##"}, 5, {".....", ".....", "....."}},
        {"SpiralThroughManyRows",
         {"#####.", "#...#.", "#.#.#.", "#.###.", "#.....", "######"}, 21,
         {"#####.", "#...#.", "#.#.#.", "#.###.", "#.....", "######"}},
    }));

// Flood fill with a queue: the obvious way to find pieces.
void slowRemoveSpecks(std::vector<std::uint8_t>& px, int w, int h, int minPixels) {
    // seen marks every pixel already placed in a piece, so each ink pixel belongs to exactly one
    // piece.
    std::vector<int> seen(px.size(), 0);
    for (int start = 0; start < w * h; ++start) {
        // Values of 200 and above are paper; a pixel that is paper or already in a piece starts
        // nothing.
        if (seen[std::size_t(start)] || px[std::size_t(start)] >= 200) continue;
        std::vector<int> piece{start};
        seen[std::size_t(start)] = 1;
        // piece doubles as the queue: i walks it while neighbours are pushed onto its end, and the
        // walk ends when i catches up with the size.
        for (std::size_t i = 0; i < piece.size(); ++i) {
            const int x = piece[i] % w, y = piece[i] / w;
            // The 3 × 3 block around the pixel, its centre included; the centre is already seen,
            // so the check below skips it.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const int n = ny * w + nx;
                    if (seen[std::size_t(n)] || px[std::size_t(n)] >= 200) continue;
                    seen[std::size_t(n)] = 1;
                    piece.push_back(n);
                }
        }
        // A piece smaller than minPixels turns to 255; with a minimum of 1 or less nothing
        // changes.
        if (int(piece.size()) < minPixels)
            for (const int p : piece) px[std::size_t(p)] = 255;
    }
}

// The kernel must match the flood fill on random pages of several sizes, ink shares and minimums,
// single rows and columns included, with three seeds each.
TEST(Specks, RandomPagesAgreeWithAFloodFill) {
    struct Case {
        int w, h, inkPercent, minPixels;
    } const cases[] = {{1, 1, 50, 2},   {1, 40, 50, 3},  {40, 1, 50, 3},   {37, 23, 30, 4},
                       {64, 64, 45, 6}, {64, 64, 55, 30}, {101, 77, 20, 3}, {200, 150, 50, 12}};
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " ink " +
                         std::to_string(c.inkPercent) + "% min " + std::to_string(c.minPixels) +
                         " seed " + std::to_string(seed));
            std::mt19937 rng(seed);
            std::uniform_int_distribution<int> percent(0, 99), value(0, 255);
            // A stride wider than the row: bytes past it must stay untouched.
            const int stride = c.w + 3;
            // The padding after each row starts at 100, a value that counts as ink, and must still
            // be 100 afterwards.
            std::vector<std::uint8_t> page(std::size_t(stride) * c.h, 100);
            std::vector<std::uint8_t> plain(std::size_t(c.w) * c.h);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const int v = value(rng);
                    const bool ink = percent(rng) < c.inkPercent;
                    // Ink spreads over 0 to 199 and paper over 200 to 255: v = 255 gives 199 or
                    // 255, v = 0 gives 0 or 200.
                    const std::uint8_t px = std::uint8_t(ink ? v * 199 / 255 : 200 + v * 55 / 255);
                    // The same pixel goes into the strided page for the kernel and into the packed
                    // copy for the flood fill.
                    page[std::size_t(y) * stride + x] = plain[std::size_t(y) * c.w + x] = px;
                }
            slowRemoveSpecks(plain, c.w, c.h, c.minPixels);
            pv::removeSpecks(page.data(), c.w, c.h, stride, c.minPixels);
            for (int y = 0; y < c.h; ++y) {
                for (int x = 0; x < c.w; ++x)
                    ASSERT_EQ(page[std::size_t(y) * stride + x], plain[std::size_t(y) * c.w + x])
                        << "at " << x << "," << y;
                // Bytes between the width and the stride must be left as they were.
                for (int x = c.w; x < stride; ++x) ASSERT_EQ(page[std::size_t(y) * stride + x], 100);
            }
        }
    }
}

// The expected values equal the pixel count divided by 50 000, rounded to nearest but not below 4:
// 1600 × 1200 = 1 920 000 gives 38.4, so 38, 4224 × 3168 = 13 381 632 gives 267.6, so 268, and 100
// × 100 gives 0.2, held at 4.
TEST(Specks, TheSmallestKeptPieceGrowsWithThePage) {
    EXPECT_EQ(pv::smallestKeptPiece(100, 100), 4);
    EXPECT_EQ(pv::smallestKeptPiece(0, 0), 4);
    EXPECT_EQ(pv::smallestKeptPiece(1600, 1200), 38);   // 38.4
    EXPECT_EQ(pv::smallestKeptPiece(4224, 3168), 268);  // 267.6
}

// ---------------------------------------------------------------------------------------------
// Automatic values

// E of every inner pixel, written out as the filter's reference does.
pv::EdgeHistogram slowHistogram(const QImage& img) {
    // Zero-initialised, one bin per edge strength E.
    pv::EdgeHistogram h{};
    // Only pixels with all four neighbours count, so a photo under three pixels on either side
    // gives an empty histogram.
    for (int y = 1; y + 1 < img.height(); ++y)
        for (int x = 1; x + 1 < img.width(); ++x) {
            int D = 0;
            for (int k = 0; k < 3; ++k) {
                // D adds, over the first three bytes, the difference between the pixels above and
                // below and the one between the pixels left and right; it ranges from 0 to 6 × 255
                // = 1530.
                D += std::abs(img.constScanLine(y - 1)[4 * x + k] - img.constScanLine(y + 1)[4 * x + k]);
                D += std::abs(img.constScanLine(y)[4 * x - 4 + k] - img.constScanLine(y)[4 * x + 4 + k]);
            }
            // E = (D + 1) / 3 is D / 3 rounded to nearest: D = 4 gives 1, D = 5 gives 2, and D =
            // 1530 gives 510.
            ++h[std::size_t((D + 1) / 3)];
        }
    return h;
}

// Both the dispatched kernel and the portable one must equal the slow histogram, on photos with no
// inner pixel (1 × 1, 2 × 9, 9 × 2), with one inner pixel or one inner row, and on wider ones.
TEST(AutoValues, TheHistogramHoldsEveryInnerPixelsEdgeStrength) {
    const QSize sizes[] = {{1, 1}, {2, 9}, {9, 2}, {3, 3}, {5, 4}, {6, 3}, {35, 39}, {257, 5}};
    for (const QSize size : sizes)
        for (const int levels : {256, 2}) {  // 2 levels: E up to 510, far past the filter's 250
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
            // A copy with a wider stride: the bytes past each row must not count.
            const QImage img = randomPhoto(size.width(), size.height(), 7, levels);
            QImage padded(size.width() + 3, size.height(), QImage::Format_RGB32);
            // The padding is white, so if it were read as a neighbour it would add strong edges at
            // the row ends.
            padded.fill(Qt::white);
            // Copies the 4 × width bytes of each row; the padding past them stays white.
            for (int y = 0; y < size.height(); ++y)
                std::memcpy(padded.scanLine(y), img.constScanLine(y), 4 * std::size_t(size.width()));
            // The slow histogram comes from the unpadded photo, so counting any padding would make
            // the two differ.
            const pv::EdgeHistogram want = slowHistogram(img);
            EXPECT_EQ(pv::edgeHistogram(padded.constBits(), size.width(), size.height(),
                                        padded.bytesPerLine()),
                      want);
            EXPECT_EQ(pv::detail::edgeHistogramPortable(padded.constBits(), size.width(),
                                                        size.height(), padded.bytesPerLine()),
                      want);
        }
}

// The cases trace the rule: with 92 pixels at E 0 and 8 at E 30, 8 % lie above 10 and gray stays
// 10; with 9 at E 30 gray rises to 30, and one more pixel at E 25 stops it at 25, where 8 % lie
// above. Gradient climbs from 70 to 150 when 4 % lie above 70, but not when exactly 3 % do. Gray
// stays within 10 to 70 and gradient within 70 to 200.
TEST(AutoValues, TheRuleOnHistograms) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> counts;  // (E, pixels)
        int gray, gradient;
    } const cases[] = {
        {"NoPixels", {}, 10, 70},
        {"Flat", {{0, 1000}}, 10, 70},
        {"EightPercentAboveIsAllowed", {{0, 92}, {30, 8}}, 10, 70},
        {"NinePercentAboveWaitsForThem", {{0, 91}, {30, 9}}, 30, 70},
        {"TheEighthPercentFromBelow", {{0, 91}, {25, 1}, {30, 8}}, 25, 70},
        {"GradientAtThreePercent", {{0, 90}, {40, 6}, {150, 4}}, 40, 150},
        {"GradientAtExactlyThreePercent", {{0, 90}, {40, 7}, {150, 3}}, 40, 70},
        {"BusyPhotoTopsTheRanges", {{300, 100}}, 70, 200},
        {"StrongEdgesBeyondTheFilter", {{0, 95}, {510, 5}}, 10, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pv::EdgeHistogram h{};
        // Each pair adds its pixel count to the bin of its E; an empty list leaves every bin at
        // zero.
        for (const auto& [e, n] : c.counts) h[std::size_t(e)] += std::uint64_t(n);
        const pv::FilterSettings s = pv::autoValuesFromHistogram(h);
        // black is 0 in every case, whatever the histogram.
        EXPECT_EQ(s.black, 0);
        EXPECT_EQ(s.gray, c.gray);
        EXPECT_EQ(s.gradient, c.gradient);
    }
}

// Gray columns, the same on every row: E of an inner pixel is the difference of its left and
// right neighbours. A spike of height a in flat gray gives E = a on the two pixels beside it.
QImage spikes(int innerWidth, const std::vector<std::pair<int, int>>& heights, int rows) {
    // Every column is 100 unless a spike sits on it; the two extra columns are the left and right
    // border, which have no E of their own.
    std::vector<int> column(std::size_t(innerWidth) + 2, 100);
    // Spikes go at columns 3, 7, 11 and so on; each raises E on the pixels beside it (2 and 4 for
    // the first), and at four apart no pixel lies beside two spikes. innerWidth must be at least
    // four times the number of spikes, and 100 + a must stay within 255.
    int at = 3;
    for (const auto& [a, count] : heights)
        for (int i = 0; i < count; ++i, at += 4) column[std::size_t(at)] = 100 + a;
    QImage img(innerWidth + 2, rows, QImage::Format_RGB32);
    // The same column on every row gives no vertical difference, so beside a spike D = 3 × a and E
    // = (3a + 1) / 3 = a.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < innerWidth + 2; ++x) {
            const int v = column[std::size_t(x)];
            img.setPixel(x, y, qRgb(v, v, v));
        }
    return img;
}

// Per row, 10 % of the inner pixels lie above 10 but only 4 % above 40, so gray is 40; 4 % above
// 70 lifts gradient to 150. Random noise tops both ranges, and a flat photo keeps the lowest
// values.
TEST(AutoValues, ChosenFromThePhotosOwnEdges) {
    struct Case {
        const char* name;
        QImage photo;
        int gray, gradient;
    } const cases[] = {
        // 100 inner columns: 6 % at E = 40 and 4 % at E = 150.
        {"KnownEdges", spikes(100, {{40, 3}, {150, 2}}, 9), 40, 150},
        {"FlatPhoto", spikes(50, {}, 5), 10, 70},
        {"Noise", randomPhoto(60, 40, 3), 70, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pv::FilterSettings s = pv::autoFilterSettings(c.photo);
        EXPECT_EQ(s.black, 0);
        EXPECT_EQ(s.gray, c.gray);
        EXPECT_EQ(s.gradient, c.gradient);
        // Another format gives the same values.
        EXPECT_EQ(pv::autoFilterSettings(c.photo.convertToFormat(QImage::Format_RGB888)).gray, c.gray);
    }
}

// ---------------------------------------------------------------------------------------------
// The page

TEST(Page, DefaultsAreTheFilterAlone) {
    const QImage photo = pvtest::makeTestPicture(37, 23, 5);
    const pv::FilterSettings filter{30, 120, 25};
    // The reference filter writes four bytes per pixel; the first of each is taken as the page's
    // gray value.
    std::vector<std::uint8_t> ref(std::size_t(photo.width()) * photo.height() * 4);
    pv::coloringBookFilterReference(photo.constBits(), photo.width(), photo.height(),
                                    photo.bytesPerLine(), ref.data(), 4 * photo.width(), filter);
    pv::GrayImage expected = pv::GrayImage::allocate(photo.width(), photo.height());
    for (std::size_t i = 0; i < std::size_t(photo.width()) * photo.height(); ++i)
        expected.pixels[i] = ref[4 * i];
    pv::WorkMemory memory;
    // Each turn is checked with no work memory and with one memory reused across turns; both must
    // give the filtered photo turned upright and report the given settings as used.
    for (const T turn : kTurns) {
        SCOPED_TRACE(int(turn));
        const QImage want =
            grayQImage(pv::turnUpright(pv::filterPicture(photo, filter), turn));
        for (pv::WorkMemory* m : {static_cast<pv::WorkMemory*>(nullptr), &memory}) {
            const pv::Page page = pv::makePage(photo, turn, filter, {}, m);
            EXPECT_EQ(grayQImage(page.gray), want);
            EXPECT_EQ(page.used.black, filter.black);
            EXPECT_EQ(page.used.gradient, filter.gradient);
            EXPECT_EQ(page.used.gray, filter.gray);
        }
    }
    // Unturned, the page must also equal the reference filter itself.
    EXPECT_EQ(grayQImage(pv::makePage(photo, T::TransformationNone, filter, {}).gray),
              grayQImage(expected));
    // A page size the photo already fits changes nothing.
    EXPECT_EQ(grayQImage(pv::makePage(photo, T::TransformationNone, filter, {false, 37, false}).gray),
              grayQImage(expected));
}

// The stored photo with each turn gives the page of the upright photo, whichever options are on.
TEST(Page, EveryTurnGivesThePageOfTheUprightPhoto) {
    // 61 × 38 is not square, so a turn that swaps the axes changes the size as well as the pixels.
    const QImage upright = pvtest::makeTestPicture(61, 38, 9);
    const pv::FilterSettings filter{30, 120, 25};
    using pv::LineWidth;
    using pv::PageStyle;
    // Auto values, page side, speck removal and style in several mixes, including a side of 17 and
    // Outlines with bold lines.
    const pv::PageOptions optionSets[] = {
        {false, 25, false}, {true, 0, false}, {false, 0, true}, {true, 25, true}, {true, 17, true},
        {false, 0, false, PageStyle::Outlines}, {false, 40, true, PageStyle::Outlines, 5, LineWidth::Bold}};
    pv::WorkMemory memory;
    for (const pv::PageOptions& options : optionSets) {
        // The upright photo, unturned, gives what every turn must match.
        const pv::Page want = pv::makePage(upright, T::TransformationNone, filter, options);
        const QImage wanted = grayQImage(want.gray);
        bool inked = false;  // a blank page would agree with any turn
        for (int y = 0; y < wanted.height() && !inked; ++y)
            for (int x = 0; x < wanted.width() && !inked; ++x) inked = qGray(wanted.pixel(x, y)) < 100;
        EXPECT_TRUE(inked);
        for (const T turn : kTurns) {
            SCOPED_TRACE("auto " + std::to_string(options.autoValues) + " side " +
                         std::to_string(options.maxSide) + " specks " +
                         std::to_string(options.despeckle) + " style " +
                         std::to_string(int(options.style)) + " turn " + std::to_string(int(turn)));
            // The stored photo: what, turned by `turn`, is the upright one.
            QImage stored = upright;
            // Applies the turn until it brings back the upright photo: the identity stops at once,
            // a turn of order 2 stops after one step with stored = turn(upright), and one of order
            // 4 runs all three steps and leaves turn³(upright).
            for (int k = 0; k < 3; ++k) {
                QImage back = stored;
                pv::turnUpright(back, turn);
                if (back == upright) break;
                stored = back;  // turns are of order 1, 2 or 4: applying again finds the inverse
            }
            // Checks that the stored photo really turns into the upright one before the page is
            // made from it.
            QImage check = stored;
            pv::turnUpright(check, turn);
            ASSERT_EQ(check, upright);
            // The same WorkMemory serves every option set and turn.
            const pv::Page page = pv::makePage(stored, turn, filter, options, &memory);
            EXPECT_EQ(grayQImage(page.gray), grayQImage(want.gray));
            // With auto values on, the chosen gray and gradient must not depend on the turn
            // either.
            EXPECT_EQ(page.used.gray, want.used.gray);
            EXPECT_EQ(page.used.gradient, want.used.gradient);
        }
    }
}

// The steps in their order: reduce, choose the values on the reduced photo, filter, clear specks.
TEST(Page, ReducesThenChoosesThenFiltersThenClears) {
    // 120 × 80 at a side of 30 reduces exactly to 30 × 20, a factor of 4 on each axis.
    const QImage photo = pvtest::makeTestPicture(120, 80, 4);
    const QImage reduced = slowReduce(photo, 30, 20);
    // Values are chosen on the reduced photo, not the full one.
    const pv::FilterSettings chosen = pv::autoFilterSettings(reduced);
    pv::GrayImage want = pv::filterPicture(reduced, chosen);
    // Specks are cleared last, on the filtered 30 × 20 page, with a minimum of 4 pixels and a
    // stride of 30.
    pv::removeSpecks(want.pixels.get(), 30, 20, 30, 4);

    // The filter given is {60, 180, 50}, but with auto values on the page uses and reports the
    // chosen values instead.
    const pv::Page page = pv::makePage(photo, T::TransformationNone, {60, 180, 50}, {true, 30, true});
    EXPECT_EQ(grayQImage(page.gray), grayQImage(want));
    EXPECT_EQ(page.used.black, 0);
    EXPECT_EQ(page.used.gray, chosen.gray);
    EXPECT_EQ(page.used.gradient, chosen.gradient);
}

// 61 × 47 at a side of 20 gives 47 × 20 / 61 = 15.4, so 20 × 15; at 16 it gives 12.3, so 16 × 12.
TEST(Page, ConvertFileWritesAPageOfTheReducedSize) {
    pvtest::ScratchDir dir;
    const QImage photo = pvtest::makeTestPicture(61, 47, 7);
    ASSERT_TRUE(photo.save(dir.path("in.png")));
    pv::ConversionSettings settings;
    settings.format = pv::OutputFormat::Png;
    settings.page = {true, 20, true};
    ASSERT_TRUE(pv::convertFile(dir.path("in.png"), dir.path("out.png"), settings).ok());
    // The PNG read back as 8-bit gray must match, pixel for pixel, the page made from the loaded
    // photo with the same settings.
    const QImage written = QImage(dir.path("out.png")).convertToFormat(QImage::Format_Grayscale8);
    const pv::Page page = pv::makePage(pv::loadPicture(dir.path("in.png")), T::TransformationNone,
                                       settings.filter, settings.page);
    EXPECT_EQ(written.size(), QSize(20, 15));
    EXPECT_EQ(written, grayQImage(page.gray));

    settings.format = pv::OutputFormat::Jpeg;
    settings.page = {false, 16, false};
    ASSERT_TRUE(pv::convertFile(dir.path("in.png"), dir.path("out.jpg"), settings).ok());
    // JPEG is lossy, so only its size is checked.
    EXPECT_EQ(QImage(dir.path("out.jpg")).size(), QSize(16, 12));
}

}  // namespace
