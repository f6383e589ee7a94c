// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/outlines.h"

#include "engine/pixels/centrelines.h"
#include "engine/pixels/faces.h"
#include "engine/pixels/orientation.h"
#include "engine/pixels/pagegrid.h"
#include "engine/pixels/specks.h"
#include "engine/pixels/structure.h"
#include "engine/pixels/thinning.h"
#include "engine/pixels/workingphoto.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace pv {

namespace {

// The lines are found on about this many pixels: enough for the outlines of a printed page, and
// a small share of a page's cost.
constexpr double kWorkPixels = 0.25e6;

// What each detail level keeps. The photo's shapes are found on it reduced to `shapePixels`,
// where texture finer than a pixel there averages out, flattened with L0 smoothing at
// `flatten` (on Lab scaled as 8-bit Lab is, over 255): more leaves fewer patches, so texture
// goes and only the shapes' steps stay. A line follows a step of at least `step` (on 8-bit
// Lab's scale; it runs on while at least half that) and is kept when at least `stroke` of the
// short edge long.
struct Level {
    double shapePixels;
    double flatten;
    double step;
    double stroke;
    bool detailed;  // the shapes' details too, where they do not crowd (see below)
    double crowded;  // lines crowd where more than this share of the paper around is line
};
constexpr Level kLevels[5] = {
    {0.06e6, 0.06, 30, 0.07, false, 0.08},
    {0.12e6, 0.035, 24, 0.05, true, 0.09},
    {0.20e6, 0.018, 18, 0.035, true, 0.10},
    {0.25e6, 0.012, 15, 0.028, true, 0.12},
    {0.25e6, 0.008, 12, 0.02, true, 0.15},
};

// The detailed lines are found on the photo flattened kDetailFlatten times as much, with steps
// kDetailStep times as large and strokes kDetailStroke times as long as the level's.
constexpr double kDetailFlatten = 0.67, kDetailStep = 0.65, kDetailStroke = 0.8;
// Lines crowd where more than the level's share of the pixels within 1/kCrowdWindowShare of the
// short edge are lines; there a calm stroke stays only if kLongInCrowd of the short edge long.
constexpr double kLongInCrowd = 0.15;
constexpr int kCrowdWindowShare = 6;
// A line this close (working pixels) to another draws the same edge.
constexpr float kBeside = 3;

// A step is measured on the picture blurred by this many working pixels (Gaussian sigma): a
// shape's edge that the photo blurs over a few pixels still counts its whole change of colour,
// while a background blurred wider than that fades, as it does to the eye. The blur also gives
// each step one peak across it, where Canny finds the line.
constexpr double kStepBlur = 1.5;
// A step is the photo's own where the photo, blurred kRealBlur times as much as the flat
// picture (a fuzzy edge, fur against a field, still steps there; light sliding over a cheek
// does not), steps by at least kRealShare of the level's step; a stroke stays if at least
// kRealStroke of it is.
constexpr double kRealShare = 0.5, kRealStroke = 0.6, kRealBlur = 3;
// A stroke less than 1/kCurledUp of its least length across is curled up small.
constexpr int kCurledUp = 3;
// The steps' fixed-point unit, so Canny's 16-bit gradients keep a tenth of a level.
constexpr double kStepUnit = 8;

// The change of colour across each pixel of `picture` (CV_32FC3) blurred by `sigma`, as a
// gradient in kStepUnit (as Canny takes its gradients), scaled so that a sharp step's peak is
// its whole change.
void stepsAcross(const cv::Mat& picture, double sigma, cv::Mat& dx, cv::Mat& dy) {
    const int w = picture.cols, h = picture.rows;
    cv::Mat blurred;
    cv::GaussianBlur(picture, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT);
    // A blurred step's steepest slope is its change over sigma root two pi; a central
    // difference measures twice the slope.
    const float gain = float(kStepUnit * sigma * std::sqrt(2 * CV_PI) / 2);
    dx.create(h, w, CV_16S);
    dy.create(h, w, CV_16S);
    for (int y = 0; y < h; ++y) {
        const cv::Vec3f* up = blurred.ptr<cv::Vec3f>(std::max(0, y - 1));
        const cv::Vec3f* down = blurred.ptr<cv::Vec3f>(std::min(h - 1, y + 1));
        const cv::Vec3f* row = blurred.ptr<cv::Vec3f>(y);
        short* gx = dx.ptr<short>(y);
        short* gy = dy.ptr<short>(y);
        for (int x = 0; x < w; ++x) {
            const cv::Vec3f& left = row[std::max(0, x - 1)];
            const cv::Vec3f& right = row[std::min(w - 1, x + 1)];
            // The colour's change as one (Di Zenzo): the direction in which the three
            // channels change most together, and how much.
            float xx = 0, yy = 0, xy = 0;
            for (int c = 0; c < 3; ++c) {
                const float ax = right[c] - left[c], ay = down[x][c] - up[x][c];
                xx += ax * ax;
                yy += ay * ay;
                xy += ax * ay;
            }
            const float most = 0.5f * (xx + yy + std::sqrt((xx - yy) * (xx - yy) + 4 * xy * xy));
            const float angle = 0.5f * std::atan2(2 * xy, xx - yy);
            const float size = std::sqrt(most);
            const float bx = size * std::cos(angle), by = size * std::sin(angle);
            gx[x] = cv::saturate_cast<short>(gain * bx);
            gy[x] = cv::saturate_cast<short>(gain * by);
        }
    }
}

// Blurs are at least this many pixels (Gaussian sigma).
constexpr double kLeastBlur = 0.7;

// The face's lines stay in the outer 1/kFaceMargin of its box on each side.
constexpr int kFaceMargin = 8;
// There only steps kFaceStep times the level's, in strokes of kFaceStroke of the face's width.
constexpr double kFaceStep = 2.0, kFaceStroke = 0.15;
// A face's lightness is evened out with this clip limit over this many tiles a side.
constexpr double kEvenClip = 2.0;
constexpr int kEvenTiles = 4;
// A face's feature is darker than the skin around it (blurred kFeatureScale of the face's width,
// the skin kSurround times as wide) by at least kFeatureDarker (L*, 0 to 100), and from
// kFeatureLeast to kFeatureMost of the face's width across.
constexpr double kFeatureScale = 1.0 / 50, kFeatureDarker = 7, kFeatureLeast = 1.0 / 30, kFeatureMost = 0.3;
// A spot elsewhere is blurred kSpotScale of the short edge, darker by kSpotDarker, from
// kSpotLeast to kSpotMost of the short edge across, fills kSpotCompact of its box (not a crack)
// and has at most kSpotNeighbours others within kSpotNear of the short edge.
constexpr double kSpotScale = 1.0 / 150, kSpotDarker = 12, kSpotLeast = 1.0 / 80, kSpotMost = 1.0 / 12;
constexpr double kSpotCompact = 0.35, kSpotNear = 1.0 / 8;
constexpr int kSpotNeighbours = 2;
constexpr double kSurround = 4;

// Sets `out` (CV_8U) to `value` on every pixel whose piece in `labels` (CV_32S, from
// connectedComponents; 0 outside any piece) is marked in `keep`.
void paintPieces(const cv::Mat& labels, const std::vector<char>& keep, cv::Mat& out, uchar value) {
    for (int y = 0; y < labels.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < labels.cols; ++x)
            if (l[x] > 0 && keep[std::size_t(l[x])]) o[x] = value;
    }
}

