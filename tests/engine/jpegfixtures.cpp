// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpegfixtures.h"

#include "engine/formats/jpeg/turbojpeg.h"

#include <setjmp.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it needs FILE
// clang-format on

namespace pvtest {

namespace {

// Packs the picture as tightly packed RGB rows, width*3 bytes each, with QImage's row padding
// dropped. Both compressors read this layout: tjCompress2 with pitch 0, and libjpeg with the
// stride computed in compress().
std::vector<unsigned char> rgbBytes(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    std::vector<unsigned char> out;
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* row = rgb.constScanLine(y);
        out.insert(out.end(), row, row + rgb.width() * 3);
    }
    return out;
}

// jmp_buf sits after the jpeg_error_mgr base, so cinfo->err can be cast back to ErrorJump in the
// error handler.
struct ErrorJump : jpeg_error_mgr {
    jmp_buf jump;
};

// Replaces libjpeg's error_exit, which would otherwise end the process. It jumps back to
// compress()'s setjmp with 1.
void jumpOnError(j_common_ptr cinfo) { longjmp(static_cast<ErrorJump*>(cinfo->err)->jump, 1); }

// Everything libjpeg needs lives outside compress(), which may be left by longjmp.
struct LibjpegJob {
    jpeg_compress_struct cinfo{};
    ErrorJump err{};
    // Set by jpeg_mem_dest and released with std::free by libjpegJpeg, whether or not compression
    // succeeded.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Samples in the layout given by `components`: 1 for gray, 4 for ink values, 3 for RGB.
    std::vector<unsigned char> pixels;
    int components = 3;
};

bool compress(LibjpegJob& job, const QImage& picture, const LibjpegOptions& o) {
    jpeg_compress_struct& c = job.cinfo;
    // setjmp returns 0 on the way in and 1 after jumpOnError. The caller still destroys cinfo
    // either way.
    if (setjmp(job.err.jump)) return false;
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &job.out, &job.size);
    c.image_width = static_cast<JDIMENSION>(picture.width());
    c.image_height = static_cast<JDIMENSION>(picture.height());
    c.input_components = job.components;
    using Colour = LibjpegOptions::Colour;
    // CMYK and YCCK files both take four-component CMYK input. in_color_space must be set before
    // jpeg_set_defaults, which reads it.
    c.in_color_space = o.colour == Colour::Gray                                 ? JCS_GRAYSCALE
                       : (o.colour == Colour::Cmyk || o.colour == Colour::Ycck) ? JCS_CMYK
                                                                                : JCS_RGB;
    jpeg_set_defaults(&c);
    // jpeg_set_defaults picks the file's colour space, so the CMYK or YCCK choice has to follow
    // it.
    if (o.colour == Colour::Cmyk) jpeg_set_colorspace(&c, JCS_CMYK);
    if (o.colour == Colour::Ycck) jpeg_set_colorspace(&c, JCS_YCCK);
    jpeg_set_quality(&c, 90, TRUE);
    // A zero first factor keeps libjpeg's default sampling. Otherwise the first three components
    // get the given factors.
    if (o.sampling[0][0] > 0)
        for (int i = 0; i < 3; ++i) {
            c.comp_info[i].h_samp_factor = o.sampling[i][0];
            c.comp_info[i].v_samp_factor = o.sampling[i][1];
        }
    c.restart_interval = static_cast<unsigned>(o.restartInterval);
    c.arith_code = o.arithmetic ? TRUE : FALSE;
    // Called after the colour space is final, because the progression script is built for the
    // current component count.
    if (o.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Bytes per input row. For example, a picture 10 wide in CMYK gives 40.
    const std::size_t stride = static_cast<std::size_t>(picture.width()) * job.components;
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = job.pixels.data() + c.next_scanline * stride;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    return true;
}

}  // namespace

// With out null, TurboJPEG allocates the output buffer itself, and it is freed with tjFree after
// being copied. Pitch 0 means rows of width*3 bytes, matching rgbBytes.
QByteArray turboJpeg(const QImage& picture, int subsamp, int flags, int quality) {
    pv::TjHandle tj(tjInitCompress());
    const std::vector<unsigned char> rgb = rgbBytes(picture);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // rc 0 is success. Any other value yields an empty array.
    const int rc = tjCompress2(tj.get(), rgb.data(), picture.width(), 0, picture.height(), TJPF_RGB,
                               &out, &size, subsamp, quality, flags);
    QByteArray bytes =
        rc == 0 ? QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size))
                : QByteArray();
    tjFree(out);
    return bytes;
}

