// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turning pictures upright after their EXIF orientation, the way Qt's reader does with
// auto-transform on: mirror and flip first, then a quarter turn clockwise; "rotate 270" alone
// is a quarter turn the other way.
//
// The filter commutes with these turns (its edge test weighs the pixels above and below like
// those left and right, and its frame is the same on every side), so a photo can be filtered as
// stored and only its one-byte result turned: a quarter of the bytes to move.

#include "engine/base/types.h"

#include <QImage>
#include <QImageIOHandler>

namespace pv {

class PixelMemory;

// The picture's size once turned.
QSize uprightSize(QSize stored, QImageIOHandler::Transformations turn);

// Turns a 32-bit picture upright with Qt's own transforms.
void turnUpright(QImage& image, QImageIOHandler::Transformations turn);

// Turns a gray picture upright. A quarter turn needs a second buffer: `into` when given (its
// memory lent to the result), else a new one.
GrayImage turnUpright(GrayImage image, QImageIOHandler::Transformations turn,
                      PixelMemory* into = nullptr);

}  // namespace pv