// The patches of `lab` (scaled as 8-bit Lab over 255) darker than their surroundings: the
// lightness blurred by `blur` at least `darker` (L*) below it blurred kSurround times as wide,
// from `least` to `most` pixels across, filling at least `compact` of their box, and with at
// most `neighbours` others (none counted when negative) whose centres lie within `near`.
// Returns a CV_8U mask, 1 on the spots.
cv::Mat darkSpots(const cv::Mat& lab, double blur, double darker, double least, double most, double compact,
                  double near, int neighbours) {
    cv::Mat lightness, own, around;
    cv::extractChannel(lab, lightness, 0);
    lightness *= 100.0;  // L*
    cv::GaussianBlur(lightness, own, cv::Size(0, 0), blur, blur, cv::BORDER_REFLECT);
    cv::GaussianBlur(lightness, around, cv::Size(0, 0), kSurround * blur, kSurround * blur, cv::BORDER_REFLECT);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats((around - own) >= darker, labels, stats, centroids, 8, CV_32S);
    std::vector<int> spots;
    for (int i = 1; i < n; ++i) {
        const int bw = stats.at<int>(i, cv::CC_STAT_WIDTH), bh = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int across = std::max(bw, bh);
        if (across >= least && across <= most && stats.at<int>(i, cv::CC_STAT_AREA) >= compact * bw * bh)
            spots.push_back(i);
    }
    std::vector<char> keep(std::size_t(n), 0);
    for (const int i : spots) {
        int others = 0;
        if (neighbours >= 0)
            for (const int j : spots)
                others += j != i && cv::norm(centroids.at<cv::Point2d>(i) - centroids.at<cv::Point2d>(j)) < near;
        keep[std::size_t(i)] = neighbours < 0 || others <= neighbours;
    }
    cv::Mat mask(lab.size(), CV_8U, cv::Scalar(0));
    paintPieces(labels, keep, mask, 1);
    return mask;
}

