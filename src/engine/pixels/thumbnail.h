// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small pictures for the window's boxes, made cheaply from a large one: an exact box average by
// a whole factor first (one pass over the pixels, no weights), then Qt's smooth scaling of the
// small result to the final size. Scaling a 13-MP picture smoothly in one go costs more than
// filtering it.

#include <QImage>
#include <QSize>

namespace pv {

// The picture (Format_RGB32 or Format_Grayscale8) scaled to fit inside box, proportions kept.
QImage thumbnail(const QImage& picture, QSize box);

}  // namespace pv
