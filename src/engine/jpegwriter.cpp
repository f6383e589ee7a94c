/*
 * Encodes a GrayImage as a one-component JPEG through TurboJPEG, or as a PNG through Qt's image
 * writer, into memory, then passes the bytes to writeFileAtomically. Every failure leaves through
 * fail as an EngineError carrying a savestatus number. Each thread keeps and reuses one TurboJPEG
 * compressor, and drops it after a compression error so its next call starts with a new one.
 */
#include "engine/jpegwriter.h"

#include <turbojpeg.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <cstring>
#include <memory>
#include <new>

#include "engine/atomicfile.h"

namespace pv {
namespace {

// Lets unique_ptr release a TurboJPEG handle with tjDestroy rather than delete.
struct TjDestroy {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

struct TjFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjFree>;

// The largest side a JPEG file can describe (libjpeg's JPEG_MAX_DIMENSION).
constexpr int kMaxJpegSide = 65500;

[[noreturn]] void fail(int status) {
    throw EngineError(errnum::SaveFailed, QStringLiteral("Cannot save the image. GDI+ Error:") +
                                              QString::number(status));
}

// Any result not handled in the switch also reaches the final fail, so it is reported as
// CannotWrite (7).
void write(const QString& path, const void* data, std::size_t size) {
    switch (writeFileAtomically(path, data, size)) {
        case WriteResult::Ok:
            return;
        case WriteResult::OutOfMemory:
            fail(savestatus::OutOfMemory);
        case WriteResult::CannotWrite:
            break;
    }
    fail(savestatus::CannotWrite);
}

// Workers save at the same time; each thread keeps one compressor for its whole life.
TjHandle& threadCompressor() {
    thread_local TjHandle handle;
    return handle;
}

}  // namespace

void SaveJPG(const GrayImage& image, const QString& path, int quality) {
    // Checked before any encoder work, so a bad call costs no compressor.
    if (image.isNull() || quality < 1 || quality > 100) fail(savestatus::InvalidParameter);
    if (image.width > kMaxJpegSide || image.height > kMaxJpegSide)
        fail(savestatus::InvalidParameter);

    TjHandle& compressor = threadCompressor();
    if (!compressor) {
        compressor.reset(tjInitCompress());
        if (!compressor) fail(savestatus::OutOfMemory);  // it fails only when allocation does
    }

    // With a null buffer and flags 0, tjCompress2 allocates the output itself.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int rc = tjCompress2(compressor.get(), image.pixels.get(), image.width,
                               static_cast<int>(image.stride()), image.height, TJPF_GRAY, &out,
                               &outSize, TJSAMP_GRAY, quality, 0);
    // Owned before rc is checked, so tjFree runs even when fail throws below.
    TjBuffer jpeg(out);
    if (rc != 0) {
        // The error text belongs to this handle, so it is read before reset destroys it.
        const bool noMemory = std::strstr(tjGetErrorStr2(compressor.get()), "memory") != nullptr;
        compressor.reset();  // start the next picture with a fresh compressor
        fail(noMemory ? savestatus::OutOfMemory : savestatus::EncoderFailure);
    }
    write(path, jpeg.get(), outSize);
}

void SavePNG(const GrayImage& image, const QString& path) {
    if (image.isNull()) fail(savestatus::InvalidParameter);
    QByteArray bytes;
    // An EngineError thrown by fail is not a bad_alloc, so it passes through this handler
    // unchanged.
    try {
        // Wraps the gray pixels without copying them.
        const QImage view(image.pixels.get(), image.width, image.height, image.stride(),
                          QImage::Format_Grayscale8);
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly)) fail(savestatus::EncoderFailure);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(view)) fail(savestatus::EncoderFailure);
    } catch (const std::bad_alloc&) {
        fail(savestatus::OutOfMemory);
    }
    write(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace pv
