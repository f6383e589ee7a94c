// SPDX-License-Identifier: GPL-3.0-or-later
#include "heiffixtures.h"

#include <libheif/heif.h>

#include <QProcess>
#include <cmath>
#include <cstring>
#include <memory>

namespace pvtest {
namespace {

// A big-endian TIFF block with one entry: Orientation.
QByteArray exifWithOrientation(int value) {
    QByteArray b("Exif\0\0MM\0*\0\0\0\x08\0\x01", 16);
    b += QByteArray("\x01\x12\0\x03\0\0\0\x01\0", 9) + char(value) + QByteArray(2, '\0');
    b += QByteArray(4, '\0');  // no further entries
    return b;
}

// Callback for the heif_writer set up below: libheif passes the output in chunks and each one is
// appended to the QByteArray handed over as userdata. It always reports success, so writing fails
// only on libheif's side.
heif_error appendTo(heif_context*, const void* data, std::size_t size, void* out) {
    static_cast<QByteArray*>(out)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

// The program's path comes from PV_HEIF_ENC. Arguments go in the order the caller's options, then
// "-o output", then the input.
QString heifEnc(const QString& input, const QString& output, const QStringList& options) {
    QProcess p;
    p.start(QStringLiteral(PV_HEIF_ENC),
            options + QStringList{QStringLiteral("-o"), output, input});
    // Waits up to five minutes. A program that could not be started also lands here, because
    // waitForFinished returns false then.
    if (!p.waitForFinished(300000)) return QStringLiteral("heif-enc did not finish");
    // A crash or any non-zero exit code counts as failure. The message carries stderr, then
    // stdout, as one text.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("heif-enc failed: ") +
               QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput());
    return {};
}

// Every libheif object is held by a unique_ptr with its libheif release function, so each early
// `return {}` frees whatever was made before it.
QByteArray heicWithTurn(const QImage& stored, int orientation, int exifOrientation, int quality) {
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(),
                                                                   heif_context_free);
    heif_encoder* e = nullptr;
    // A non-zero error code means failure, since heif_error_Ok is zero.
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &e).code)
        return {};
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(e, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), quality);

    // RGB888 gives three bytes per pixel in R, G, B order, the layout heif_chroma_interleaved_RGB
    // expects.
    const QImage rgb = stored.convertToFormat(QImage::Format_RGB888);
    heif_image* i = nullptr;
    if (heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, &i)
            .code)
        return {};
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(i, heif_image_release);
    heif_image_add_plane(image.get(), heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    // libheif's stride and QImage's bytesPerLine may both include padding, so rows are copied one
    // at a time, width*3 bytes each. For example, at width 5 each copy is 15 bytes while QImage's
    // rows are 16 apart.
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + std::ptrdiff_t{y} * stride, rgb.constScanLine(y),
                    std::size_t(rgb.width()) * 3);

    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    // The int goes straight into heif_orientation, so the caller's EXIF-style number becomes the
    // turn libheif writes as irot/imir.
    options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_image_handle* h = nullptr;
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &h)
            .code)
        return {};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(
        h, heif_image_handle_release);
    // Zero means no EXIF block at all. Any other value is written even if it disagrees with
    // `orientation`, which is how files with conflicting turns are made.
    if (exifOrientation != 0) {
        const QByteArray exif = exifWithOrientation(exifOrientation);
        if (heif_context_add_exif_metadata(context.get(), handle.get(), exif.constData(),
                                           int(exif.size()))
                .code)
            return {};
    }
    QByteArray out;
    heif_writer writer{1, appendTo};
    if (heif_context_write(context.get(), &writer, &out).code) return {};
    return out;
}

double meanAbsoluteDifference(const QImage& a, const QImage& b) {
    // Mismatched sizes or a null picture give 255, the largest possible mean, so any threshold
    // test fails. It also keeps the divisor below from being zero.
    if (a.size() != b.size() || a.isNull()) return 255;
    // RGB32 makes each pixel one QRgb, so rows can be read as QRgb arrays. Alpha plays no part.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) +
                   std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    // This is the mean over every channel of every pixel. For example, two 2x1 pictures differing
    // only by 30 in one red value give 30 / 6 = 5.
    return sum / (3.0 * x.width() * x.height());
}

}  // namespace pvtest
