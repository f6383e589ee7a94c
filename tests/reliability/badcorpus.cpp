// SPDX-License-Identifier: GPL-3.0-or-later
#include "badcorpus.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it needs FILE
// clang-format on

namespace pvtest {
namespace {

// [[noreturn]] lets callers such as jpegClaiming end on fail() without a return statement.
[[noreturn]] void fail(const QByteArray& what) { throw std::runtime_error(what.toStdString()); }

// Creates the folders of rel below root, then the file with exactly these bytes.
class CorpusWriter {
public:
    // The root is held as encoded bytes so it can be joined with entry names that are no valid
    // UTF-8.
    explicit CorpusWriter(const QString& root) : root_(QFile::encodeName(root)) {}

    // A folder that is an entry of its own.
    void folder(const QByteArray& rel, mode_t mode = 0755) {
        makeFolder(rel, mode);
        made(rel);
    }

    // O_EXCL makes a second write to the same name fail; the file is created 0600 and changed to
    // mode only after writing, so a mode-0 file can still be filled.
    void file(const QByteArray& rel, const QByteArray& bytes, mode_t mode = 0644) {
        parents(rel);
        const QByteArray at = root_ + '/' + rel;
        const int fd = ::open(at.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) fail("cannot create " + at);
        // A short write counts as failure, as does a failed chmod.
        const bool written =
            ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) == bytes.size();
        ::close(fd);
        if (!written || ::chmod(at.constData(), mode) != 0) fail("cannot write " + at);
        made(rel);
    }

    // The target is stored as given and resolved against the link's own folder, so "loop.jpg" at
    // odd/loop.jpg points at itself.
    void link(const QByteArray& rel, const QByteArray& target) {
        parents(rel);
        if (::symlink(target.constData(), (root_ + '/' + rel).constData()) != 0)
            fail("cannot link " + rel);
        made(rel);
    }

    void pipe(const QByteArray& rel) {
        parents(rel);
        if (::mkfifo((root_ + '/' + rel).constData(), 0644) != 0) fail("cannot make " + rel);
        made(rel);
    }

    // Returns a copy, in the order entries were first made.
    QList<QByteArray> entries() const { return entries_; }

private:
    // Creates at 0700 and tolerates an existing folder, then sets the mode, so folder("locked", 0)
    // after locked/inside.jpg only removes access to a folder that already holds its file.
    void makeFolder(const QByteArray& rel, mode_t mode) {
        parents(rel);
        const QByteArray at = root_ + '/' + rel;
        if (::mkdir(at.constData(), 0700) != 0 && errno != EEXIST) fail("cannot make " + at);
        if (::chmod(at.constData(), mode) != 0) fail("cannot set the mode of " + at);
    }
    // The folders above an entry are no entries themselves.
    void parents(const QByteArray& rel) {
        // Only the direct parent is checked; when missing, makeFolder calls parents again, so a
        // whole chain such as a/b/c is made, each at 0755 and none recorded as an entry.
        const qsizetype slash = rel.lastIndexOf('/');
        if (slash > 0 && ::access((root_ + '/' + rel.left(slash)).constData(), F_OK) != 0)
            makeFolder(rel.left(slash), 0755);
    }
    // Skips duplicates, so a folder made first as a parent and later through folder() is listed
    // once.
    void made(const QByteArray& rel) {
        if (!entries_.contains(rel)) entries_ << rel;
    }

    QByteArray root_;
    QList<QByteArray> entries_;
};

// Encodes into memory through Qt's plugins; a format that cannot be written throws instead of
// giving empty bytes.
QByteArray encoded(const QImage& picture, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(picture)) fail(QByteArray("cannot encode ") + format);
    return bytes;
}

// One bit per pixel keeps the 70000 x 2 picture small in memory before it is encoded.
QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    return image;
}

