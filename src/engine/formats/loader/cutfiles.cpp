// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/loader/cutfiles.h"

#include <gif_lib.h>

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace pv {
namespace {

std::uint32_t le16(const QByteArray& b, int at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}
std::uint32_t le32(const QByteArray& b, int at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

int readFromDevice(GifFileType* gif, GifByteType* into, int length) {
    auto* device = static_cast<QIODevice*>(gif->UserData);
    const qint64 n = device->read(reinterpret_cast<char*>(into), length);
    return n < 0 ? 0 : static_cast<int>(n);
}

struct GifClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Gif = std::unique_ptr<GifFileType, GifClose>;

enum class GifEnd {
    Whole,
    Early,      // the data ends before the first frame's last pixel, or the file before the trailer
    Undecided,  // something else is wrong (or the frame is beyond the limit): Qt's reader decides
};

GifEnd failed(const GifFileType* gif) {
    return gif->Error == D_GIF_ERR_READ_FAILED ? GifEnd::Early : GifEnd::Undecided;
}

// Reads a frame's data blocks without decoding them.
GifEnd skipFrameData(GifFileType* gif) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return failed(gif);
    while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return failed(gif);
    return GifEnd::Whole;
}

// Qt's reader shows the rows the first frame's LZW data does not hold as background, and does
// not look past that frame: its data is decoded here to count its rows. An error inside it (the
// data or its blocks ending, an end code too soon) means fewer rows than the frame has.
GifEnd firstFrameEnd(GifFileType* gif, std::int64_t maxPixels) {
    const std::int64_t width = gif->Image.Width, height = gif->Image.Height;
    if (width * height > maxPixels) return GifEnd::Undecided;
    if (width > 0 && height > 0) {
        std::vector<GifPixelType> row(static_cast<std::size_t>(width));
        for (std::int64_t y = 0; y < height; ++y)
            if (DGifGetLine(gif, row.data(), static_cast<int>(width)) == GIF_ERROR)
                return GifEnd::Early;
        return GifEnd::Whole;  // giflib read the rest of the frame's blocks with its last row
    }
    return skipFrameData(gif);
}

// The blocks followed up to the trailer; whatever comes after it is padding.
GifEnd gifEnd(QIODevice& device, std::int64_t maxPixels) {
    int error = 0;
    const Gif gif(DGifOpen(&device, readFromDevice, &error));
    // giflib names a screen descriptor or palette it could not read so.
    if (!gif)
        return error == D_GIF_ERR_READ_FAILED || error == D_GIF_ERR_NO_SCRN_DSCR
                   ? GifEnd::Early
                   : GifEnd::Undecided;
    bool firstFrame = true;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return failed(gif.get());
        switch (type) {
            case TERMINATE_RECORD_TYPE:
                return GifEnd::Whole;
            case EXTENSION_RECORD_TYPE: {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
                    return failed(gif.get());
                while (block)
                    if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
                        return failed(gif.get());
                break;
            }
            case IMAGE_DESC_RECORD_TYPE: {
                if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return failed(gif.get());
                const GifEnd end = firstFrame ? firstFrameEnd(gif.get(), maxPixels)
                                              : skipFrameData(gif.get());
                if (end != GifEnd::Whole) return end;
                firstFrame = false;
                break;
            }
            default:
                return GifEnd::Undecided;
        }
    }
}

bool gifEndsEarly(QIODevice& device, std::int64_t maxPixels) {
    const qint64 at = device.pos();
    if (!device.seek(0)) return false;
    const bool early = gifEnd(device, maxPixels) == GifEnd::Early;
    device.seek(at);
    return early;
}

// An uncompressed BMP holds its rows in full after the offset its file header gives.
bool bmpEndsEarly(const QByteArray& head, qint64 size) {
    if (head.size() < 26) return true;
    const std::uint32_t offset = le32(head, 10);
    const std::uint32_t infoSize = le32(head, 14);
    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = 0;
    if (infoSize == 12) {  // the old OS/2 header: always uncompressed
        width = le16(head, 18);
        height = le16(head, 20);
        bits = le16(head, 24);
    } else if (infoSize >= 40 && head.size() >= 34) {
        width = static_cast<std::int32_t>(le32(head, 18));
        height = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(le32(head, 22))));
        bits = le16(head, 28);
        compression = le32(head, 30);
    } else {
        return false;  // a header we do not know: Qt decides
    }
    constexpr std::uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
    if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields)
        return false;  // run-length data has no fixed length
    if (width <= 0 || bits == 0 || bits > 64) return false;
    const std::int64_t stride = (width * bits + 31) / 32 * 4;  // at most 2^35 bytes
    // All the rows can need more than 64 bits hold (2^31 rows of 2^35 bytes): compare by dividing.
    const std::int64_t available = size - std::int64_t{offset};
    return available < 0 || available / stride < height;
}

}  // namespace

bool endsBeforeItsPicture(QIODevice& device, std::int64_t maxPixels) {
    const QByteArray head = device.peek(64);
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return gifEndsEarly(device, maxPixels);
    if (head.startsWith("BM")) return bmpEndsEarly(head, device.size());
    return false;
}

}  // namespace pv
