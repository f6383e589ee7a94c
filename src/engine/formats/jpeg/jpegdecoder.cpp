// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/jpeg/jpegdecoder.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <new>
#include <optional>

#include "engine/formats/jpeg/jpegmarkers.h"
#include "engine/base/workmemory.h"

namespace pv {
namespace {

constexpr int kEndMarker = 0xD9;

// What a libjpeg warning says about the pixels, told by its message code.
enum class Warning {
    LetThrough,  // the pixels decode whole, as with Qt's reader
    Incomplete,
    Damaged,
};

Warning classify(int code, int marker, bool readingHeader) {
    switch (code) {
        case JWRN_JPEG_EOF:  // the data ended: libjpeg goes on as if the end marker came
            return Warning::Incomplete;
        case JWRN_EXTRANEOUS_DATA:
            // Bytes left over between header segments, or after every scan before the end
            // marker, hold no picture data. Anywhere else (before a restart marker or the next
            // scan) the decoder lost step, or what follows them would go unchecked.
            return readingHeader || marker == kEndMarker ? Warning::LetThrough : Warning::Damaged;
        case JWRN_JFIF_MAJOR:
        case JWRN_ADOBE_XFORM:
        case JWRN_NOT_SEQUENTIAL:
            return Warning::LetThrough;  // header and parameter oddities
        default:
            return Warning::Damaged;
    }
}

// libjpeg reports every warning here (TurboJPEG passes on only the first): one that leaves the
// pixels whole is counted and let through, any other stops the decode, as does an error. The
// stop jumps back to the setjmp of the step under way, over libjpeg's own C frames only.
struct Errors {
    jpeg_error_mgr manager;  // first: libjpeg hands this struct's address back as cinfo->err
    std::jmp_buf stop;
    bool readingHeader = true;
    bool fatal = false;  // an error rather than a warning
    Warning warning = Warning::LetThrough;
    int code = 0;  // the message that stopped the decode
    char text[JMSG_LENGTH_MAX] = {};
};

Errors& errorsOf(j_common_ptr info) { return *reinterpret_cast<Errors*>(info->err); }

void keepMessage(j_common_ptr info, Errors& e) {
    e.code = info->err->msg_code;
    (*info->err->format_message)(info, e.text);
}

void onMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    Errors& e = errorsOf(info);
    ++info->err->num_warnings;
    e.warning = classify(info->err->msg_code, info->err->msg_parm.i[1], e.readingHeader);
    if (e.warning == Warning::LetThrough) return;
    keepMessage(info, e);
    std::longjmp(e.stop, 1);
}

[[noreturn]] void onError(j_common_ptr info) {
    Errors& e = errorsOf(info);
    e.fatal = true;
    keepMessage(info, e);
    std::longjmp(e.stop, 1);
}

struct Decompressor {
    jpeg_decompress_struct info{};  // zeroed: destroying one never created is a no-op
    Errors errors;

    Decompressor() {
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.emit_message = onMessage;
        errors.manager.error_exit = onError;
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

// The two steps libjpeg may jump out of. Nothing in them needs a destructor, and nothing they
// change is read after a jump: each returns false at once, and the errors say why.
bool readHeader(Decompressor& d, const QByteArray& data) {
    if (setjmp(d.errors.stop)) return false;
    jpeg_CreateDecompress(&d.info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&d.info, TRUE);
    return true;
}

bool readPixels(Decompressor& d, uchar* pixels, qsizetype stride, J_COLOR_SPACE out) {
    d.errors.readingHeader = false;
    if (setjmp(d.errors.stop)) return false;
    jpeg_decompress_struct& info = d.info;
    info.out_color_space = out;
    jpeg_start_decompress(&info);  // at full size: 4 bytes a pixel, as the memory was sized
    // Straight into the picture's rows, a few at a time, as TurboJPEG does.
    constexpr JDIMENSION kRows = 16;
    JSAMPROW rows[kRows];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION count = std::min(kRows, info.output_height - info.output_scanline);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = pixels + (info.output_scanline + i) * stride;
        jpeg_read_scanlines(&info, rows, count);
    }
    // Reads on to the end marker: what follows the last row is checked too.
    jpeg_finish_decompress(&info);
    return true;
}

JpegDecoding withStatus(JpegStatus status) {
    JpegDecoding r;
    r.status = status;
    return r;
}

// Why libjpeg stopped. A failure not named as data ending early: the stream's markers tell.
JpegDecoding stopped(const Errors& e, const QByteArray& data) {
    if (e.fatal && e.code == JERR_OUT_OF_MEMORY) return withStatus(JpegStatus::OutOfMemory);
    if (!e.fatal && e.warning == Warning::Incomplete) return withStatus(JpegStatus::Incomplete);
    if (jpegDataEndsEarly(data)) return withStatus(JpegStatus::Incomplete);
    JpegDecoding r = withStatus(JpegStatus::Damaged);
    r.detail = QString::fromLocal8Bit(e.text);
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

// The colour space libjpeg hands the pixels out in: BGRX is Format_RGB32's layout; CMYK is
// turned into it afterwards. nullopt for kinds left to Qt's reader.
std::optional<J_COLOR_SPACE> outputSpace(J_COLOR_SPACE stored) {
    switch (stored) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB:
            return JCS_EXT_BGRX;
        case JCS_CMYK:
        case JCS_YCCK:
            return JCS_CMYK;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool looksLikeJpeg(const QByteArray& data) {
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0xFF &&
           static_cast<unsigned char>(data[1]) == 0xD8;
}

JpegDecoding decodeJpeg(const QByteArray& data, std::int64_t maxPixels, PixelMemory* memory) {
    Decompressor d;
    if (!readHeader(d, data)) {
        if (!d.errors.fatal || d.errors.code == JERR_OUT_OF_MEMORY) return stopped(d.errors, data);
        // libjpeg reads no header above 65500 pixels on a side; such a size is still told.
        const std::optional<QSize> frame = jpegFrameSize(data);
        if (frame && std::int64_t{frame->width()} * frame->height() > maxPixels) {
            JpegDecoding r = withStatus(JpegStatus::TooLarge);
            r.size = *frame;
            return r;
        }
        return withStatus(JpegStatus::NotDecoded);
    }
    const auto width = static_cast<int>(d.info.image_width);
    const auto height = static_cast<int>(d.info.image_height);
    if (std::int64_t{width} * height > maxPixels) {
        JpegDecoding r = withStatus(JpegStatus::TooLarge);
        r.size = QSize(width, height);
        return r;
    }
    const std::optional<J_COLOR_SPACE> out = outputSpace(d.info.jpeg_color_space);
    if (!out) return withStatus(JpegStatus::NotDecoded);

    QImage image = allocatePicture(width, height, memory);
    if (image.isNull()) return withStatus(JpegStatus::OutOfMemory);
    if (!readPixels(d, image.bits(), image.bytesPerLine(), *out)) return stopped(d.errors, data);
    if (*out == JCS_CMYK) cmykToRgb32(image);
    JpegDecoding r = withStatus(JpegStatus::Decoded);
    r.image = std::move(image);
    return r;
}

}  // namespace pv