// giflib's output callback: UserData is the QByteArray given to EGifOpen, and returning length
// reports every byte as written.
int appendToByteArray(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

// The picture as a GIF (Qt reads GIF but cannot write it), followed by extraFrames frames of one
// pixel each: a file of thousands of frames that stays small.
QByteArray gif(const QImage& picture, int extraFrames) {
    // Indexed8 makes each pixel a palette index; palette slots past the colour table stay black.
    const QImage indexed = picture.convertToFormat(QImage::Format_Indexed8);
    std::vector<GifColorType> colours(256);
    const QList<QRgb> table = indexed.colorTable();
    for (qsizetype i = 0; i < table.size() && i < 256; ++i)
        colours[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(qRed(table[i])),
                                                static_cast<GifByteType>(qGreen(table[i])),
                                                static_cast<GifByteType>(qBlue(table[i]))};
    QByteArray out;
    int error = 0;
    GifFileType* g = EGifOpen(&out, appendToByteArray, &error);
    if (!g) fail("cannot start a GIF");
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    // Screen descriptor, then one full-size image descriptor, each step run only while the
    // previous one succeeded.
    bool ok =
        map && EGifPutScreenDesc(g, indexed.width(), indexed.height(), 8, 0, map) == GIF_OK &&
        EGifPutImageDesc(g, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < indexed.height(); ++y) {
        // Each row is copied because EGifPutLine takes a non-const pointer.
        std::vector<GifPixelType> row(indexed.constScanLine(y),
                                      indexed.constScanLine(y) + indexed.width());
        ok = EGifPutLine(g, row.data(), indexed.width()) == GIF_OK;
    }
    // Each extra frame is 1 x 1 pixel at column i mod width and row (i / width) mod height; with
    // width 128, frame 130 sits at (2, 1).
    for (int i = 0; ok && i < extraFrames; ++i) {
        GifPixelType pixel = static_cast<GifPixelType>(i % 256);
        ok = EGifPutImageDesc(g, i % indexed.width(), (i / indexed.width()) % indexed.height(), 1,
                              1, false, nullptr) == GIF_OK &&
             EGifPutLine(g, &pixel, 1) == GIF_OK;
    }
    // Closing runs even after a failed step so the handle is released; its result is combined with
    // ok.
    ok = EGifCloseFile(g, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    if (!ok) fail("cannot write a GIF");
    return out;
}

// Big-endian: 0x01020304 gives the bytes 01 02 03 04.
QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
    return b;
}

// PNG chunk layout: data length, then type and data, then a CRC over type and data but not over
// the length.
QByteArray pngChunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type) + data;
    const auto crc = static_cast<quint32>(::crc32(
        0, reinterpret_cast<const Bytef*>(body.constData()), static_cast<uInt>(body.size())));
    return be32(static_cast<quint32>(data.size())) + body + be32(crc);
}

// A well-formed PNG whose header claims width x height, with one byte of image data.
QByteArray pngClaiming(quint32 width, quint32 height) {
    const QByteArray header = be32(width) + be32(height) + QByteArray::fromHex("0802000000");
    return QByteArray::fromHex("89504e470d0a1a0a") + pngChunk("IHDR", header) +
           pngChunk("IDAT", QByteArray::fromHex("789c030000000001")) + pngChunk("IEND", {});
}

// The same JPEG with its frame header claiming another size.
QByteArray jpegClaiming(QByteArray jpeg, int width, int height) {
    // Starts past the two-byte start marker and walks segments, each a marker followed by a
    // big-endian length that counts its own two bytes, so the next segment begins at at + 2 +
    // length.
    qsizetype at = 2;
    // at + 9 < size keeps the width bytes at at + 8 in range; the walk stops at the first byte
    // that does not begin a marker.
    while (at + 9 < jpeg.size() && static_cast<uchar>(jpeg[at]) == 0xFF) {
        const uchar marker = static_cast<uchar>(jpeg[at + 1]);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Frame header fields after the marker: height in bytes 5 and 6, width in bytes 7 and
            // 8, each big-endian.
            jpeg[at + 5] = static_cast<char>(height >> 8);
            jpeg[at + 6] = static_cast<char>(height & 0xff);
            jpeg[at + 7] = static_cast<char>(width >> 8);
            jpeg[at + 8] = static_cast<char>(width & 0xff);
            return jpeg;
        }
        at += 2 + (static_cast<uchar>(jpeg[at + 2]) << 8 | static_cast<uchar>(jpeg[at + 3]));
    }
    fail("no frame header in the JPEG");
}

