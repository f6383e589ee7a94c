// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/structure.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pv {

namespace {

// The weight of a step grows by this factor each round, from 2 lambda to kBetaMax. Xu et al.
// grow it by 2; 3 gives the same patches to the eye in two thirds of the rounds.
constexpr double kBetaGrowth = 3.0, kBetaMax = 1e5;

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

    // The transform of the forward differences' own product: 4 - 2 cos(2 pi u / W) - 2 cos(2 pi v / H).
    std::vector<float> cosX(static_cast<std::size_t>(W)), cosY(static_cast<std::size_t>(H));
    for (int u = 0; u < W; ++u) cosX[std::size_t(u)] = float(2 - 2 * std::cos(2 * CV_PI * u / W));
    for (int v = 0; v < H; ++v) cosY[std::size_t(v)] = float(2 - 2 * std::cos(2 * CV_PI * v / H));

    cv::Mat rhs(H, W, CV_32F), spectrum;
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
        // the forward differences' adjoint.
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
            cv::dft(rhs, spectrum, cv::DFT_COMPLEX_OUTPUT);
            for (int v = 0; v < H; ++v) {
                cv::Vec2f* f = spectrum.ptr<cv::Vec2f>(v);
                for (int u = 0; u < W; ++u) f[u] /= float(1 + beta * (cosX[std::size_t(u)] + cosY[std::size_t(v)]));
            }
            cv::idft(spectrum, s[std::size_t(c)], cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
        }
    }
    cv::Mat merged;
    cv::merge(s, merged);
    return merged(cv::Rect(margin, margin, picture.cols, picture.rows)).clone();
}

}  // namespace pv
