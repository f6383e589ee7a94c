// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's GIF and BMP readers take a file that ends early as whole, with the missing part blank.
// These checks tell such a file: a BMP from its header and length, a GIF by decoding its first
// frame's data (it holds no length of its own) and following its blocks to the trailer.

#include <QIODevice>

#include <cstdint>

namespace pv {

// True when the device holds a GIF whose first frame's data holds fewer pixels than the frame,
// or that ends before its trailer (bytes after the trailer are padding), or an uncompressed BMP
// shorter than its header says. A GIF frame above maxPixels is not decoded: the reader refuses
// it by its size. The device's position is left where it was.
bool endsBeforeItsPicture(QIODevice& device, std::int64_t maxPixels);

}  // namespace pv
