// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/faces.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <tuple>

namespace pv {

namespace {

// The detector, compiled in: the program reads no file of its own to draw a page.
constexpr char kFaceCascade[] =
#include "engine/pixels/facecascade.inc"
    ;

// The least face, in working pixels: smaller ones hold no feature a page could draw.
constexpr int kSmallestFace = 20;

// A detector of its own for each thread: detecting changes the classifier's state.
cv::CascadeClassifier& detector() {
    thread_local cv::CascadeClassifier classifier = [] {
        cv::CascadeClassifier c;
        cv::FileStorage storage(kFaceCascade, cv::FileStorage::READ | cv::FileStorage::MEMORY);
        c.read(storage.getFirstTopLevelNode());
        return c;
    }();
    return classifier;
}

}  // namespace

std::vector<cv::Rect> findFaces(const cv::Mat& bgr) {
    if (bgr.cols < kSmallestFace || bgr.rows < kSmallestFace) return {};
    cv::CascadeClassifier& classifier = detector();
    if (classifier.empty()) return {};
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(gray, gray);
    std::vector<cv::Rect> faces;
    classifier.detectMultiScale(gray, faces, 1.1, 4, 0, cv::Size(kSmallestFace, kSmallestFace));
    // Found in parallel, so in any order.
    std::sort(faces.begin(), faces.end(), [](const cv::Rect& a, const cv::Rect& b) {
        return std::tie(a.y, a.x, a.width, a.height) < std::tie(b.y, b.x, b.width, b.height);
    });
    return faces;
}

}  // namespace pv
