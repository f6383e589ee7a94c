// SPDX-License-Identifier: GPL-3.0-or-later
// Outline pages of synthetic photos: flat coloured shapes under noise, texture and soft light.
// Each shape large enough to color must come out as one closed white region of its own, texture
// must make no regions, a thin dark line must be kept, and the page must not depend on the run or
// the thread count. Thinning must leave lines one pixel wide with their pieces, and pruning a
// skeleton's short branches must leave its outlines closed. On real photos' pages no region may
// fall apart when printed softly, more detail must give more regions, and each line weight its
// width. The figures that judge pages are checked on pages drawn by hand.

#include "engine/formats/loader/pictureloader.h"
#include "engine/run/page.h"
#include "engine/pixels/centrelines.h"
#include "engine/pixels/faces.h"
#include "engine/pixels/outlines.h"
#include "engine/pixels/specks.h"
#include "engine/pixels/thinning.h"
#include "outline_figures.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kW = 800, kH = 600;

QImage toQImage(const cv::Mat& bgr) {
    QImage image(bgr.cols, bgr.rows, QImage::Format_RGB32);
    cv::Mat bgra(bgr.rows, bgr.cols, CV_8UC4, image.bits(), std::size_t(image.bytesPerLine()));
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return image;
}

cv::Mat pageMat(const pv::GrayImage& page) {
    return cv::Mat(page.height, page.width, CV_8UC1, page.pixels.get(),
                   std::size_t(page.stride()));
}

struct Shape {
    std::string name;
    cv::Mat mask;  // 255 inside
};

struct Scene {
    std::string name;
    cv::Mat photo;
    std::vector<Shape> shapes;
};

void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

// Flat shapes on a flat field, one in a corner; `texture` strews light speckles inside the first shape, `soft`
// lays a slow gradient of light over the whole photo, and all of it gets sensor noise.
Scene makeScene(const std::string& name, bool texture, bool soft) {
    Scene scene{name, cv::Mat(kH, kW, CV_8UC3, cv::Scalar(200, 170, 120)), {}};
    auto add = [&](const std::string& shapeName, const cv::Scalar& colour, auto draw) {
        cv::Mat mask = cv::Mat::zeros(kH, kW, CV_8U);
        draw(mask);
        scene.photo.setTo(colour, mask);
        scene.shapes.push_back({shapeName, mask});
    };
    add("disc", cv::Scalar(40, 60, 210),
        [](cv::Mat& m) { cv::circle(m, {200, 200}, 110, 255, cv::FILLED, cv::LINE_8); });
    add("box", cv::Scalar(60, 170, 60),
        [](cv::Mat& m) { cv::rectangle(m, cv::Rect(420, 90, 280, 180), 255, cv::FILLED); });
    add("ellipse", cv::Scalar(150, 40, 130), [](cv::Mat& m) {
        cv::ellipse(m, {480, 440}, {180, 90}, 15, 0, 360, 255, cv::FILLED, cv::LINE_8);
    });
    // In the corner: its outline runs out to the page's edges, which close it.
    add("corner", cv::Scalar(30, 140, 230),
        [](cv::Mat& m) { cv::rectangle(m, cv::Rect(690, 470, kW - 690, kH - 470), 255, cv::FILLED); });
    cv::RNG rng(7);
    if (texture) {
        const cv::Mat& disc = scene.shapes.front().mask;
        for (int i = 0; i < 2500; ++i) {
            // One call after the other: a constructor's arguments are evaluated in an order each
            // compiler picks, and the scene must be the same whoever builds it.
            const int y = rng.uniform(0, kH);
            const int x = rng.uniform(0, kW);
            const cv::Point p(x, y);
            if (disc.at<uchar>(p)) cv::circle(scene.photo, p, 3, cv::Scalar(230, 240, 250), cv::FILLED);
        }
    }
    cv::Mat f;
    scene.photo.convertTo(f, CV_32FC3);
    if (soft)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) f.at<cv::Vec3f>(y, x) *= 0.75f + 0.35f * float(x) / kW;
    cv::Mat noise(kH, kW, CV_32FC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 6);
    f += noise;
    f.convertTo(scene.photo, CV_8UC3);
    return scene;
}

class OutlineScenes : public testing::TestWithParam<Scene> {};