QByteArray libjpegJpeg(const QImage& picture, const LibjpegOptions& options) {
    LibjpegJob job;
    // The error manager must be installed before compress() calls jpeg_create_compress, so that
    // any libjpeg error jumps instead of exiting.
    job.cinfo.err = jpeg_std_error(&job.err);
    job.err.error_exit = jumpOnError;
    const std::vector<unsigned char> rgb = rgbBytes(picture);
    using Colour = LibjpegOptions::Colour;
    if (options.colour == Colour::Gray) {
        job.components = 1;
        // Gray is the plain mean of the three channels. For example, (30, 60, 90) gives 60.
        for (std::size_t i = 0; i < rgb.size(); i += 3)
            job.pixels.push_back(
                static_cast<unsigned char>((rgb[i] + rgb[i + 1] + rgb[i + 2]) / 3));
    } else if (options.colour == Colour::Cmyk || options.colour == Colour::Ycck) {
        // Inverted ink values, as Adobe applications store them.
        job.components = 4;
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            // k is the brightest channel. The stored K is k itself, so stored 0 means full black
            // ink, matching the inverted convention.
            const int k = std::max({rgb[i], rgb[i + 1], rgb[i + 2]});
            for (int ch = 0; ch < 3; ++ch)
                job.pixels.push_back(
                    static_cast<unsigned char>(k == 0 ? 255 : 255 - (k - rgb[i + ch]) * 255 / k));
            job.pixels.push_back(static_cast<unsigned char>(k));
        }
    } else {
        // YCbCr files take the RGB samples unchanged; libjpeg converts them itself.
        job.pixels = rgb;
    }
    const bool ok = compress(job, picture, options);
    QByteArray bytes =
        ok ? QByteArray(reinterpret_cast<const char*>(job.out), static_cast<qsizetype>(job.size))
           : QByteArray();
    jpeg_destroy_compress(&job.cinfo);
    std::free(job.out);
    return bytes;
}

QByteArray withExifOrientation(const QByteArray& jpeg, int value) {
    return withExifOrientation(jpeg, value, 3, false);
}

QByteArray withExifOrientation(const QByteArray& jpeg, long long value, int tiffType,
                               bool littleEndian) {
    // The bytes of n, `width` of them, in the block's order.
    const auto number = [&](unsigned long long n, int width) {
        QByteArray b;
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (littleEndian ? i : width - 1 - i);
            b += char((n >> shift) & 0xff);
        }
        return b;
    };
    // BYTE and SBYTE take one byte, SHORT and SSHORT two, every other type four. `number` keeps
    // only the low bytes, so for example 0x106 stored as BYTE becomes 6.
    const int width = tiffType == 1 || tiffType == 6 ? 1 : tiffType == 3 || tiffType == 8 ? 2 : 4;
    // TIFF header (byte-order mark, 42, offset of the first IFD), then the entry count, then one
    // twelve-byte entry: tag, type, count 1, value field.
    QByteArray tiff = QByteArray(littleEndian ? "II" : "MM") + number(42, 2) +
                      number(8, 4)                          // the first IFD at offset 8
                      + number(1, 2)                        // one entry
                      + number(0x0112, 2) + number(unsigned(tiffType), 2) + number(1, 4);
    // The value sits left-justified in the entry's four bytes.
    const QByteArray field = number(static_cast<unsigned long long>(value), width);
    tiff += field + QByteArray(4 - field.size(), '\0');
    tiff += number(0, 4);  // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment length counts its own two bytes but not the FF E1 marker. Here the payload is
    // 32 bytes, so the length is 34.
    const int length = static_cast<int>(payload.size()) + 2;
    const QByteArray segment =
        QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xff) + payload;
    // The segment goes right after the two-byte SOI, before any segment the file already has.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QList<qsizetype> markerOffsets(const QByteArray& jpeg, unsigned char code) {
    // The files made here hold no thumbnails, so "0xFF code" occurs only as a marker: entropy
    // data stuffs every 0xFF with a zero, and the tables hold no 0xFF byte.
    const QByteArray marker = QByteArray(1, '\xFF') + char(code);
    QList<qsizetype> found;
    // Each search restarts one byte past the last hit, so every occurrence is reported in
    // increasing order.
    for (qsizetype at = jpeg.indexOf(marker); at >= 0; at = jpeg.indexOf(marker, at + 1))
        found.append(at);
    return found;
}

}  // namespace pvtest
