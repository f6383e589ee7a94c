// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/jpegwriter.h"

#include <turbojpeg.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <new>

#include "engine/files/atomicfile.h"
#include "engine/formats/pagemark/pagemark.h"
#include "engine/output/turbojpeg.h"
#include "engine/base/workmemory.h"
#include "platform/names.h"
#include "platform/pathhelpers.h"

namespace pv {
namespace {

[[noreturn]] void fail(int status, const QString& cause = {}) { throw saveError(status, cause); }

void refuseNul(const QString& path) {
    // The system calls would stop at a NUL: "a.png\0.txt" would name a.png.
    if (holdsNul(path))
        fail(savestatus::InvalidParameter, QStringLiteral("the name holds a NUL character"));
}

// named: the file's name leads the cause, for a file written beside the page.
[[noreturn]] void failWrite(const WriteOutcome& outcome, const QString& named) {
    QString cause = outcome.cause;
    if (!named.isEmpty()) cause = cause.isEmpty() ? named : named + QStringLiteral(": ") + cause;
    fail(outcome.result == WriteResult::OutOfMemory ? savestatus::OutOfMemory
                                                    : savestatus::CannotWrite,
         cause);
}

// Writes the pieces one after the other as one file, whole or not at all.
void write(const QString& path, std::initializer_list<QByteArrayView> pieces,
           const WriteOptions& options, const QString& named = {}) {
    AtomicFile file;
    if (const WriteOutcome opened = file.open(path, options); !opened.ok())
        failWrite(opened, named);
    for (const QByteArrayView piece : pieces) file.write(piece.data(), std::size_t(piece.size()));
    if (const WriteOutcome done = file.commit(); !done.ok()) failWrite(done, named);
}

// Workers save at the same time; each thread keeps one compressor for its whole life.
TjHandle& threadCompressor() {
    thread_local TjHandle handle;
    return handle;
}

}  // namespace

EngineError saveError(int status, const QString& cause) {
    QString text = QStringLiteral("Cannot save the image. GDI+ Error:") + QString::number(status);
    if (!cause.isEmpty()) text += QStringLiteral(" (") + cause + QLatin1Char(')');
    return EngineError(errnum::SaveFailed, text);
}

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
    refuseNul(path);
    if (image.isNull() || quality < 1 || quality > 100) fail(savestatus::InvalidParameter);
    if (const QString refusal = jpegSizeRefusal(image.width, image.height); !refusal.isEmpty())
        fail(savestatus::InvalidParameter, refusal);

    TjHandle& compressor = threadCompressor();
    if (!compressor) {
        compressor.reset(tjInitCompress());
        if (!compressor) fail(savestatus::OutOfMemory);  // it fails only when allocation does
    }

    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    int flags = 0;
    if (encoded) {
        // The worst case the encoder can need, so it never has to grow the kept buffer.
        outSize = tjBufSize(image.width, image.height, TJSAMP_GRAY);
        if (outSize == static_cast<unsigned long>(-1)) fail(savestatus::InvalidParameter);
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
        fail(noMemory ? savestatus::OutOfMemory : savestatus::EncoderFailure);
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
    write(path, {header, mark, outline, digest, rest}, options);
}

void SavePNG(const GrayImage& image, const QString& path, const WriteOptions& options,
             PageStyle style) {
    refuseNul(path);
    if (image.isNull()) fail(savestatus::InvalidParameter);
    QByteArray bytes;
    try {
        // Wraps the gray pixels without copying them.
        const QImage view(image.pixels.get(), image.width, image.height, image.stride(),
                          QImage::Format_Grayscale8);
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly)) fail(savestatus::EncoderFailure);
        QImageWriter writer(&buffer, "png");
        writer.setText(QStringLiteral("Software"), QLatin1String(kPageMark));
        if (style == PageStyle::Outlines)
            writer.setText(QLatin1String(kOutlinePngKey), QLatin1String(kOutlinePageMark));
        if (!writer.write(view)) fail(savestatus::EncoderFailure);
    } catch (const std::bad_alloc&) {
        fail(savestatus::OutOfMemory);
    }
    // The digest record right before the picture data, among the headers a walk reads.
    const qsizetype at = pngDigestOffset(bytes);
    if (at < 0) fail(savestatus::EncoderFailure);
    const QByteArrayView png(bytes);
    write(path, {png.first(at), pngDigestChunk(pageDigest({png})), png.sliced(at)}, options);
}

void SaveSVG(const QByteArray& document, const QString& path, const WriteOptions& options) {
    refuseNul(path);
    if (document.isEmpty()) fail(savestatus::InvalidParameter);
    // The page beside it may be written already: the cause says which of the two failed.
    const QString named = GetFileNamePart(path);
    if (!document.startsWith(kSvgPageHead)) {
        write(path, {document}, options, named);
        return;
    }
    // The digest record right after the mark.
    const QByteArrayView head(kSvgPageHead), rest = QByteArrayView(document).sliced(head.size());
    write(path, {head, svgDigestLine(pageDigest({head, rest})), rest}, options, named);
}

}  // namespace pv