// Every shape is one fillable white region that stays inside it, and nothing else of any size
// is cut out of it.
TEST_P(OutlineScenes, EachShapeIsOneClosedRegion) {
    const Scene& scene = GetParam();
    const pv::GrayImage page = pv::makeOutlinePage(toQImage(scene.photo));
    ASSERT_EQ(page.width, kW);
    ASSERT_EQ(page.height, kH);
    cv::Mat labels;
    const int count = cv::connectedComponents(pageMat(page) >= 200, labels, 4, CV_32S);
    std::vector<int> area(std::size_t(count), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ++area[std::size_t(labels.at<int>(y, x))];
    const int fillable = (kH / 40) * (kH / 40);
    for (const Shape& shape : scene.shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<int> inside(std::size_t(count), 0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (shape.mask.at<uchar>(y, x)) ++inside[std::size_t(labels.at<int>(y, x))];
        const int shapeArea = cv::countNonZero(shape.mask);
        ASSERT_GT(shapeArea, fillable);
        int best = 0;
        for (int r = 1; r < count; ++r)
            if (inside[std::size_t(r)] > inside[std::size_t(best)]) best = r;
        ASSERT_GT(best, 0) << "no white region inside the shape";
        EXPECT_GE(inside[std::size_t(best)], 0.8 * shapeArea) << "the region covers too little";
        EXPECT_GE(inside[std::size_t(best)], 0.9 * area[std::size_t(best)])
            << "the region leaks out of the shape";
        for (int r = 1; r < count; ++r)
            if (r != best && area[std::size_t(r)] >= 5) {
                EXPECT_LT(inside[std::size_t(r)], area[std::size_t(r)] / 2)
                    << "a second region of " << area[std::size_t(r)] << " pixels inside the shape";
            }
    }
}

TEST_P(OutlineScenes, SamePageEveryRunAndThreadCount) {
    const QImage photo = toQImage(GetParam().photo);
    const pv::GrayImage first = pv::makeOutlinePage(photo);
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const pv::GrayImage alone = pv::makeOutlinePage(photo);
    cv::setNumThreads(threads);
    const pv::GrayImage again = pv::makeOutlinePage(photo);
    const std::size_t bytes = std::size_t(first.width) * std::size_t(first.height);
    EXPECT_EQ(std::memcmp(first.pixels.get(), alone.pixels.get(), bytes), 0);
    EXPECT_EQ(std::memcmp(first.pixels.get(), again.pixels.get(), bytes), 0);
}

INSTANTIATE_TEST_SUITE_P(Photos, OutlineScenes,
                         testing::Values(makeScene("FlatShapes", false, false),
                                         makeScene("TexturedDisc", true, false),
                                         makeScene("SoftLight", false, true)),
                         [](const testing::TestParamInfo<Scene>& param) { return param.param.name; });

cv::Mat bgrOf(const QImage& image, QImage& keep) {
    keep = image.convertToFormat(QImage::Format_RGB888).rgbSwapped();
    return cv::Mat(keep.height(), keep.width(), CV_8UC3, keep.bits(), std::size_t(keep.bytesPerLine()));
}

// The compiled-in detector finds the portrait's face where it is, and none in photos without
// one; a page with a face is the same whatever the number of threads (the detector works in
// parallel).
TEST(OutlineFaces, FoundInAPortraitAndNowhereElse) {
    QImage keep;
    const pv::StoredPicture portrait = pv::loadStoredPicture(QString::fromUtf8(PV_SAMPLES_DIR "/hopper.jpg"));
    ASSERT_FALSE(portrait.image.isNull());
    const cv::Mat bgr = bgrOf(portrait.image, keep);
    const std::vector<cv::Rect> faces = pv::findFaces(bgr);
    ASSERT_EQ(faces.size(), 1u);
    const cv::Rect face = faces.front();
    EXPECT_GT(face.width, bgr.cols / 6);
    EXPECT_LT(face.width, bgr.cols * 2 / 3);
    EXPECT_LT(face.y + face.height / 2, bgr.rows / 2) << "the face is in the upper half";
    for (const char* photo : {PV_SAMPLES_DIR "/tiger.jpg", PV_SAMPLES_DIR "/citrus.jpg", PV_SAMPLES_DIR "/bridge.jpg",
                              PV_PHOTOS_DIR "/interior.jpg"}) {
        SCOPED_TRACE(photo);
        const pv::StoredPicture stored = pv::loadStoredPicture(QString::fromUtf8(photo));
        ASSERT_FALSE(stored.image.isNull());
        EXPECT_TRUE(pv::findFaces(bgrOf(stored.image, keep)).empty());
    }
    EXPECT_TRUE(pv::findFaces(cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 0))).empty());

    const pv::GrayImage page = pv::makeOutlinePage(portrait.image);
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const pv::GrayImage alone = pv::makeOutlinePage(portrait.image);
    cv::setNumThreads(threads);
    ASSERT_EQ(page.width, alone.width);
    EXPECT_EQ(std::memcmp(page.pixels.get(), alone.pixels.get(), std::size_t(page.width) * std::size_t(page.height)), 0);
}

// A thin dark line across a flat field is a feature to keep, along its whole length.
TEST(OutlinePage, KeepsAThinDarkLine) {
    cv::Mat photo(kH, kW, CV_8UC3, cv::Scalar(205, 215, 225));
    const cv::Point from(120, 420), to(680, 180);
    cv::line(photo, from, to, cv::Scalar(30, 30, 30), 2, cv::LINE_AA);
    const pv::GrayImage page = pv::makeOutlinePage(toQImage(photo));
    const cv::Mat gray = pageMat(page);
    int samples = 0, inked = 0;
    for (double t = 0.02; t <= 0.98; t += 0.02, ++samples) {
        const cv::Point p(int(from.x + t * (to.x - from.x)), int(from.y + t * (to.y - from.y)));
        double darkest = 255;
        cv::minMaxLoc(gray(cv::Rect(p.x - 3, p.y - 3, 7, 7)), &darkest);
        inked += darkest < 100;
    }
    EXPECT_GE(inked, samples * 9 / 10) << inked << " of " << samples << " points along the line";
    // Nothing but the line: the field stays white.
    EXPECT_GT(cv::countNonZero(gray >= 200), kW * kH * 9 / 10);
}