// cinfo->err points at this object, so the handler can cast back and reach the jump buffer.
struct JpegErrorJump : jpeg_error_mgr {
    std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back into
// compressFlat.
void jumpOnJpegError(j_common_ptr cinfo) {
    std::longjmp(static_cast<JpegErrorJump*>(cinfo->err)->jump, 1);
}

// Everything libjpeg touches lives outside compressFlat(), which longjmp may leave.
struct FlatJob {
    // Kept outside compressFlat so flatArithmeticJpeg can still destroy the compressor and free
    // the output buffer after a longjmp.
    jpeg_compress_struct cinfo{};
    JpegErrorJump err{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::vector<JSAMPLE> row;
};

// setjmp returns 0 on the first pass; after an error the handler jumps back here with 1 and the
// function returns false.
bool compressFlat(FlatJob& job, int side, bool progressive) {
    jpeg_compress_struct& c = job.cinfo;
    if (setjmp(job.err.jump)) return false;
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &job.out, &job.size);
    c.image_width = static_cast<JDIMENSION>(side);
    c.image_height = static_cast<JDIMENSION>(side);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    // Set after jpeg_set_defaults, which would otherwise reset it.
    c.arith_code = TRUE;
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // One row of shade 0xC0 is written for every scanline, giving a flat picture that compresses
    // to almost nothing.
    job.row.assign(static_cast<std::size_t>(side), 0xC0);
    JSAMPROW rows[1] = {job.row.data()};
    while (c.next_scanline < c.image_height) jpeg_write_scanlines(&c, rows, 1);
    jpeg_finish_compress(&c);
    return true;
}

// The corpus entries made of one format: whole, cut short, and with a byte flipped.
void formatEntries(CorpusWriter& w, const QByteArray& ext, const QByteArray& whole) {
    const QByteArray dir = ext + '/';
    const qsizetype n = whole.size();
    w.file(dir + "whole." + ext, whole);
    w.file(dir + "cut-8." + ext, whole.left(8));
    w.file(dir + "cut-third." + ext, whole.left(n / 3));
    w.file(dir + "cut-half." + ext, whole.left(n / 2));
    w.file(dir + "cut-last-byte." + ext, whole.left(n - 1));
    // Flip positions for n = 1600 bytes: 20, 800 and 1588; XOR with 0xFF inverts every bit of that
    // byte.
    const struct {
        const char* name;
        qsizetype at;
    } flips[] = {{"flip-header.", std::min<qsizetype>(20, n / 8)},
                 {"flip-middle.", n / 2},
                 {"flip-end.", n - 12}};
    for (const auto& f : flips) {
        QByteArray flipped = whole;
        flipped[f.at] = static_cast<char>(flipped[f.at] ^ 0xFF);
        w.file(dir + f.name + ext, flipped);
    }
}

}  // namespace

// The error handler is installed before the compressor is created; destroy and free run whether or
// not compression succeeded, and failure gives an empty array.
QByteArray flatArithmeticJpeg(int side, bool progressive) {
    FlatJob job;
    job.cinfo.err = jpeg_std_error(&job.err);
    job.err.error_exit = jumpOnJpegError;
    const bool ok = compressFlat(job, side, progressive);
    QByteArray out;
    if (ok)
        out = QByteArray(reinterpret_cast<const char*>(job.out), static_cast<qsizetype>(job.size));
    jpeg_destroy_compress(&job.cinfo);
    // std::free does nothing when no buffer was allocated.
    std::free(job.out);
    return out;
}

