// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's GIF and BMP readers take a file that ends early as whole, with the missing part blank.
// These checks tell such a file from its own header and end, without decoding it.

#include <QIODevice>

namespace pv {

// True when the device holds a GIF without its trailer, or an uncompressed BMP shorter than its
// header says. The device's position is left where it was.
bool endsBeforeItsPicture(QIODevice& device);

}  // namespace pv
