// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pixels/thumbnail.h"

#include "engine/pixels/pagesize.h"

namespace pv {

// Works out the target size first and only then picks a reduction path, so the pixel work runs
// once and straight at the final size.
QImage thumbnail(const QImage& picture, QSize box) {
    if (picture.isNull() || box.isEmpty()) return {};
    // For example, 4000x3000 into a 200x200 box gives 200x150; a picture of 10000x1 would scale to
    // 100x0, so expandedTo keeps at least one pixel per side.
    const QSize fit = picture.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (fit == picture.size()) return picture;
    // Never enlarged: a picture smaller than the box is scaled up by Qt.
    if (fit.width() > picture.width() || fit.height() > picture.height())
        return picture.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const bool gray = picture.format() == QImage::Format_Grayscale8;
    QImage converted;
    // Gray and RGB32 pictures are read in place; any other format is converted once into
    // `converted`, which the reference keeps alive to the end.
    const QImage& source = gray || picture.format() == QImage::Format_RGB32
                               ? picture
                               : (converted = picture.convertToFormat(QImage::Format_RGB32));
    QImage out(fit, source.format());
    // A failed allocation or conversion leaves a null image, and a null image is returned instead.
    if (out.isNull() || source.isNull()) return {};
    // One-byte gray pixels and four-byte RGB32 pixels need different reductions, both given each
    // image's own row stride.
    if (gray)
        reduceGrayByAreaAveraging(source.constBits(), source.width(), source.height(), source.bytesPerLine(),
                                  out.bits(), out.width(), out.height(), out.bytesPerLine());
    else
        reduceByAreaAveraging(source.constBits(), source.width(), source.height(), source.bytesPerLine(),
                              out.bits(), out.width(), out.height(), out.bytesPerLine());
    return out;
}

}  // namespace pv
