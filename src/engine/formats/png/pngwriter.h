// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PNG pages: the gray picture encoded losslessly, marked as ours and written whole.

#include "engine/files/pagefile.h"
#include "engine/base/types.h"

#include <QString>

namespace pv {

// Lossless PNG of the picture, written and failing as SaveJPG does (jpegwriter.h).
void SavePNG(const GrayImage& image, const QString& path, const WriteOptions& options = {},
             PageStyle style = PageStyle::Filter);

}  // namespace pv
