// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/jpeg/jpegwriter.h"

#include <turbojpeg.h>

#include <QByteArray>
#include <cstring>
#include <memory>
#include <new>

#include "engine/formats/pagemark/pagemark.h"
#include "engine/formats/jpeg/turbojpeg.h"
#include "engine/base/workmemory.h"

namespace pv {
namespace {

// Workers save at the same time; each thread keeps one compressor for its whole life.
TjHandle& threadCompressor() {
    thread_local TjHandle handle;
    return handle;
}

}  // namespace

QString jpegSizeRefusal(int width, int height) {
    if (width <= kMaxJpegSide && height <= kMaxJpegSide) return {};
    const bool wide = width > kMaxJpegSide;
    return QStringLiteral("the picture is %1 pixels %2; a JPEG page can be at most %3 pixels on a "
                          "side")
        .arg(wide ? width : height)
        .arg(wide ? QStringLiteral("wide") : QStringLiteral("tall"))
        .arg(kMaxJpegSide);
}

void SaveJPG(const GrayImage& image, const QString& path, int quality,
             const WriteOptions& options, PixelMemory* encoded, PageStyle style) {
    refuseNulInName(path);
    if (image.isNull() || quality < 1 || quality > 100) failSave(savestatus::InvalidParameter);
    if (const QString refusal = jpegSizeRefusal(image.width, image.height); !refusal.isEmpty())
        failSave(savestatus::InvalidParameter, refusal);

    TjHandle& compressor = threadCompressor();
    if (!compressor) {
        compressor.reset(tjInitCompress());
        if (!compressor) failSave(savestatus::OutOfMemory);  // it fails only when allocation does
    }

    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    int flags = 0;
    if (encoded) {
        // The worst case the encoder can need, so it never has to grow the kept buffer.
        outSize = tjBufSize(image.width, image.height, TJSAMP_GRAY);
        if (outSize == static_cast<unsigned long>(-1)) failSave(savestatus::InvalidParameter);
        out = encoded->reserve(outSize);
        flags = TJFLAG_NOREALLOC;
    }
    const int rc = tjCompress2(compressor.get(), image.pixels.get(), image.width,
                               static_cast<int>(image.stride()), image.height, TJPF_GRAY, &out,
                               &outSize, TJSAMP_GRAY, quality, flags);
    TjBuffer jpeg(encoded ? nullptr : out);
    if (rc != 0) {
        const bool noMemory = std::strstr(tjGetErrorStr2(compressor.get()), "memory") != nullptr;
        compressor.reset();  // start the next picture with a fresh compressor
        failSave(noMemory ? savestatus::OutOfMemory : savestatus::EncoderFailure);
    }
    // The marks and the digest of everything else go in as the file is written, so the
    // encoder's buffer is never copied.
    static const QByteArray mark = jpegPageMarkSegment();
    static const QByteArray outlineMark = jpegOutlineMarkSegment();
    const qsizetype at = pageMarkOffset(out, outSize);
    const auto* bytes = reinterpret_cast<const char*>(out);
    const QByteArrayView header(bytes, at), rest(bytes + at, qsizetype(outSize) - at);
    const QByteArrayView outline =
        style == PageStyle::Outlines ? QByteArrayView(outlineMark) : QByteArrayView();
    const QByteArray digest = jpegDigestSegment(pageDigest({header, mark, outline, rest}));
    writePageFile(path, {header, mark, outline, digest, rest}, options);
}

}  // namespace pv