// A mask's outline: its pixels next to the outside (4-connected).
cv::Mat outlineOf(const cv::Mat& mask) {
    cv::Mat inner;
    cv::erode(mask, inner, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    return mask & ~inner;
}

// Adds to `lines` the strokes of `strokes` (CV_8U, 8-connected pieces) that do not crowd (their
// mean `crowd`, the share of line pixels around, below `crowded`) or are at least `longStroke`
// pixels.
void addStrokes(const cv::Mat& strokes, const cv::Mat& crowd, double crowded, int longStroke, cv::Mat& lines) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(strokes, labels, stats, centroids, 8, CV_32S);
    std::vector<double> crowding(std::size_t(n), 0.0);
    for (int y = 0; y < strokes.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        const float* c = crowd.ptr<float>(y);
        for (int x = 0; x < strokes.cols; ++x)
            if (l[x] > 0) crowding[std::size_t(l[x])] += c[x];
    }
    std::vector<char> keep(std::size_t(n), 0);
    for (int i = 1; i < n; ++i) {
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        keep[std::size_t(i)] = crowding[std::size_t(i)] < crowded * area || area >= longStroke;
    }
    paintPieces(labels, keep, lines, 1);
}

// Adds to `lines` (CV_8U, 1 for a line) the steps between the patches of `lab` (CV_32FC3,
// scaled as 8-bit Lab over 255) reduced to about `shapePixels` and flattened at `flatten`:
// those of at least `step`, running on while at least half that, in strokes of at least
// `minLength` pixels.
void drawSteps(const cv::Mat& lab, const cv::Mat& photoSteps, double shapePixels, double flatten, double step,
               int minLength, cv::Mat& lines) {
    // Reduced by a whole factor, and the flat picture enlarged back: its steps lie between the
    // reduced pixels, as smooth as the shapes.
    const int factor = std::max(1, int(std::lround(std::sqrt(double(lab.total()) / shapePixels))));
    cv::Mat flat;
    if (factor > 1) {
        cv::Mat reduced;
        cv::resize(lab, reduced, cv::Size(std::max(1, lab.cols / factor), std::max(1, lab.rows / factor)), 0, 0,
                   cv::INTER_AREA);
        cv::resize(flattenTexture(reduced, flatten), flat, lab.size(), 0, 0, cv::INTER_LINEAR);
    } else {
        flat = flattenTexture(lab, flatten);
    }
    cv::multiply(flat, cv::Scalar(255, 255, 255), flat);
    // Across the whole step, which the enlarging spreads over `factor` pixels.
    const double blur = kStepBlur * factor;
    cv::Mat dx, dy, edges;
    stepsAcross(flat, blur, dx, dy);
    cv::Canny(dx, dy, edges, kStepUnit * step / 2, kStepUnit * step, true);
    // A dark or light frame around the photo (a scan's, a border's) is no shape: steps along
    // the picture's own edge go.
    const int frame = std::min(int(std::ceil(2 * blur)) + 1, std::min(edges.cols, edges.rows) / 2);
    if (frame > 0) {
        edges.rowRange(0, frame).setTo(0);
        edges.rowRange(edges.rows - frame, edges.rows).setTo(0);
        edges.colRange(0, frame).setTo(0);
        edges.colRange(edges.cols - frame, edges.cols).setTo(0);
    }
    cv::Mat strokeLabels, stats, centroids;
    const int strokes = cv::connectedComponentsWithStats(edges, strokeLabels, stats, centroids, 8, CV_32S);
    // Flattening cuts a slow change of colour (light over a cheek, a sky) into patches: their
    // steps are not in the photo, which changes there by only a little over the same blur. A
    // stroke is kept only where the photo itself mostly steps too.
    std::vector<int> real(std::size_t(strokes), 0);
    const float realStep = float(kRealShare * step);
    for (int y = 0; y < lines.rows; ++y) {
        const int* s = strokeLabels.ptr<int>(y);
        const float* p = photoSteps.ptr<float>(y);
        for (int x = 0; x < lines.cols; ++x)
            if (s[x] > 0 && p[x] >= realStep) ++real[std::size_t(s[x])];
    }
    // A stroke curled up small (a loop around a speck, a knot of texture) is no shape either,
    // however long.
    std::vector<char> keep(std::size_t(strokes), 0);
    for (int i = 1; i < strokes; ++i) {
        const int across = std::max(stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        keep[std::size_t(i)] = area >= minLength && across * kCurledUp >= minLength && real[std::size_t(i)] >= kRealStroke * area;
    }
    paintPieces(strokeLabels, keep, lines, 1);
}

// How much the photo `lab` (scaled as 8-bit Lab over 255) steps at each pixel, on 8-bit Lab's
// scale, blurred as the gate on strokes measures it (kRealBlur).
cv::Mat photoStepsOf(const cv::Mat& lab) {
    cv::Mat scaled, dx, dy, steps;
    cv::multiply(lab, cv::Scalar(255, 255, 255), scaled);
    stepsAcross(scaled, kStepBlur * kRealBlur, dx, dy);
    dx.convertTo(dx, CV_32F, 1.0 / kStepUnit);
    dy.convertTo(dy, CV_32F, 1.0 / kStepUnit);
    cv::magnitude(dx, dy, steps);
    return steps;
}

// `lab` (scaled as 8-bit Lab over 255) with its lightness evened out by contrast-limited
// adaptive histogram equalisation over kEvenTiles by kEvenTiles tiles.
cv::Mat evenedLightness(const cv::Mat& lab) {
    std::vector<cv::Mat> channels;
    cv::split(lab, channels);
    cv::Mat lightness;
    channels[0].convertTo(lightness, CV_8U, 255);
    cv::createCLAHE(kEvenClip, cv::Size(kEvenTiles, kEvenTiles))->apply(lightness, lightness);
    lightness.convertTo(channels[0], CV_32F, 1.0 / 255);
    cv::Mat evened;
    cv::merge(channels, evened);
    return evened;
}

// A loose end joins a line up to 1/kAheadShare of the short edge straight ahead (within the
// angle whose cosine is kAheadCosine of its heading, taken kHeadingSteps pixels back).
constexpr int kAheadShare = 20, kHeadingSteps = 5;
constexpr double kAheadCosine = 0.85;

// A hole in the lines smaller than 1/kSmallestHoleShare of the short edge squared is no room to
// color.
constexpr int kSmallestHoleShare = 40;
// A piece of line of fewer than 1/kDotShare of the short edge in pixels is a dot.
constexpr int kDotShare = 100;

// Fills each hole of `lines` (CV_8U, 1 for a line; a hole is 4-connected paper not reaching the
// picture's edge) of fewer than `least` pixels, unless it lies in one of `keep`.
void fillSmallHoles(cv::Mat& lines, int least, const std::vector<cv::Rect>& keep) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(lines == 0, labels, stats, centroids, 4, CV_32S);
    std::vector<char> fill(std::size_t(n), 0);
    for (int i = 1; i < n; ++i) {
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                           stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        const bool edge = box.x == 0 || box.y == 0 || box.br().x == lines.cols || box.br().y == lines.rows;
        const bool kept = std::any_of(keep.begin(), keep.end(), [&](const cv::Rect& r) { return (r & box) == box; });
        fill[std::size_t(i)] = !edge && !kept && stats.at<int>(i, cv::CC_STAT_AREA) < least;
    }
    paintPieces(labels, fill, lines, 1);
}