QList<QByteArray> writeBadCorpus(const QString& folder, const QString& photo) {
    const QImage source(photo);
    if (source.isNull()) fail("cannot read the photo " + QFile::encodeName(photo));
    // RGB32 at 128 pixels wide gives every encoder the same small picture.
    const QImage picture =
        source.scaledToWidth(128, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    CorpusWriter w(folder);

    // Kept because it is reused for the name entries, the 65535 claim and the locked files.
    const QByteArray jpeg = encoded(picture, "jpeg");
    formatEntries(w, "jpg", jpeg);
    formatEntries(w, "png", encoded(picture, "png"));
    formatEntries(w, "gif", gif(picture, 0));
    formatEntries(w, "bmp", encoded(picture, "bmp"));
    formatEntries(w, "ico", encoded(picture, "ico"));
    formatEntries(w, "webp", encoded(picture, "webp"));
    formatEntries(w, "tif", encoded(picture, "tiff"));
    // A page made earlier beside a photo that is now damaged: it must survive the failure.
    w.file("png/cut-half-grayscale.jpg",
           encoded(picture.convertToFormat(QImage::Format_Grayscale8), "jpeg"));

    w.file("empty/zero.jpg", {});
    w.file("empty/zero.png", {});
    w.file("empty/zero", {});
    w.file("text.jpg", "This is a letter, not a picture.\n");
    // A folder recorded as an entry of its own although its name ends in .jpg.
    w.folder("x.jpg");

    // Both flat pictures must be made, or the run stops.
    const QByteArray flat = flatArithmeticJpeg(16384, false);
    const QByteArray flatProgressive = flatArithmeticJpeg(16384, true);
    if (flat.isEmpty() || flatProgressive.isEmpty()) fail("cannot make the flat 16384² JPEGs");
    w.file("huge/16384x16384.jpg", flat);
    w.file("huge/16384x16384-progressive.jpg", flatProgressive);
    // One pixel wider than the flat JPEG really is.
    w.file("huge/claims-16385x16384.jpg", jpegClaiming(flat, 16385, 16384));
    w.file("huge/claims-65535x65535.jpg", jpegClaiming(jpeg, 65535, 65535));
    w.file("huge/claims-100000x100000.png", pngClaiming(100000, 100000));
    w.file("huge/70000x2.png", encoded(blank(70000, 2), "png"));
    // The first frame plus 3999 extra ones gives the 4000 frames in the name.
    w.file("gif/4000-frames.gif", gif(picture, 3999));

    // Names: each holds the whole photo, except the two that hold text.
    const QByteArray longName = QByteArray(251, 'n') + ".jpg";  // 255 bytes: no room for a page
    // Each name holds the whole JPEG and is joined as raw bytes below names/.
    for (const QByteArray& name :
         {QByteArray("with  two spaces .jpg"), QByteArray("\"double\" and 'single' quotes.jpg"),
          QByteArray("new\nline.jpg"), QByteArray("tab\there.jpg"), QByteArray("-leading-dash.jpg"),
          QByteArray("--help.jpg"), QByteArray("Crème brûlée à la façade.jpg"),
          QByteArray("Ελληνικά.jpg"), QByteArray("Кириллица.jpg"), QByteArray("العربية.jpg"),
          QByteArray("עברית.jpg"), QByteArray("हिन्दी.jpg"), QByteArray("ภาษาไทย.jpg"),
          QByteArray("中文 日本語 한국어.jpg"), QByteArray("🐯🎨 emoji.jpg"),
          QByteArray("caf\xC3\xA9.jpg"),     // é as one character
          QByteArray("cafe\xCC\x81.jpg"),    // e and a combining acute: another name
          QByteArray("latin1-caf\xE9.jpg"),  // no UTF-8
          longName})
        w.file("names/" + name, jpeg);
    w.file("names/bad\nline.jpg", "no picture\n");
    w.file("names/esc\x1b[2Jclear.jpg", "no picture\n");

    w.pipe("odd/pipe.jpg");
    w.link("odd/dangling.jpg", "nowhere.jpg");
    w.link("odd/loop.jpg", "loop.jpg");
    // Mode 0 is set only after writing, so the content is the real photo.
    w.file("odd/unreadable.jpg", jpeg, 0);
    w.file("locked/inside.jpg", jpeg);
    // Locked after inside.jpg was written, since no file could be created in it afterwards.
    w.folder("locked", 0);
    // Left for the caller to take away between listing and converting.
    w.file("vanishing.jpg", jpeg);
    return w.entries();
}

}  // namespace pvtest
