// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The filter on a loaded picture, as the page, Auto and the preview run it.

#include "engine/base/types.h"

#include <QImage>

namespace pv {

class PixelMemory;

// The picture as the filter reads it: 32-bit pixels. The loader hands those out; anything else
// is converted once, into `converted`. Throws std::bad_alloc when that fails.
const QImage& asFilterInput(const QImage& source, QImage& converted);

// The filter step alone, on a loaded picture (also used by the preview); into the given memory
// when set (the result then borrows it).
GrayImage filterPicture(const QImage& source, const FilterSettings& settings,
                        PixelMemory* into = nullptr);

}  // namespace pv
