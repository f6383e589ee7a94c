// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/workingphoto.h"

#include "engine/pixels/filterpicture.h"
#include "engine/pixels/orientation.h"
#include "engine/pixels/thumbnail.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <new>

namespace pv {

// CIE Lab (D65) of an 8-bit BGR picture, as floats. OpenCV's conversion took 7 ms of a page's
// 60 on a quarter megapixel; with the sRGB curve and the cube root in tables this takes 2.5.
cv::Mat labOf(const cv::Mat& bgr) {
    constexpr int kRootSteps = 4096;
    struct Tables {
        float linear[256];
        float root[kRootSteps + 2];  // f(t) at t = i / kRootSteps, one past the end for interpolation
    };
    static const Tables tables = [] {
        Tables t{};
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            t.linear[v] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        for (int i = 0; i <= kRootSteps + 1; ++i) {
            const double x = double(i) / kRootSteps;
            t.root[i] = float(x > 0.008856 ? std::cbrt(x) : 7.787 * x + 16.0 / 116.0);
        }
        return t;
    }();
    auto f = [&](float x) {
        const float at = std::clamp(x, 0.0f, 1.0f) * kRootSteps;
        const int i = int(at);
        return tables.root[i] + (at - float(i)) * (tables.root[i + 1] - tables.root[i]);
    };
    cv::Mat lab(bgr.size(), CV_32FC3);
    for (int y = 0; y < bgr.rows; ++y) {
        const cv::Vec3b* in = bgr.ptr<cv::Vec3b>(y);
        cv::Vec3f* out = lab.ptr<cv::Vec3f>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            const float b = tables.linear[in[x][0]], g = tables.linear[in[x][1]], r = tables.linear[in[x][2]];
            const float fx = f((0.412453f * r + 0.357580f * g + 0.180423f * b) / 0.950456f);
            const float fy = f(0.212671f * r + 0.715160f * g + 0.072169f * b);
            const float fz = f((0.019334f * r + 0.119193f * g + 0.950227f * b) / 1.088754f);
            out[x] = cv::Vec3f(116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz));
        }
    }
    return lab;
}

// The photo at the working size, upright, as BGR. It is reduced straight from the photo as
// stored, by area averaging, to the page's size divided by a whole factor, and turned there: a
// quarter megapixel is cheap to turn, and reducing a 12-megapixel photo to the page first cost a
// third of the page's time.
cv::Mat workingPhoto(const QImage& photo, QImageIOHandler::Transformations turn, PixelSize storedPage,
                     double workPixels, double& scale) {
    QImage converted;
    const QImage& rgb32 = asFilterInput(photo, converted);
    // By a whole factor of the page, so the page's pixels map evenly onto working pixels.
    const double pixels = double(storedPage.width) * double(storedPage.height);
    const int factor = std::max(1, int(std::lround(std::sqrt(pixels / workPixels))));
    scale = 1.0 / factor;
    const int w = std::max(1, storedPage.width / factor), h = std::max(1, storedPage.height / factor);
    QImage working;
    if (rgb32.width() == w && rgb32.height() == h) {
        working = rgb32;
    } else {
        working = QImage(w, h, QImage::Format_RGB32);
        if (working.isNull()) throw std::bad_alloc();
        reduceByAreaAveraging(rgb32.constBits(), rgb32.width(), rgb32.height(), rgb32.bytesPerLine(),
                              working.bits(), w, h, working.bytesPerLine());
    }
    turnUpright(working, turn);
    const cv::Mat bgra(working.height(), working.width(), CV_8UC4, const_cast<uchar*>(working.constBits()),
                       std::size_t(working.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

}  // namespace pv