// Pictures a few pixels across, or long thin strips, leave the segmentation nothing to label
// but a frame: each still gives a page of its own size at once, white where nothing is drawn.
TEST(OutlinePage, TinyAndThinPicturesGiveAPage) {
    struct Case {
        int photoW, photoH, pageW, pageH;
    };
    const Case cases[] = {{1, 1, 1, 1},     {2, 2, 2, 2},         {3, 3, 3, 3},     {4, 4, 4, 4},
                          {16, 4, 16, 4},   {32, 4, 32, 4},       {200, 4, 200, 4}, {3, 900, 3, 900},
                          {2, 60000, 2, 60000}, {60000, 2, 60000, 2}, {5000, 40, 100, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.photoW << "x" << c.photoH << " to " << c.pageW << "x" << c.pageH);
        cv::Mat photo(c.photoH, c.photoW, CV_8UC3);
        cv::RNG(3).fill(photo, cv::RNG::UNIFORM, 0, 256);
        pv::TracedInk lines;
        const pv::GrayImage page = pv::makeOutlinePage(toQImage(photo), QImageIOHandler::TransformationNone,
                                                       {c.pageW, c.pageH}, {}, &lines);
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(page.width, c.pageW);
        EXPECT_EQ(page.height, c.pageH);
    }
}

// A closed outline with branches: pruning removes the short open ones and never a pixel of the
// outline, so the region it closes stays closed.
TEST(SkeletonBranches, PruningKeepsOutlinesClosed) {
    struct Branch {
        const char* name;
        cv::Point from, to;
        bool kept;
    };
    // The outline's top side runs from (12, 10) to (40, 10), its top-left corner cut off.
    const Branch branches[] = {
        // Ends beside the corner's turn, where the outline's next two pixels touch.
        {"at the turn", {12, 3}, {12, 9}, false},
        {"at a side", {26, 3}, {26, 9}, false},
        {"alone", {60, 20}, {60, 26}, false},
        {"long", {70, 5}, {70, 45}, true},
    };
    cv::Mat skeleton = cv::Mat::zeros(60, 90, CV_8U);
    const std::vector<cv::Point> corners{{12, 10}, {40, 10}, {40, 40}, {10, 40}, {10, 12}};
    cv::polylines(skeleton, corners, true, 1, 1, cv::LINE_8);
    const cv::Mat outline = skeleton.clone();
    for (const Branch& b : branches) cv::line(skeleton, b.from, b.to, 1, 1, cv::LINE_8);
    cv::Mat paper;
    ASSERT_EQ(cv::connectedComponents(skeleton == 0, paper, 4, CV_32S), 3);  // line, out, in

    pv::pruneShortBranches(skeleton.ptr<uchar>(0), skeleton.cols, skeleton.rows,
                           std::ptrdiff_t(skeleton.step), 20);

    EXPECT_EQ(cv::countNonZero(outline & (skeleton == 0)), 0) << "outline pixels removed";
    EXPECT_EQ(cv::connectedComponents(skeleton == 0, paper, 4, CV_32S), 3);
    for (const Branch& b : branches) {
        SCOPED_TRACE(b.name);
        cv::Mat drawn = cv::Mat::zeros(skeleton.size(), CV_8U);
        cv::line(drawn, b.from, b.to, 1, 1, cv::LINE_8);
        drawn.setTo(0, outline);
        const int left = cv::countNonZero(drawn & skeleton);
        if (b.kept) EXPECT_EQ(left, cv::countNonZero(drawn));
        else EXPECT_LE(left, 1);  // the pixel where it met the outline may stay
    }
}

