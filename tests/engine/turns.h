// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The eight ways a photo can be stored turned, and a gray page as a QImage, for tests that
// compare pages made from stored and upright photos.

#include "engine/base/types.h"

#include <QImage>
#include <QImageIOHandler>

namespace pvtest {

using Turn = QImageIOHandler::Transformation;

inline constexpr Turn kTurns[] = {
    Turn::TransformationNone,          Turn::TransformationMirror,
    Turn::TransformationFlip,          Turn::TransformationRotate180,
    Turn::TransformationRotate90,      Turn::TransformationMirrorAndRotate90,
    Turn::TransformationFlipAndRotate90, Turn::TransformationRotate270};

inline QImage grayQImage(const pv::GrayImage& g) {
    return QImage(g.pixels.get(), g.width, g.height, g.stride(), QImage::Format_Grayscale8).copy();
}

}  // namespace pvtest
