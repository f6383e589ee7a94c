// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/png/pngwriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <new>

#include "engine/formats/pagemark/pagemark.h"

namespace pv {

// Encodes the whole PNG in memory first, so its digest can be taken over the finished bytes and
// spliced in before anything is written to the path.
void SavePNG(const GrayImage& image, const QString& path, const WriteOptions& options,
             PageStyle style) {
    refuseNulInName(path);
    if (image.isNull()) failSave(savestatus::InvalidParameter);
    QByteArray bytes;
    try {
        // Wraps the gray pixels without copying them.
        const QImage view(image.pixels.get(), image.width, image.height, image.stride(),
                          QImage::Format_Grayscale8);
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly)) failSave(savestatus::EncoderFailure);
        QImageWriter writer(&buffer, "png");
        // The Software text is the page mark; Outline pages also get a Comment text, so a book
        // bound from them later draws their lines as paths.
        writer.setText(QStringLiteral("Software"), QLatin1String(kPageMark));
        if (style == PageStyle::Outlines)
            writer.setText(QLatin1String(kOutlinePngKey), QLatin1String(kOutlinePageMark));
        if (!writer.write(view)) failSave(savestatus::EncoderFailure);
    } catch (const std::bad_alloc&) {
        failSave(savestatus::OutOfMemory);
    }
    // The digest record right before the picture data, among the headers a walk reads.
    const qsizetype at = pngDigestOffset(bytes);
    // A negative offset means the encoder's bytes hold no picture data to put the record before.
    if (at < 0) failSave(savestatus::EncoderFailure);
    const QByteArrayView png(bytes);
    // The digest covers the encoder's bytes alone, without its own chunk; the pieces go out as
    // headers, digest chunk, then picture data onward.
    writePageFile(path, {png.first(at), pngDigestChunk(pageDigest({png})), png.sliced(at)},
                  options);
}

}  // namespace pv
