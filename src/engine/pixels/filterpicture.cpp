// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/filterpicture.h"

#include "engine/base/workmemory.h"
#include "engine/pixels/coloringbookfilter.h"

#include <cstddef>
#include <new>

namespace pv {

// The 32-bit ARGB layout is accepted as it stands too: it stores its bytes in the same order as
// RGB32, and the filter ignores the fourth byte, so alpha is never read.
const QImage& asFilterInput(const QImage& source, QImage& converted) {
    if (source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32)
        return source;
    converted = source.convertToFormat(QImage::Format_RGB32);
    // convertToFormat gives a null image when it cannot allocate the copy, and that is reported as
    // bad_alloc.
    if (converted.isNull()) throw std::bad_alloc();
    return converted;
}

GrayImage filterPicture(const QImage& source, const FilterSettings& settings,
                        PixelMemory* into) {
    if (source.isNull()) return {};
    QImage converted;
    const QImage* src = &asFilterInput(source, converted);
    const int w = src->width(), h = src->height();
    // One gray byte per pixel; the product is taken in size_t so that a large width times height
    // cannot overflow int.
    GrayImage out = into ? GrayImage::view(into->reserve(std::size_t(w) * std::size_t(h)), w, h)
                         : GrayImage::allocate(w, h);
    // The stride comes from the picture itself, since its rows may be padded past four bytes a
    // pixel.
    coloringBookFilterGray(src->constBits(), w, h, src->bytesPerLine(), out.pixels.get(),
                           out.stride(), settings);
    return out;
}

}  // namespace pv