// The pieces of a mask, outside counted as empty: its 8-connected pieces of ink and its
// 4-connected pieces of paper, the outside among them.
struct Topology {
    int ink = 0, paper = 0;
    bool operator==(const Topology&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Topology& t) {
    return os << t.ink << " pieces of ink, " << t.paper << " of paper";
}

Topology topologyOf(const cv::Mat& mask) {
    cv::Mat padded, labels;
    cv::copyMakeBorder(mask != 0, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, 0);
    return {cv::connectedComponents(padded, labels, 8, CV_32S) - 1,
            cv::connectedComponents(padded == 0, labels, 4, CV_32S) - 1};
}

struct ThinningCase {
    std::string name;
    cv::Mat mask;
    int mostEnds = -1;  // for a single stroke, 2: its skeleton grows no spurs
};

// Masks to thin: lines of every thickness and direction, rings, blobs, crossings, random ink,
// and the smallest and narrowest pictures.
std::vector<ThinningCase> thinningShapes() {
    std::vector<ThinningCase> shapes;
    auto add = [&](const std::string& name, int w, int h, auto draw, int mostEnds = -1) {
        cv::Mat m = cv::Mat::zeros(h, w, CV_8U);
        draw(m);
        shapes.push_back({name, m, mostEnds});
    };
    auto none = [](cv::Mat&) {};
    auto all = [](cv::Mat& m) { m.setTo(1); };
    add("1x1 empty", 1, 1, none);
    add("1x1 ink", 1, 1, all);
    add("2x2 ink", 2, 2, all);
    add("2x9 ink", 2, 9, all);
    add("9x2 ink", 9, 2, all);
    add("3x3 ink", 3, 3, all);
    add("empty", 12, 7, none);
    add("full", 23, 17, all);
    add("a 2x2 block", 6, 6, [](cv::Mat& m) { m(cv::Rect(2, 2, 2, 2)).setTo(1); });
    add("a 2x2 block in the corner", 5, 5, [](cv::Mat& m) { m(cv::Rect(0, 0, 2, 2)).setTo(1); });
    add("a 3x3 block", 7, 7, [](cv::Mat& m) { m(cv::Rect(2, 2, 3, 3)).setTo(1); });
    add("two pixels on a diagonal", 4, 4, [](cv::Mat& m) { m.at<uchar>(1, 1) = m.at<uchar>(2, 2) = 1; });
    for (const int t : {2, 3, 6}) {
        add("a thick line, " + std::to_string(t), 40, 20, [t](cv::Mat& m) { m(cv::Rect(3, 7, 34, t)).setTo(1); }, 2);
        add("a thick diagonal, " + std::to_string(t), 40, 40,
            [t](cv::Mat& m) { cv::line(m, {4, 5}, {34, 33}, 1, t, cv::LINE_8); }, 2);
        add("a thick shallow slope, " + std::to_string(t), 50, 30,
            [t](cv::Mat& m) { cv::line(m, {3, 20}, {46, 8}, 1, t, cv::LINE_8); }, 2);
    }
    // Two pixels thick on the diagonal: each pixel's neighbours on one side only.
    add("a staircase two pixels thick", 20, 20, [](cv::Mat& m) {
        for (int i = 2; i < 17; ++i) m.at<uchar>(i, i) = m.at<uchar>(i, i + 1) = 1;
    }, 2);
    add("a ring", 40, 40, [](cv::Mat& m) { cv::circle(m, {20, 20}, 13, 1, 4, cv::LINE_8); });
    add("a ring two pixels thick", 30, 30, [](cv::Mat& m) { cv::circle(m, {15, 15}, 9, 1, 2, cv::LINE_8); });
    add("a ring around a 1-pixel hole", 5, 5, [](cv::Mat& m) {
        m(cv::Rect(1, 1, 3, 3)).setTo(1);
        m.at<uchar>(2, 2) = 0;
    });
    add("a square frame on the edge", 16, 12, [](cv::Mat& m) {
        m.setTo(1);
        m(cv::Rect(3, 3, 10, 6)).setTo(0);
    });
    add("a blob", 50, 40, [](cv::Mat& m) { cv::ellipse(m, {25, 20}, {19, 12}, 30, 0, 360, 1, cv::FILLED); });
    add("a blob over the edge", 30, 30, [](cv::Mat& m) { cv::circle(m, {2, 15}, 11, 1, cv::FILLED); });
    add("a cross", 41, 41, [](cv::Mat& m) {
        m(cv::Rect(17, 2, 7, 37)).setTo(1);
        m(cv::Rect(2, 17, 37, 7)).setTo(1);
    });
    add("an X of thin lines", 21, 21, [](cv::Mat& m) {
        cv::line(m, {2, 2}, {18, 18}, 1, 1, cv::LINE_8);
        cv::line(m, {2, 19}, {19, 2}, 1, 1, cv::LINE_8);
    });
    for (int seed = 1; seed <= 6; ++seed) {
        cv::RNG rng{std::uint64_t(seed)};
        add("random blobs " + std::to_string(seed), 64, 48, [&](cv::Mat& m) {
            for (int i = 0; i < 12; ++i) {
                const int x = rng.uniform(0, m.cols), y = rng.uniform(0, m.rows), r = rng.uniform(1, 9);
                cv::circle(m, {x, y}, r, i % 4 == 3 ? 0 : 1, cv::FILLED);
            }
        });
        add("random ink " + std::to_string(seed), 3 + seed * 5, 2 + seed * 4, [&](cv::Mat& m) {
            rng.fill(m, cv::RNG::UNIFORM, 0, 2);
        });
    }
    return shapes;
}

// Whether the mask keeps its pieces without pixel p, tried the slow way: the whole mask again.
bool removable(const cv::Mat& mask, cv::Point p) {
    cv::Mat without = mask.clone();
    without.at<uchar>(p) = 0;
    return topologyOf(without) == topologyOf(mask);
}

// The skeleton is one pixel wide, lies within the lines, and keeps their pieces of ink and of
// paper, for lines of any shape and pictures of any size.
TEST(SkeletonThinning, OnePixelWideWithinTheLinesKeepingTheirPieces) {
    for (const auto& [name, shape, mostEnds] : thinningShapes()) {
        SCOPED_TRACE(name);
        // Inside a larger picture, rows a stride apart, with a frame that must stay as it is.
        cv::Mat canvas(shape.rows + 2, shape.cols + 5, CV_8U, cv::Scalar(7));
        cv::Mat mask = canvas(cv::Rect(1, 1, shape.cols, shape.rows));
        shape.copyTo(mask);
        const cv::Mat before = canvas.clone();
        pv::thinToSkeleton(mask.ptr<uchar>(0), mask.cols, mask.rows, std::ptrdiff_t(mask.step));

        cv::Mat frame = canvas != before;
        frame(cv::Rect(1, 1, shape.cols, shape.rows)).setTo(0);
        EXPECT_EQ(cv::countNonZero(frame), 0) << "pixels outside the mask changed";
        EXPECT_EQ(cv::countNonZero(mask > 1), 0) << "a skeleton pixel not 1";
        EXPECT_EQ(cv::countNonZero(mask & (shape == 0)), 0) << "a skeleton pixel off the lines";
        EXPECT_EQ(topologyOf(mask), topologyOf(shape));
        // A block of four set pixels stays only where each of them holds the pieces together.
        int thick = 0;
        for (int y = 0; y + 1 < mask.rows; ++y)
            for (int x = 0; x + 1 < mask.cols; ++x) {
                if (cv::countNonZero(mask(cv::Rect(x, y, 2, 2))) < 4) continue;
                for (int k = 0; k < 4; ++k) thick += removable(mask, {x + k % 2, y + k / 2});
            }
        EXPECT_EQ(thick, 0) << "pixels of 2x2 blocks the skeleton could do without";
        if (mostEnds >= 0) {
            EXPECT_LE(int(pv::lineEnds(mask.ptr<uchar>(0), mask.cols, mask.rows, std::ptrdiff_t(mask.step)).size()),
                      mostEnds);
        }
    }
}

// The page's lines as paths, drawn as a PDF viewer or an SVG renderer would.
QImage drawInk(const pv::TracedInk& ink) {
    QImage out(ink.width, ink.height, QImage::Format_Grayscale8);
    out.fill(255);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(1.0 / pv::kTraceUnitsPerPixel, 1.0 / pv::kTraceUnitsPerPixel);
    auto pathOf = [](const pv::TracedInk::Paths& paths) {
        QPainterPath path;
        std::size_t at = 0;
        auto point = [&] {
            const QPointF p(double(paths.coords[at]), double(paths.coords[at + 1]));
            at += 2;
            return p;
        };
        for (const pv::TracedInk::Op op : paths.ops) {
            if (op == pv::TracedInk::Move) path.moveTo(point());
            if (op == pv::TracedInk::Line) path.lineTo(point());
            if (op == pv::TracedInk::Curve) {
                const QPointF c1 = point(), c2 = point();
                path.cubicTo(c1, c2, point());
            }
            if (op == pv::TracedInk::Close) path.closeSubpath();
        }
        return path;
    };
    painter.fillPath(pathOf(ink.shapes), Qt::black);
    painter.strokePath(pathOf(ink.lines), QPen(Qt::black, double(ink.strokeWidth), Qt::SolidLine,
                                               Qt::RoundCap, Qt::RoundJoin));
    return out;
}

// The skeleton's lines as smooth paths: every pixel of every line, end, fork, loop and lone dot
// is drawn, nothing is drawn away from them, and a loop still closes its inside.
TEST(CentreLines, DrawTheSkeletonTheyFollow) {
    cv::Mat skeleton = cv::Mat::zeros(70, 90, CV_8U);
    cv::circle(skeleton, {20, 20}, 12, 1, 1, cv::LINE_8);                   // a loop
    cv::line(skeleton, {45, 5}, {45, 35}, 1, 1, cv::LINE_8);                 // a cross
    cv::line(skeleton, {35, 20}, {60, 20}, 1, 1, cv::LINE_8);
    cv::line(skeleton, {5, 45}, {60, 62}, 1, 1, cv::LINE_8);                 // a shallow diagonal
    cv::line(skeleton, {70, 40}, {85, 40}, 1, 1, cv::LINE_8);                // a T
    cv::line(skeleton, {78, 40}, {78, 55}, 1, 1, cv::LINE_8);
    skeleton.at<uchar>(5, 80) = 1;                                           // a lone dot
    pv::thinToSkeleton(skeleton.ptr<uchar>(0), skeleton.cols, skeleton.rows, std::ptrdiff_t(skeleton.step));
    constexpr double kScale = 3;
    constexpr double kWidth = 4;
    const int pageW = int(skeleton.cols * kScale), pageH = int(skeleton.rows * kScale);

    const QImage drawn = drawInk(pv::centreLines(skeleton, kScale, kScale, pageW, pageH, kWidth));
    ASSERT_EQ(drawn.size(), QSize(pageW, pageH));
    std::vector<cv::Point2d> centres;
    for (int y = 0; y < skeleton.rows; ++y)
        for (int x = 0; x < skeleton.cols; ++x)
            if (skeleton.at<uchar>(y, x)) centres.emplace_back((x + 0.5) * kScale, (y + 0.5) * kScale);
    int missed = 0, stray = 0;
    for (const cv::Point2d& c : centres)
        missed += drawn.pixelColor(int(c.x), int(c.y)).value() >= 128;
    for (int y = 0; y < pageH; ++y)
        for (int x = 0; x < pageW; ++x) {
            if (drawn.pixelColor(x, y).value() >= 128) continue;
            double nearest = 1e9;
            for (const cv::Point2d& c : centres)
                nearest = std::min(nearest, std::hypot(x + 0.5 - c.x, y + 0.5 - c.y));
            // Half the width, the fit's leeway and the pixel's own half diagonal.
            stray += nearest > kWidth / 2 + 0.85 * kScale + 0.71;
        }
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(stray, 0);
    // The loop's inside is a region of its own.
    cv::Mat paper(pageH, pageW, CV_8U), regions;
    for (int y = 0; y < pageH; ++y)
        for (int x = 0; x < pageW; ++x) paper.at<uchar>(y, x) = drawn.pixelColor(x, y).value() >= 128;
    cv::connectedComponents(paper, regions, 4, CV_32S);
    EXPECT_NE(regions.at<int>(int(20.5 * kScale), int(20.5 * kScale)), regions.at<int>(2, 2));

}

struct PhotoPage {
    const char* name;
    const char* photo;
    int maxSide;
};

class OutlinePhotos : public testing::TestWithParam<PhotoPage> {};

// Printing averages neighbouring pixels (a printer's dots, a viewer's or a PDF's scaling), and a
// region of the page must not fall apart into two there: a paint bucket on the screen and a
// crayon on the paper would each see a different page. Such a region is joined only through a
// thread of paper a pixel wide, as two lines drawn a pixel apart leave.
TEST_P(OutlinePhotos, NoRegionFallsApartWhenPrintedSoftly) {
    const PhotoPage c = GetParam();
    const pv::StoredPicture stored = pv::loadStoredPicture(QString::fromUtf8(c.photo));
    ASSERT_FALSE(stored.image.isNull());
    pv::PageOptions options;
    options.maxSide = c.maxSide;
    options.style = pv::PageStyle::Outlines;
    const pv::GrayImage page = pv::makePage(stored.image, stored.turn, {}, options).gray;
    ASSERT_FALSE(page.isNull());
    // The soft print: the page sampled between its pixels, as scaling does at its worst, each
    // sample the mean of a two by two block. Paper is past the middle of a line's soft edge.
    const cv::Mat sharp = pageMat(page);
    cv::Mat soft(page.height - 1, page.width - 1, CV_8U), regions, printed;
    for (int y = 0; y + 1 < page.height; ++y)
        for (int x = 0; x + 1 < page.width; ++x)
            soft.at<uchar>(y, x) = uchar((sharp.at<uchar>(y, x) + sharp.at<uchar>(y, x + 1) +
                                          sharp.at<uchar>(y + 1, x) + sharp.at<uchar>(y + 1, x + 1)) / 4);
    cv::connectedComponents(sharp >= 128, regions, 4, CV_32S);
    const int parts = cv::connectedComponents(soft >= 128, printed, 4, CV_32S);
    std::vector<int> area(std::size_t(parts), 0), regionOf(std::size_t(parts), 0);
    for (int y = 0; y < soft.rows; ++y)
        for (int x = 0; x < soft.cols; ++x) {
            const int part = printed.at<int>(y, x);
            ++area[std::size_t(part)];
            // The page's region under the sample: its block holds paper.
            for (int k = 0; k < 4 && part > 0; ++k) {
                const int r = regions.at<int>(y + k / 2, x + k % 2);
                if (r > 0) regionOf[std::size_t(part)] = r;
            }
        }
    // A part worth a crayon: 3 mm² with the page's long side printed across A4 (28 cm).
    const double pixelsPerMm = std::max(page.width, page.height) / 280.0;
    const int worth = int(3.0 * pixelsPerMm * pixelsPerMm);
    std::map<int, int> worthyParts;  // page region -> its printed parts worth coloring
    for (int part = 1; part < parts; ++part)
        if (area[std::size_t(part)] >= worth) ++worthyParts[regionOf[std::size_t(part)]];
    int split = 0;
    for (const auto& r : worthyParts) split += r.second - 1;
    EXPECT_EQ(split, 0) << "of " << worthyParts.size() << " regions";
}

// A book or an SVG page draws the page's paths, a printer its pixels: both show the same pieces
// of ink, with speck removal and without. Each piece of one lies on ink of the other.
// (Outline pages draw no stroke shorter than a share of the page, so speck removal seldom has
// anything to take; the paths must follow the pixels either way.)
TEST(OutlinePage, PathsDrawThePiecesThePixelsInk) {
    for (const char* photo : {PV_PHOTOS_DIR "/interior.jpg", PV_SAMPLES_DIR "/tiger.jpg",
                              PV_PHOTOS_DIR "/dragonfly.jpg"}) {
        const pv::StoredPicture stored = pv::loadStoredPicture(QString::fromUtf8(photo));
        ASSERT_FALSE(stored.image.isNull());
        for (const bool despeckle : {false, true}) {
            SCOPED_TRACE(std::string(photo) + (despeckle ? ", specks removed" : ", specks kept"));
            pv::PageOptions options;
            options.maxSide = 1400;
            options.style = pv::PageStyle::Outlines;
            options.despeckle = despeckle;
            const pv::Page page = pv::makePage(stored.image, stored.turn, {}, options);
            ASSERT_TRUE(page.lines.has_value());
            const cv::Mat pixels = pageMat(page.gray) < 128;
            const QImage drawnImage = drawInk(*page.lines);
            const cv::Mat drawn = cv::Mat(drawnImage.height(), drawnImage.width(), CV_8U,
                                          const_cast<uchar*>(drawnImage.constBits()),
                                          std::size_t(drawnImage.bytesPerLine())) < 128;
            // Pieces that find no ink of the other within a pixel.
            auto lonePieces = [](const cv::Mat& ink, const cv::Mat& other) {
                cv::Mat near, labels;
                cv::dilate(other, near, cv::Mat());
                const int n = cv::connectedComponents(ink, labels, 8, CV_32S);
                std::vector<char> met(std::size_t(n), 0);
                for (int y = 0; y < ink.rows; ++y)
                    for (int x = 0; x < ink.cols; ++x)
                        if (near.at<uchar>(y, x)) met[std::size_t(labels.at<int>(y, x))] = 1;
                return int(std::count(met.begin() + 1, met.end(), 0));
            };
            EXPECT_EQ(lonePieces(pixels, drawn), 0) << "ink the paths leave out";
            EXPECT_EQ(lonePieces(drawn, pixels), 0) << "paths where the page has no ink";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Photos, OutlinePhotos,
    testing::Values(PhotoPage{"interior", PV_PHOTOS_DIR "/interior.jpg", 1200},
                    PhotoPage{"tiger", PV_SAMPLES_DIR "/tiger.jpg", 1200},
                    PhotoPage{"dragonfly", PV_PHOTOS_DIR "/dragonfly.jpg", 1600}),
    [](const testing::TestParamInfo<PhotoPage>& p) { return std::string(p.param.name); });

// The photo's Outline page as a run makes it, its long side maxSide.
pv::GrayImage outlinePage(const char* photo, int maxSide, int detail, pv::LineWidth width) {
    const pv::StoredPicture stored = pv::loadStoredPicture(QString::fromUtf8(photo));
    EXPECT_FALSE(stored.image.isNull()) << photo;
    pv::PageOptions options;
    options.maxSide = maxSide;
    options.style = pv::PageStyle::Outlines;
    options.detail = detail;
    options.lineWidth = width;
    return pv::makePage(stored.image, stored.turn, {}, options).gray;
}

// The regions a child would color: 4-connected paper of at least (S/40)^2 pixels, S the page's
// short side, as the outline figures count them.
int fillableRegions(const pv::GrayImage& page) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(pageMat(page) >= 128, labels, stats, centroids, 4, CV_32S);
    const int least = (std::min(page.width, page.height) / 40) * (std::min(page.width, page.height) / 40);
    int fillable = 0;
    for (int i = 1; i < n; ++i) fillable += stats.at<int>(i, cv::CC_STAT_AREA) >= least;
    return fillable;
}

// The lines' mean width in pixels: their ink (a pixel's darkness, its soft edge in part) over
// the length of their skeleton, a diagonal step counted as one of root 2.
double lineWidthOf(const pv::GrayImage& page) {
    const cv::Mat gray = pageMat(page);
    double ink = 0;
    for (int y = 0; y < gray.rows; ++y)
        for (int x = 0; x < gray.cols; ++x) ink += (255 - gray.at<uchar>(y, x)) / 255.0;
    cv::Mat skeleton = gray < 128;
    pv::thinToSkeleton(skeleton.ptr<uchar>(0), skeleton.cols, skeleton.rows, std::ptrdiff_t(skeleton.step));
    auto on = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < skeleton.cols && y < skeleton.rows && skeleton.at<uchar>(y, x);
    };
    double length = 0;
    for (int y = 0; y < skeleton.rows; ++y)
        for (int x = 0; x < skeleton.cols; ++x) {
            if (!on(x, y)) continue;
            length += on(x + 1, y) + on(x, y + 1);
            // A diagonal step, unless the line turns through a side neighbour there.
            if (on(x + 1, y + 1) && !on(x + 1, y) && !on(x, y + 1)) length += std::sqrt(2.0);
            if (on(x - 1, y + 1) && !on(x - 1, y) && !on(x, y + 1)) length += std::sqrt(2.0);
        }
    return length > 0 ? ink / length : 0;
}

struct DetailPhoto {
    const char* name;
    const char* photo;
};

void PrintTo(const DetailPhoto& p, std::ostream* os) { *os << p.name; }

class OutlineDetail : public testing::TestWithParam<DetailPhoto> {};

// More detail cuts the photo into more regions to color, clearly more at the most than at the
// least. Regions merge likest first, so the order of merges differs from one level to the next
// and a level may end a few regions short of the one below it (the interior at detail 2 has
// 35 to detail 1's 37), never more than a tenth.
TEST_P(OutlineDetail, MoreDetailGivesMoreRegions) {
    std::vector<int> regions;
    for (int detail = pv::kMinOutlineDetail; detail <= pv::kMaxOutlineDetail; ++detail)
        regions.push_back(fillableRegions(outlinePage(GetParam().photo, 1000, detail, pv::LineWidth::Medium)));
    std::string counts;
    for (const int r : regions) counts += std::to_string(r) + " ";
    SCOPED_TRACE("regions at detail 1 to 5: " + counts);
    for (std::size_t i = 1; i < regions.size(); ++i)
        EXPECT_GE(10 * regions[i], 9 * regions[i - 1]) << "at detail " << i + 1;
    EXPECT_GE(regions.back(), 2 * regions.front());
}

INSTANTIATE_TEST_SUITE_P(Photos, OutlineDetail,
                         testing::Values(DetailPhoto{"interior", PV_PHOTOS_DIR "/interior.jpg"},
                                         DetailPhoto{"dragonfly", PV_PHOTOS_DIR "/dragonfly.jpg"},
                                         DetailPhoto{"tiger", PV_SAMPLES_DIR "/tiger.jpg"},
                                         DetailPhoto{"hopper", PV_SAMPLES_DIR "/hopper.jpg"}),
                         [](const testing::TestParamInfo<DetailPhoto>& p) { return std::string(p.param.name); });

// Each line weight draws its lines at its share of the page's short side, never under three
// pixels, so Thin, Medium and Bold print the same at any size: at a large page each is wider
// than the last. The measure counts a line's soft edge and where lines meet or end, so it
// reads a little over the width drawn.
TEST(OutlineLineWidth, EachWeightDrawsItsWidth) {
    const struct {
        pv::LineWidth weight;
        const char* name;
        double share;  // of the short side
    } weights[] = {{pv::LineWidth::Thin, "Thin", 1 / 450.0},
                   {pv::LineWidth::Medium, "Medium", 1 / 260.0},
                   {pv::LineWidth::Bold, "Bold", 1 / 160.0}};
    for (const char* photo : {PV_PHOTOS_DIR "/interior.jpg", PV_PHOTOS_DIR "/dragonfly.jpg"})
        for (const int maxSide : {1000, 2400}) {
            double lastDrawn = 0, lastMeasured = 0;
            for (const auto& w : weights) {
                SCOPED_TRACE(testing::Message() << photo << " at " << maxSide << ", " << w.name);
                const pv::GrayImage page = outlinePage(photo, maxSide, 3, w.weight);
                ASSERT_EQ(std::max(page.width, page.height), maxSide);
                const double drawn = std::max(3.0, std::min(page.width, page.height) * w.share);
                const double measured = lineWidthOf(page);
                // Drawn smoothed at the edges as a viewer draws paths, the ink is the line's
                // own area; the skeleton's steps make the length read a little long.
                EXPECT_GE(measured, 0.85 * drawn);
                EXPECT_LE(measured, 1.1 * drawn + 0.5);
                // Wider than the weight before by at least half the difference drawn, or as wide
                // where both are at the least width.
                if (drawn > lastDrawn + 0.5) EXPECT_GT(measured, lastMeasured + (drawn - lastDrawn) / 2);
                else EXPECT_NEAR(measured, lastMeasured, 0.1);
                lastDrawn = drawn;
                lastMeasured = measured;
            }
        }
}

// The figures on pages drawn by hand: a closed outline on the photo's edge, and the same outline
// with a gap a paint bucket pours through.
TEST(OutlineFigures, JudgeHandDrawnPages) {
    cv::Mat photo(300, 400, CV_8UC3, cv::Scalar(200, 120, 40));
    const cv::Rect box(100, 75, 200, 150);
    cv::rectangle(photo, box, cv::Scalar(40, 40, 220), cv::FILLED);
    pv::GrayImage closed = pv::GrayImage::allocate(400, 300);
    cv::Mat page = pageMat(closed);
    page.setTo(255);
    cv::rectangle(page, box, 0, 3);
    const pv::bench::OutlineFigures f = pv::bench::measureOutlineFigures(closed, toQImage(photo));
    EXPECT_EQ(f.fillable, 2);
    EXPECT_LT(f.bleed, 0.02);
    EXPECT_GE(f.truth, 0.95);
    EXPECT_GE(f.keeps, 0.95);
    EXPECT_EQ(f.ends, 0);
    EXPECT_EQ(f.dark, 0);
    EXPECT_EQ(f.crumbs, 0);
    EXPECT_NEAR(f.leak, 0.76, 0.01);  // the field around the box
    EXPECT_EQ(pv::bench::goalsMissed(f), 1);  // two regions are too few to color

    page(cv::Rect(190, 72, 20, 7)).setTo(255);  // a gap in the top side
    const pv::bench::OutlineFigures open = pv::bench::measureOutlineFigures(closed, toQImage(photo));
    EXPECT_EQ(open.fillable, 1);
    EXPECT_EQ(open.leak, 1);
    EXPECT_GT(open.bleed, 0.2);  // the red box and blue field now share a region
    EXPECT_NEAR(open.ends, 2000.0 / (2 * 200 + 2 * 150 - 20), 2);
}

}  // namespace
