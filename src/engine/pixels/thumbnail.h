// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small pictures for the window's boxes, made cheaply from a large one: the page's own area
// averaging, straight to the final size in one pass (a 13-MP photo in a few milliseconds, where
// a plain box average by a whole factor and then Qt's smooth scaling took 19).

#include <QImage>
#include <QSize>

namespace pv {

// The picture scaled to fit inside box, proportions kept: Format_Grayscale8 stays gray, any
// other format comes back as Format_RGB32.
QImage thumbnail(const QImage& picture, QSize box);

}  // namespace pv
