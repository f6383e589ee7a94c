// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/heif/heifdecoder.h"

#include <libheif/heif.h>

#include <limits>
#include <memory>
#include <new>

#include "engine/formats/formatnames.h"

namespace pv {
namespace {

// libheif's built-in decoders are registered once for the process; it is never torn down, as
// workers may decode until the very end.
void initLibheif() {
    static const bool done = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)done;
}

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;

HeifDecoding withStatus(HeifStatus status, const QString& detail = {}) {
    HeifDecoding r;
    r.status = status;
    r.detail = detail;
    return r;
}

std::uint64_t be(const QByteArray& b, qsizetype at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The file's top-level boxes, each giving its own length, and how they meet the end of the file.
struct TopLevel {
    enum class End {
        Fits,        // the last box ends with the file
        EndsInside,  // the file ends inside a box: cut short (a copy or download that stopped)
        RunsToEnd,   // the last box says "to the end of the file", so a cut cannot show here
    } end = End::Fits;
    bool meta = false;  // the boxes describing the pictures
    bool mdat = false;  // the picture data
};

TopLevel topLevel(const QByteArray& data) {
    TopLevel t;
    const auto size = static_cast<std::uint64_t>(data.size());
    std::uint64_t at = 0;
    while (at < size) {
        if (size - at < 8) {
            t.end = TopLevel::End::EndsInside;
            break;
        }
        std::uint64_t length = be(data, qsizetype(at), 4);
        const QByteArray type = data.mid(qsizetype(at + 4), 4);
        t.meta = t.meta || type == "meta";
        t.mdat = t.mdat || type == "mdat";
        if (length == 1) {  // a 64-bit length follows the type
            if (size - at < 16) {
                t.end = TopLevel::End::EndsInside;
                break;
            }
            length = be(data, qsizetype(at + 8), 8);
        } else if (length == 0) {
            t.end = TopLevel::End::RunsToEnd;
            break;
        }
        if (length < 8) break;  // nonsense: libheif tells what is wrong
        if (length > size - at) {
            t.end = TopLevel::End::EndsInside;
            break;
        }
        at += length;
    }
    return t;
}

HeifDecoding failure(const heif_error& e, const QByteArray& data) {
    // libheif's text can end in a line break or span lines: the reason is shown on one line.
    const QString message = QString::fromUtf8(e.message).simplified();
    if (e.subcode == heif_suberror_Security_limit_exceeded)
        return withStatus(HeifStatus::TooLarge, message);
    if (e.code == heif_error_Memory_allocation_error) return withStatus(HeifStatus::OutOfMemory);
    // Cut at a box's end: the boxes describing the pictures never came, or data they point to
    // past the end of the file is missing with the box that would have held it. Otherwise a
    // length or a pointer is wrong.
    const TopLevel boxes = topLevel(data);
    if (!boxes.meta || (e.subcode == heif_suberror_End_of_data &&
                        (!boxes.mdat || boxes.end == TopLevel::End::RunsToEnd)))
        return withStatus(HeifStatus::Incomplete);
    if (e.code == heif_error_Unsupported_feature &&
        (e.subcode == heif_suberror_Unsupported_codec ||
         e.subcode == heif_suberror_Unsupported_image_type))
        return withStatus(HeifStatus::NoDecoder, message);
    return withStatus(HeifStatus::Damaged, message);
}

// The primary picture's handle, or why there is none.
HeifDecoding primaryHandle(heif_context* context, Handle& handle, const QByteArray& data) {
    heif_image_handle* h = nullptr;
    const heif_error e = heif_context_get_primary_image_handle(context, &h);
    if (e.code != heif_error_Ok) return failure(e, data);
    handle.reset(h);
    return withStatus(HeifStatus::Decoded);
}

// libheif hands out its own RGBA bytes; the image keeps them and releases them with itself.
// An opaque picture has red and blue swapped in place into the filter's 32-bit pixels (blue
// first in memory): no second picture-sized buffer. A transparent one is left to the loader,
// which lays it onto white.
QImage adopt(heif_image* image, int width, int height, bool alpha) {
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    if (!plane) return {};
    QImage::Format format = QImage::Format_RGB32;
    if (alpha) {
        format = heif_image_is_premultiplied_alpha(image) != 0
                     ? QImage::Format_RGBA8888_Premultiplied
                     : QImage::Format_RGBA8888;
    } else {
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(plane + std::ptrdiff_t{y} * stride);
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = row[x];  // bytes R, G, B, A: 0xAABBGGRR
                row[x] = 0xFF000000u | (p & 0x0000FF00u) | (p & 0xFFu) << 16 | (p >> 16 & 0xFFu);
            }
        }
    }
    return QImage(
        plane, width, height, stride, format,
        [](void* i) { heif_image_release(static_cast<heif_image*>(i)); }, image);
}

}  // namespace

