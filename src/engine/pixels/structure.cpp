// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/structure.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pv {

namespace {

// The weight of a step grows by this factor each round, from 2 lambda to kBetaMax. Xu et al.
// grow it by 2 up to 1e5; by 4 up to 1e4 the patches look the same on a page, in 9 rounds
// instead of 21 (the transforms are most of an Outline page's time).
constexpr double kBetaGrowth = 4.0, kBetaMax = 1e4;

}  // namespace

cv::Mat flattenTexture(const cv::Mat& picture, double lambda) {
    CV_Assert(picture.type() == CV_32FC3);
    if (picture.empty() || lambda <= 0) return picture.clone();
    // Mirrored margins out to a size the transform likes: the transform treats the picture as
    // periodic, and a step between its left and right edges would otherwise be smoothed across.
    const int margin = std::min(16, std::max(picture.cols, picture.rows));
    const int W = cv::getOptimalDFTSize(picture.cols + 2 * margin);
    const int H = cv::getOptimalDFTSize(picture.rows + 2 * margin);
    cv::Mat padded;
    cv::copyMakeBorder(picture, padded, margin, H - picture.rows - margin, margin, W - picture.cols - margin,
                       picture.cols > 1 && picture.rows > 1 ? cv::BORDER_REFLECT : cv::BORDER_REPLICATE);
    std::vector<cv::Mat> input(3), s(3);
    cv::split(padded, input);
    for (int c = 0; c < 3; ++c) s[std::size_t(c)] = input[std::size_t(c)].clone();

    // The transforms are kept packed (CCS: a real picture's transform, half of it): the
    // forward differences' own product (the transform of the kernel 4 at the centre, -1 at its
    // four neighbours, all real), and that of a lone 1 (1 where a packed value is a real part, 0
    // where it is an imaginary one), so a real division needs no unpacking.
    cv::Mat laplace, ones;
    {
        cv::Mat kernel = cv::Mat::zeros(H, W, CV_32F);
        kernel.at<float>(0, 0) = 4;
        kernel.at<float>(0, 1 % W) -= 1;
        kernel.at<float>(0, (W - 1) % W) -= 1;
        kernel.at<float>(1 % H, 0) -= 1;
        kernel.at<float>((H - 1) % H, 0) -= 1;
        cv::dft(kernel, laplace);
        cv::Mat lone = cv::Mat::zeros(H, W, CV_32F);
        lone.at<float>(0, 0) = 1;
        cv::dft(lone, ones);
    }
    cv::Mat divisor, spectrum;

    cv::Mat rhs(H, W, CV_32F);
    std::vector<cv::Mat> hs(3), vs(3);
    for (double beta = 2 * lambda; beta < kBetaMax; beta *= kBetaGrowth) {
        const float keepFrom = float(lambda / beta);
        // The steps worth their count: (h, v) per pixel, zero where its squared change over
        // the three channels is below lambda / beta.
        for (int c = 0; c < 3; ++c) {
            hs[std::size_t(c)].create(H, W, CV_32F);
            vs[std::size_t(c)].create(H, W, CV_32F);
        }
        for (int y = 0; y < H; ++y) {
            const int yn = y + 1 < H ? y + 1 : 0;
            const float* p[3] = {s[0].ptr<float>(y), s[1].ptr<float>(y), s[2].ptr<float>(y)};
            const float* q[3] = {s[0].ptr<float>(yn), s[1].ptr<float>(yn), s[2].ptr<float>(yn)};
            float* h[3] = {hs[0].ptr<float>(y), hs[1].ptr<float>(y), hs[2].ptr<float>(y)};
            float* v[3] = {vs[0].ptr<float>(y), vs[1].ptr<float>(y), vs[2].ptr<float>(y)};
            for (int x = 0; x < W; ++x) {
                const int xn = x + 1 < W ? x + 1 : 0;
                float sum = 0;
                float dh[3], dv[3];
                for (int c = 0; c < 3; ++c) {
                    dh[c] = p[c][xn] - p[c][x];
                    dv[c] = q[c][x] - p[c][x];
                    sum += dh[c] * dh[c] + dv[c] * dv[c];
                }
                const bool keep = sum >= keepFrom;
                for (int c = 0; c < 3; ++c) {
                    h[c][x] = keep ? dh[c] : 0.0f;
                    v[c][x] = keep ? dv[c] : 0.0f;
                }
            }
        }
        // Each channel: S = F^-1( F(I + beta * div(h, v)) / (1 + beta * |F(d)|^2) ), div being
        // the forward differences' adjoint; the division as a product by the packed 1 / (...).
        cv::divide(ones, 1 + beta * laplace, divisor);
        for (int c = 0; c < 3; ++c) {
            for (int y = 0; y < H; ++y) {
                const int yp = y > 0 ? y - 1 : H - 1;
                const float* in = input[std::size_t(c)].ptr<float>(y);
                const float* h = hs[std::size_t(c)].ptr<float>(y);
                const float* v = vs[std::size_t(c)].ptr<float>(y);
                const float* vUp = vs[std::size_t(c)].ptr<float>(yp);
                float* r = rhs.ptr<float>(y);
                for (int x = 0; x < W; ++x) {
                    const int xp = x > 0 ? x - 1 : W - 1;
                    r[x] = in[x] + float(beta) * (h[xp] - h[x] + vUp[x] - v[x]);
                }
            }
            cv::dft(rhs, spectrum);
            cv::mulSpectrums(spectrum, divisor, spectrum, 0);
            cv::idft(spectrum, s[std::size_t(c)], cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
        }
    }
    cv::Mat merged;
    cv::merge(s, merged);
    return merged(cv::Rect(margin, margin, picture.cols, picture.rows)).clone();
}

}  // namespace pv
