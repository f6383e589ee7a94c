// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/jpegdecoder.h"

#include <turbojpeg.h>


#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "engine/jpegmarkers.h"
#include "engine/workmemory.h"

namespace pv {
namespace {

struct TjDestroy {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

// Workers decode at the same time; each thread keeps one decompressor for its whole life.
TjHandle& threadDecompressor() {
    thread_local TjHandle handle;
    if (!handle) handle.reset(tjInitDecompress());
    return handle;
}

// What a libjpeg warning (its text is all TurboJPEG passes on) says about the pixels.
enum class Warning {
    Incomplete,
    StrayBytesBeforeEnd,  // bytes left over before the end marker: after every scan was decoded
    StrayBytes,           // before another marker
    Harmless,             // a header or parameter oddity; the pixels decode as with Qt's reader
    Damaged,
};

Warning classify(std::string_view message) {
    if (message.starts_with("Premature end of JPEG file")) return Warning::Incomplete;
    if (message.find("extraneous bytes before marker") != std::string_view::npos)
        return message.ends_with("0xd9") ? Warning::StrayBytesBeforeEnd : Warning::StrayBytes;
    for (std::string_view harmless :
         {"Warning: unknown JFIF revision number", "Unknown Adobe color transform code",
          "Invalid SOS parameters for sequential JPEG"})
        if (message.starts_with(harmless)) return Warning::Harmless;
    return Warning::Damaged;
}

JpegDecoding withStatus(JpegStatus status) {
    JpegDecoding r;
    r.status = status;
    return r;
}

// A failure the message does not name as data ending early: the stream's markers tell.
JpegDecoding failure(const QByteArray& data, const std::string& message) {
    if (message.find("emory") != std::string::npos) return withStatus(JpegStatus::OutOfMemory);
    if (jpegDataEndsEarly(data)) return withStatus(JpegStatus::Incomplete);
    JpegDecoding r = withStatus(JpegStatus::Damaged);
    r.detail = QString::fromStdString(message);
    return r;
}

// Qt's JPEG reader turns CMYK (as libjpeg hands it out, inverted as Adobe stores it) into RGB
// this way; doing the same keeps the pixels equal. In place: both take 4 bytes a pixel.
void cmykToRgb32(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* cmyk = reinterpret_cast<const uchar*>(row);
        for (int x = 0; x < image.width(); ++x, cmyk += 4) {
            const int c = cmyk[0], m = cmyk[1], ye = cmyk[2], k = cmyk[3];
            row[x] = qRgb(k * c / 255, k * m / 255, k * ye / 255);
        }
    }
}

// Pixel memory for a decoded picture; null when there is not enough. Without a worker's kept
// memory, a large one is still backed by transparent huge pages where the system offers them.
QImage allocatePicture(int width, int height, PixelMemory* memory) {
    const std::size_t bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    try {
        if (memory)
            return QImage(memory->reserve(bytes), width, height, qsizetype{width} * 4,
                          QImage::Format_RGB32);
        // Held here until the picture owns it, so a failed reservation frees it too.
        auto owned = std::make_unique<PixelMemory>();
        std::uint8_t* pixels = owned->reserve(bytes);
        return QImage(
            pixels, width, height, qsizetype{width} * 4, QImage::Format_RGB32,
            [](void* p) { delete static_cast<PixelMemory*>(p); }, owned.release());
    } catch (const std::bad_alloc&) {
        return {};
    }
}

JpegDecoding decode(const QByteArray& data, std::int64_t maxPixels, bool mayDropStrayBytes,
                    PixelMemory* memory) {
    const auto* jpeg = reinterpret_cast<const unsigned char*>(data.constData());
    const auto size = static_cast<unsigned long>(data.size());

    TjHandle& tj = threadDecompressor();
    if (!tj) return withStatus(JpegStatus::OutOfMemory);
    int width = 0, height = 0, subsamp = -1, colorspace = -1;
    const int headerRc =
        tjDecompressHeader3(tj.get(), jpeg, size, &width, &height, &subsamp, &colorspace);
    // TurboJPEG fills these only once the header is read, and names common samplings only.
    const bool headerRead = width > 0 && height > 0 && subsamp >= 0 && colorspace >= 0;
    std::optional<std::string> headerWarning;
    if (headerRc != 0 || !headerRead) {
        if (headerRead && tjGetErrorCode(tj.get()) == TJERR_WARNING)
            headerWarning = tjGetErrorStr2(tj.get());
        tj.reset();
        if (!headerWarning) {
            // libjpeg reads no header above 65500 pixels on a side; such a size is still told.
            const std::optional<QSize> frame = jpegFrameSize(data);
            if (frame && std::int64_t{frame->width()} * frame->height() > maxPixels) {
                JpegDecoding r = withStatus(JpegStatus::TooLarge);
                r.size = *frame;
                return r;
            }
            return withStatus(JpegStatus::NotDecoded);
        }
    }
    if (std::int64_t{width} * height > maxPixels) {
        JpegDecoding r = withStatus(JpegStatus::TooLarge);
        r.size = QSize(width, height);
        return r;
    }

    // Every warning stops the decode, except one known to leave the pixels whole: the decode
    // then runs to the end, when TurboJPEG reports only the first warning, or an error instead.
    std::string tolerated;
    if (headerWarning) {
        switch (classify(*headerWarning)) {
            case Warning::Incomplete:
                return withStatus(JpegStatus::Incomplete);
            case Warning::StrayBytesBeforeEnd:
            case Warning::StrayBytes:
                // Between header segments they hold no picture data: drop them, and check
                // everything else as usual.
                if (mayDropStrayBytes)
                    if (std::optional<QByteArray> clean = withoutStrayHeaderBytes(data))
                        return decode(*clean, maxPixels, false, memory);
                return failure(data, *headerWarning);
            case Warning::Harmless:
                tolerated = *headerWarning;
                break;
            case Warning::Damaged:
                return failure(data, *headerWarning);
        }
    }

    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    QImage image = allocatePicture(width, height, memory);
    if (image.isNull()) return withStatus(JpegStatus::OutOfMemory);
    for (;;) {
        if (!threadDecompressor()) return withStatus(JpegStatus::OutOfMemory);
        const int rc = tjDecompress2(
            tj.get(), jpeg, size, image.bits(), width, static_cast<int>(image.bytesPerLine()),
            height, cmyk ? TJPF_CMYK : TJPF_BGRX, tolerated.empty() ? TJFLAG_STOPONWARNING : 0);
        if (rc == 0) break;
        const bool warning = tjGetErrorCode(tj.get()) == TJERR_WARNING;
        const std::string message = tjGetErrorStr2(tj.get());
        tj.reset();
        if (!tolerated.empty()) {
            if (warning && message == tolerated) break;
            return failure(data, message);
        }
        if (!warning) return failure(data, message);
        switch (classify(message)) {
            case Warning::Incomplete:
                return withStatus(JpegStatus::Incomplete);
            case Warning::StrayBytesBeforeEnd:
            case Warning::Harmless:
                tolerated = message;
                continue;
            case Warning::StrayBytes:  // left over inside the picture data: the decoder lost step
            case Warning::Damaged:
                return failure(data, message);
        }
    }
    // A run to the end does not report data ending early after the warning it let through.
    if (!tolerated.empty() && jpegDataEndsEarly(data)) return withStatus(JpegStatus::Incomplete);
    if (cmyk) cmykToRgb32(image);
    JpegDecoding r = withStatus(JpegStatus::Decoded);
    r.image = std::move(image);
    return r;
}

}  // namespace

bool looksLikeJpeg(const QByteArray& data) {
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0xFF &&
           static_cast<unsigned char>(data[1]) == 0xD8;
}

JpegDecoding decodeJpeg(const QByteArray& data, std::int64_t maxPixels, PixelMemory* memory) {
    return decode(data, maxPixels, true, memory);
}

}  // namespace pv