bool looksLikeHeif(const QByteArray& head) {
    for (const QByteArray& brand : isoBrands(head))
        if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" ||
            brand == "mif1" || brand == "mif2" || brand == "avif")
            return true;
    return false;
}

HeifDecoding decodeHeif(const QByteArray& data, std::int64_t maxPixels) {
    initLibheif();
    if (topLevel(data).end == TopLevel::End::EndsInside) return withStatus(HeifStatus::Incomplete);
    Context context(heif_context_alloc());
    if (!context) return withStatus(HeifStatus::OutOfMemory);
    heif_error e = heif_context_read_from_memory_without_copy(context.get(), data.constData(),
                                                              std::size_t(data.size()), nullptr);
    if (e.code != heif_error_Ok) return failure(e, data);
    Handle handle;
    if (HeifDecoding r = primaryHandle(context.get(), handle, data);
        r.status != HeifStatus::Decoded)
        return r;

    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0)
        return withStatus(HeifStatus::Damaged, QStringLiteral("the picture has no size"));
    if (std::int64_t{width} * height > maxPixels) {
        HeifDecoding r = withStatus(HeifStatus::TooLarge);
        r.size = QSize(width, height);
        return r;
    }

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) return withStatus(HeifStatus::OutOfMemory);
    options->convert_hdr_to_8bit = 1;  // 10- and 12-bit pictures too, as 8-bit RGB
    heif_image* decoded = nullptr;
    e = heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          options.get());
    if (e.code != heif_error_Ok) return failure(e, data);
    Image image(decoded);

    // The decoded picture is what the boxes promised, 8 bits a channel, rows of whole pixels.
    int stride = 0;
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    const int bits = heif_image_get_bits_per_pixel(image.get(), heif_channel_interleaved);
    heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (w != width || h != height || bits != 32 || stride % 4 != 0)
        return withStatus(HeifStatus::Damaged,
                          QStringLiteral("the decoded picture is not the one its header gives"));

    HeifDecoding r = withStatus(HeifStatus::Decoded);
    try {
        r.image = adopt(image.get(), w, h, alpha);
    } catch (const std::bad_alloc&) {
        r.image = QImage();
    }
    if (!r.image.isNull()) image.release();  // the QImage releases it now
    if (r.image.isNull()) return withStatus(HeifStatus::OutOfMemory);
    return r;
}

namespace {

// libheif reads the boxes through these, straight from the file.
std::int64_t devicePosition(void* device) { return static_cast<QIODevice*>(device)->pos(); }

int deviceRead(void* data, std::size_t size, void* device) {
    if (size > std::size_t(std::numeric_limits<qint64>::max())) return 1;
    const qint64 n = static_cast<QIODevice*>(device)->read(static_cast<char*>(data), qint64(size));
    return n == qint64(size) ? 0 : 1;
}

int deviceSeek(std::int64_t position, void* device) {
    return static_cast<QIODevice*>(device)->seek(position) ? 0 : 1;
}

heif_reader_grow_status deviceSize(std::int64_t target, void* device) {
    return target <= static_cast<QIODevice*>(device)->size()
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
}

}  // namespace

std::optional<QSize> heifSize(QIODevice& device) {
    initLibheif();
    if (!device.seek(0)) return std::nullopt;
    heif_reader reader{};
    reader.reader_api_version = 1;
    reader.get_position = devicePosition;
    reader.read = deviceRead;
    reader.seek = deviceSeek;
    reader.wait_for_file_size = deviceSize;
    Context context(heif_context_alloc());
    if (!context) return std::nullopt;
    if (heif_context_read_from_reader(context.get(), &reader, &device, nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    heif_image_handle* h = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &h).code != heif_error_Ok)
        return std::nullopt;
    Handle handle(h);
    const QSize size(heif_image_handle_get_width(handle.get()),
                     heif_image_handle_get_height(handle.get()));
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    return size;
}

QStringList heifSuffixes() {
    initLibheif();
    QStringList suffixes;
    if (heif_have_decoder_for_format(heif_compression_HEVC))
        suffixes << QStringLiteral("heic") << QStringLiteral("heif") << QStringLiteral("hif");
    if (heif_have_decoder_for_format(heif_compression_AV1)) suffixes << QStringLiteral("avif");
    return suffixes;
}

}  // namespace pv