// Paper is the paper side of a line's soft edge, past its middle.
constexpr uchar kPaperFrom = 128;

// Inks every bit of paper narrower than two pixels. Two lines drawn one working pixel apart leave
// a thread of paper one page pixel wide between them, only as light as a soft edge: it joins two
// regions on the page, yet any printing or scaling that averages pixels fills it in, so whether a
// crayon's region runs on through it would depend on how the page is printed. Such a thread is
// no room to color either, so the lines it lies between become one. Paper stays wherever a
// square of two by two paper pixels covers it.
// With `inked`, the threads it inks are added to it as filled shapes, a rectangle for each run
// of their pixels along a row.
void closePinches(cv::Mat& page, TracedInk::Paths* inked) {
    const int w = page.cols, h = page.rows;
    if (w < 2 || h < 2) return;  // a page one pixel across has no room to color anyway
    // Whole-picture steps: a scan of every page pixel by hand took a tenth of the page's time.
    // square(x, y): the two by two pixels from (x, y) are all paper; none reaches past the page.
    const cv::Mat paper = page >= kPaperFrom;
    const cv::Mat twoByTwo = cv::Mat::ones(2, 2, CV_8U);
    cv::Mat square, covered;
    cv::erode(paper, square, twoByTwo, cv::Point(0, 0), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::dilate(square, covered, twoByTwo, cv::Point(1, 1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat inks = paper & ~covered;
    std::vector<cv::Point> pinched;
    cv::findNonZero(inks, pinched);
    if (pinched.empty()) return;
    page.setTo(0, inks);
    if (!inked) return;
    // A thread runs on through paper on both its sides: a dent in a line's edge does not, and
    // the lines as paths have no dents to fill.
    auto isPaper = [&](int px, int py) {
        return px >= 0 && py >= 0 && px < w && py < h && paper.at<uchar>(py, px);
    };
    auto thread = [&](const cv::Point& p) {
        return (isPaper(p.x - 1, p.y) && isPaper(p.x + 1, p.y)) ||
               (isPaper(p.x, p.y - 1) && isPaper(p.x, p.y + 1));
    };
    // findNonZero lists them row by row, left to right: each run along a row becomes a rectangle.
    for (std::size_t i = 0; i < pinched.size();) {
        if (!thread(pinched[i])) {
            ++i;
            continue;
        }
        const int y = pinched[i].y, run = pinched[i].x;
        int x = run + 1;
        std::size_t j = i + 1;
        for (; j < pinched.size() && pinched[j].y == y && pinched[j].x == x && thread(pinched[j]); ++j) ++x;
        constexpr std::int64_t u = kTraceUnitsPerPixel;
        const std::int64_t corners[4][2] = {{run, y}, {x, y}, {x, y + 1}, {run, y + 1}};
        for (int k = 0; k < 4; ++k) {
            inked->ops.push_back(k == 0 ? TracedInk::Move : TracedInk::Line);
            inked->coords.push_back(corners[k][0] * u);
            inked->coords.push_back(corners[k][1] * u);
        }
        inked->ops.push_back(TracedInk::Close);
        i = j;
    }
}

}  // namespace

GrayImage makeOutlinePage(const QImage& photo, QImageIOHandler::Transformations turn,
                          PixelSize storedPage, const OutlineOptions& options, TracedInk* centre) {
    if (photo.isNull() || storedPage.width < 1 || storedPage.height < 1) return {};
    const Level& level =
        kLevels[std::clamp(options.detail, kMinOutlineDetail, kMaxOutlineDetail) - 1];
    const QSize upright = uprightSize({storedPage.width, storedPage.height}, turn);
    const int pageW = upright.width(), pageH = upright.height();
    const int pageShort = std::min(pageW, pageH);

    double scale = 1;
    const cv::Mat work = workingPhoto(photo, turn, storedPage, kWorkPixels, scale);
    const int w = work.cols, h = work.rows, shortEdge = std::min(w, h);

    // Lab scaled as 8-bit Lab is, over 255: the scale the levels are chosen on.
    cv::Mat lab = labOf(work);
    cv::multiply(lab, cv::Scalar(2.55 / 255, 1.0 / 255, 1.0 / 255), lab);
    const cv::Mat photoSteps = photoStepsOf(lab);
    cv::Mat lines(h, w, CV_8U, cv::Scalar(0));
    {
        // The shapes twice: in detail, from the working photo flattened less, and calm, from it
        // reduced and flattened more. Where the detailed lines crowd (texture the flattening
        // left: foliage, bark, pebbles, fur) the calm ones stand in, and there only long ones.
        cv::Mat detailed(h, w, CV_8U, cv::Scalar(0)), calm(h, w, CV_8U, cv::Scalar(0));
        if (level.detailed)
            drawSteps(lab, photoSteps, double(w) * h, level.flatten * kDetailFlatten, level.step * kDetailStep,
                      std::max(3, int(kDetailStroke * level.stroke * shortEdge)), detailed);
        drawSteps(lab, photoSteps, level.shapePixels, level.flatten, level.step, std::max(3, int(level.stroke * shortEdge)), calm);
        const int window = std::max(3, shortEdge / kCrowdWindowShare) | 1;
        cv::Mat crowd;
        cv::boxFilter(detailed, crowd, CV_32F, cv::Size(window, window), cv::Point(-1, -1), true, cv::BORDER_REFLECT);
        addStrokes(detailed, crowd, level.crowded, std::numeric_limits<int>::max(), lines);
        // A calm line where a detailed one runs beside it would draw the edge twice.
        cv::Mat toLine;
        cv::distanceTransform(lines == 0, toLine, cv::DIST_L2, 3);
        calm.setTo(0, toLine <= kBeside);
        addStrokes(calm, crowd, level.crowded, int(kLongInCrowd * shortEdge), lines);
    }
    // Small dark spots where few are (an animal's eye, a nostril, a wheel's hub) make a subject
    // known; a texture's spots crowd.
    const double spotBlur = std::max(kLeastBlur, shortEdge * kSpotScale);
    lines |= outlineOf(darkSpots(lab, spotBlur, kSpotDarker, shortEdge * kSpotLeast, shortEdge * kSpotMost,
                                 kSpotCompact, shortEdge * kSpotNear, kSpotNeighbours));
    // A face keeps its features: its eyes, nostrils and mouth are small patches darker than the
    // skin around them, each drawn as a small closed shape of its own.
    const std::vector<cv::Rect> faces = findFaces(work);
    for (const cv::Rect& face : faces) {
        const cv::Rect inside = face & cv::Rect(0, 0, w, h);
        const int size = inside.width;
        cv::Mat within = lines(inside);
        // Inside the face, the steps of light and shade cut it into patches: its features
        // alone are drawn there.
        const cv::Rect middle(inside.width / kFaceMargin, inside.height / kFaceMargin,
                              inside.width - 2 * (inside.width / kFaceMargin),
                              inside.height - 2 * (inside.height / kFaceMargin));
        within(middle).setTo(0);
        // A face half in shade keeps the features of both halves: its lightness is evened out
        // (CLAHE) before they are looked for.
        const cv::Mat evened = evenedLightness(lab(inside));
        if (level.detailed) {  // a young child's page keeps only the features themselves
            cv::Mat strong(inside.size(), CV_8U, cv::Scalar(0));
            drawSteps(evened, photoStepsOf(evened), double(inside.area()), level.flatten * kDetailFlatten,
                      level.step * kFaceStep, std::max(3, int(kFaceStroke * size)), strong);
            within(middle) |= strong(middle);
        }
        within |= outlineOf(darkSpots(evened, std::max(kLeastBlur, size * kFeatureScale), kFeatureDarker,
                                      size * kFeatureLeast, size * kFeatureMost, 0, 0, -1));
    }

    thinToSkeleton(lines.ptr<uchar>(0), w, h, std::ptrdiff_t(lines.step));

    // Loose ends reach out to the nearest other line close by, or a little farther straight on,
    // where a line that faded for a stretch goes on: the shapes close where a child colors.
    {
        const int reach = std::max(3, shortEdge / 60);
        const int ahead = std::max(reach, shortEdge / kAheadShare);
        const int side = 2 * ahead + 1;
        cv::Mat joined = lines.clone();
        for (const PixelAt& at : lineEnds(lines.ptr<uchar>(0), w, h, std::ptrdiff_t(lines.step))) {
            const cv::Point end(at.x, at.y);
            // The end's own stroke, a few pixels back, does not count as another line; where it
            // was a few pixels back tells which way it heads.
            cv::Mat own(side, side, CV_8U, cv::Scalar(0));
            std::vector<cv::Point> front{end};
            own.at<uchar>(ahead, ahead) = 1;
            cv::Point2d back(0, 0);
            int behind = 0;  // how far the stroke runs back, up to `ahead`
            for (int step = 0; step < ahead && !front.empty(); ++step) {
                std::vector<cv::Point> next;
                for (const cv::Point& p : front)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const cv::Point q(p.x + dx, p.y + dy);
                            const cv::Point o(q.x - end.x + ahead, q.y - end.y + ahead);
                            if (o.x < 0 || o.y < 0 || o.x >= side || o.y >= side) continue;
                            if (q.x < 0 || q.y < 0 || q.x >= w || q.y >= h) continue;
                            if (lines.at<uchar>(q) && !own.at<uchar>(o)) {
                                own.at<uchar>(o) = 1;
                                next.push_back(q);
                            }
                        }
                front = std::move(next);
                if (!front.empty()) behind = step + 1;
                if (step + 1 == kHeadingSteps && !front.empty()) {
                    for (const cv::Point& p : front) back += cv::Point2d(p - end);
                    back *= 1.0 / double(front.size());
                }
            }
            const double backLength = std::hypot(back.x, back.y);
            int best = -1;
            cv::Point target;
            for (int dy = -ahead; dy <= ahead; ++dy)
                for (int dx = -ahead; dx <= ahead; ++dx) {
                    const cv::Point q(end.x + dx, end.y + dy);
                    if (q.x < 0 || q.y < 0 || q.x >= w || q.y >= h) continue;
                    const int d2 = dx * dx + dy * dy;
                    if (d2 > ahead * ahead || own.at<uchar>(dy + ahead, dx + ahead)) continue;
                    if (d2 > reach * reach) {
                        // Farther only straight on, away from where the stroke came from,
                        // and only for a stroke at least that long: short strokes in texture
                        // would web it over.
                        if (backLength < 1 || behind < ahead) continue;
                        const double along = -(dx * back.x + dy * back.y) / backLength;
                        if (along < kAheadCosine * std::sqrt(double(d2))) continue;
                    }
                    // The page's edge counts as a line too.
                    const bool edge = q.x == 0 || q.y == 0 || q.x == w - 1 || q.y == h - 1;
                    if ((lines.at<uchar>(q) || edge) && (best < 0 || d2 < best)) {
                        best = d2;
                        target = q;
                    }
                }
            if (best >= 0) cv::line(joined, end, target, 1, 1, cv::LINE_8);
        }
        lines = joined;
        thinToSkeleton(lines.ptr<uchar>(0), w, h, std::ptrdiff_t(lines.step));
        // A hole too small to color (where a speck touched a line, or strokes crossed) closes
        // up: thinning the filled hole leaves one line through it. A face's features stay.
        fillSmallHoles(lines, std::max(4, (shortEdge / kSmallestHoleShare) * (shortEdge / kSmallestHoleShare)), faces);
        thinToSkeleton(lines.ptr<uchar>(0), w, h, std::ptrdiff_t(lines.step));
        pruneShortBranches(lines.ptr<uchar>(0), w, h, std::ptrdiff_t(lines.step),
                           int(level.stroke * shortEdge));
        // A piece of a few pixels is a dot, not a line: what is left of a filled hole or a knot.
        cv::Mat labels, stats, centroids;
        const int pieces = cv::connectedComponentsWithStats(lines, labels, stats, centroids, 8, CV_32S);
        const int least = std::max(2, shortEdge / kDotShare);
        std::vector<char> dot(std::size_t(pieces), 0);
        for (int i = 1; i < pieces; ++i) dot[std::size_t(i)] = stats.at<int>(i, cv::CC_STAT_AREA) < least;
        paintPieces(labels, dot, lines, 0);
    }

    // Drawn at the page's size from the lines' smooth paths, as a book or an SVG page draws
    // them, so the page and its paths are one drawing and a line has one width everywhere.
    const double width = options.lineWidth == LineWidth::Thin   ? pageShort / 450.0
                         : options.lineWidth == LineWidth::Bold ? pageShort / 160.0
                                                                : pageShort / 260.0;
    // At least three pixels, or a line is mostly its soft edge.
    const double lineWidth = std::max(3.0, width);
    const double sx = double(pageW) / w, sy = double(pageH) / h;
    GrayImage page = GrayImage::allocate(pageW, pageH);
    if (page.isNull()) throw std::bad_alloc();
    cv::Mat pageMat(pageH, pageW, CV_8U, page.pixels.get(), std::size_t(page.stride()));
    TracedInk ink = centreLines(lines, sx, sy, pageW, pageH, lineWidth);
    drawCentreLines(ink, page);
    if (options.despeckle) {
        // The paths keep what the pixels keep: a skeleton pixel whose ink went with a speck
        // leaves the skeleton too (a piece of ink goes whole, and every skeleton pixel is inked
        // at its centre), and what is left is drawn again.
        removeSpecks(page.pixels.get(), pageW, pageH, page.stride(), smallestKeptPiece(pageW, pageH));
        bool gone = false;
        for (int y = 0; y < h; ++y) {
            uchar* l = lines.ptr<uchar>(y);
            for (int x = 0; x < w; ++x)
                if (l[x] && pageMat.at<uchar>(pagePixelOf(y, sy, pageH), pagePixelOf(x, sx, pageW)) >= kInkBelow) {
                    l[x] = 0;
                    gone = true;
                }
        }
        if (gone) {
            ink = centreLines(lines, sx, sy, pageW, pageH, lineWidth);
            drawCentreLines(ink, page);
        }
    }
    closePinches(pageMat, centre ? &ink.shapes : nullptr);
    if (centre) *centre = std::move(ink);
    return page;
}

}  // namespace pv
