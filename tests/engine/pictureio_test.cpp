// SPDX-License-Identifier: GPL-3.0-or-later
// Reading pictures, writing results atomically, and the JPEG/PNG writers' failures.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <zlib.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

#include "engine/files/atomicfile.h"
#include "engine/formats/jpeg/jpegwriter.h"
#include "engine/formats/png/pngwriter.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/base/types.h"
#include "jpegfixtures.h"
#include "jpegfixtures.h"
#include "testsupport.h"
#include "engine/formats/jpeg/turbojpeg.h"

namespace {

using pv::EngineError;
using pv::GrayImage;
using pvtest::ScratchDir;

// --- small builders ------------------------------------------------------------------------

using pv::TjHandle;

// Compresses a tightly packed pixel buffer with libjpeg-turbo and returns the JPEG bytes, or an
// empty array when tjCompress2 fails. The pitch is the width times tjPixelSize of the format: 16
// RGB pixels give a pitch of 48. The writer tests compare saved files against this output, so its
// settings, with flags 0, serve as the reference encoding.
QByteArray tjEncode(const std::uint8_t* pixels, int w, int h, int pixelFormat, int subsamp,
                    int quality) {
    // The handle owns the compressor, so it is released on every return path.
    TjHandle tj(tjInitCompress());
    // A null buffer with size 0 asks tjCompress2 to allocate the output itself; tjFree below runs
    // on both the success and the failure path.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int pitch = w * tjPixelSize[pixelFormat];
    const int rc =
        tjCompress2(tj.get(), pixels, w, pitch, h, pixelFormat, &out, &size, subsamp, quality, 0);
    // The bytes are copied into a QByteArray before tjFree, because the buffer belongs to the
    // library.
    QByteArray bytes =
        rc == 0 ? QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size))
                : QByteArray();
    tjFree(out);
    return bytes;
}

// Builds a noisy gradient that is the same for the same arguments, because the generator's
// sequence is fixed by the standard. Pixel (x,y) is (7x+3y+r) & 0xff with r in 0..23. For example,
// (1,1) with r=5 gives 15. Byte-for-byte comparisons with a second encoding rely on this
// repeatability.
GrayImage grayPicture(int w, int h, unsigned seed = 7) {
    GrayImage g = GrayImage::allocate(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g.pixels[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>((x * 7 + y * 3 + static_cast<int>(rng() % 24)) & 0xff);
    return g;
}

// A JPEG of w×h whose left half is red and right half blue.
QByteArray redBlueJpeg(int w, int h) {
    // The vector starts zeroed, so green stays 0 everywhere; only red and blue are set below.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            // For w=16, columns 0..7 are red and 8..15 blue; with an odd width the middle column
            // falls in the blue half.
            p[0] = x < w / 2 ? 255 : 0;
            p[2] = x < w / 2 ? 0 : 255;
        }
    // No chroma subsampling and quality 95 keep both halves close to pure colour, which the
    // tolerance checks on the turned picture need.
    return tjEncode(rgb.data(), w, h, TJPF_RGB, TJSAMP_444, 95);
}

// Computes a bitwise CRC-32 for the PNG chunk trailers built below: it starts from all ones,
// shifts eight times per byte, and inverts at the end.
std::uint32_t crc32(const QByteArray& data) {
    std::uint32_t c = 0xffffffffu;
    for (char ch : data) {
        c ^= static_cast<std::uint8_t>(ch);
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is XORed in only for set bits, with no branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Writes the most significant byte first, as PNG lengths and dimensions are stored; 100000 becomes
// 00 01 86 A0.
QByteArray bigEndian32(std::uint32_t v) {
    QByteArray b;
    for (int shift = 24; shift >= 0; shift -= 8) b += char((v >> shift) & 0xff);
    return b;
}

// Builds one chunk: the length counts only the data, and the CRC covers the type and data but not
// the length. Empty data, as for IEND, gives a 12-byte chunk.
QByteArray pngChunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type) + data;
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + body + bigEndian32(crc32(body));
}

// A valid PNG header claiming a picture far beyond the pixel limit, with almost no data.
QByteArray hugePngHeader() {
    // 100000 by 100000 is ten billion pixels, while the file stays tiny, so the loader has to
    // refuse from the header alone.
    QByteArray ihdr = bigEndian32(100000) + bigEndian32(100000);
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    // The whole file comes to 65 bytes: an 8-byte signature, a 25-byte IHDR, a 20-byte IDAT and a
    // 12-byte IEND.
    const QByteArray emptyZlib("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", emptyZlib) + pngChunk("IEND", {});
}

// A 3×2 GIF: red, green, blue / transparent, red, red.
QByteArray tinyGif() {
    // LZW with 2-bit codes: a clear code every two pixels keeps every code 3 bits wide.
    const int clear = 4, end = 5;
    // After each clear code come two pixel indexes, six in row order: 0 1 2 / 3 0 0. This matches
    // the colours named above, with index 3 the transparent one.
    const int codes[] = {clear, 0, 1, clear, 2, 3, clear, 0, 0, end};
    QByteArray lzw;
    // The bit buffer fills from the least significant end, as GIF packs codes, and count is the
    // number of bits still waiting to be written.
    unsigned bits = 0, count = 0;
    for (int c : codes) {
        // Each 3-bit code goes just above the pending bits.
        bits |= static_cast<unsigned>(c) << count;
        count += 3;
        // Whole bytes are flushed as soon as eight bits are pending. The ten codes make 30 bits:
        // three full bytes and 6 bits left over.
        while (count >= 8) {
            lzw += char(bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
    }
    // The leftover bits go out with zero padding, so the LZW data is four bytes.
    if (count > 0) lzw += char(bits & 0xff);
    QByteArray gif("GIF89a\x03\x00\x02\x00\x91\x00\x00", 13);
    gif += QByteArray("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x00\x00\x00", 12);  // palette
    gif += QByteArray("\x21\xf9\x04\x01\x00\x00\x03\x00", 8);  // index 3 is transparent
    gif += QByteArray("\x2c\x00\x00\x00\x00\x03\x00\x02\x00\x00\x02", 11);
    // The data fits in one sub-block led by its length byte; char(lzw.size()) holds because four
    // bytes is far below the 255 limit of a sub-block.
    gif += char(lzw.size()) + lzw + QByteArray("\x00\x3b", 2);
    return gif;
}

// --- checks --------------------------------------------------------------------------------

// True when every channel differs by at most tolerance.
::testing::AssertionResult near(QRgb actual, QRgb expected, int tolerance = 1) {
    // Compares red, green and blue separately and ignores alpha. With tolerance 12, 243 against
    // 255 passes and 242 fails.
    if (std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
        std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
        std::abs(qBlue(actual) - qBlue(expected)) <= tolerance)
        return ::testing::AssertionSuccess();
    // Masking with 0xffffff prints only the colour bits in hex.
    return ::testing::AssertionFailure()
           << "pixel " << std::hex << (actual & 0xffffff) << " expected " << (expected & 0xffffff);
}

// Mean absolute channel difference of two RGB32 pictures of one size.
double meanDifference(const QImage& a, const QImage& b) {
    // Only a's size is walked, so b must be at least as large.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    // Divides by three channels times the pixel count, so the result lies in 0..255.
    return sum / (3.0 * a.width() * a.height());
}

::testing::AssertionResult loadFails(const QString& path, int number) {
    // Succeeds only when loading throws EngineError with the expected number and a description
    // naming the path. A picture that loads is reported with its size as a failure. Other
    // exception types propagate.
    try {
        const QImage img = pv::loadPicture(path);
        return ::testing::AssertionFailure() << "loaded " << img.width() << "x" << img.height();
    } catch (const EngineError& e) {
        if (e.number() != number)
            return ::testing::AssertionFailure() << "error " << e.number() << ": " << e.what();
        // The path is converted to native separators so the check matches the form the message
        // uses.
        if (!e.description().contains(QDir::toNativeSeparators(path)))
            return ::testing::AssertionFailure() << "message names no file: " << e.what();
        return ::testing::AssertionSuccess() << e.what();
    }
}

// This prefix starts every save error message; the status number follows it.
const QString kSaveError = QStringLiteral("Cannot save the image. GDI+ Error:");

// Runs a save and expects the message with the given status, followed by its cause when known:
// "Cannot save the image. GDI+ Error:7 (disk full)".
::testing::AssertionResult saveFails(const std::function<void()>& save, int status,
                                     const QString& cause = {}) {
    try {
        save();
        return ::testing::AssertionFailure() << "saved";
    } catch (const EngineError& e) {
        const QString expected = kSaveError + QString::number(status);
        const QString& d = e.description();
        // With no cause, either the bare message or any parenthesised cause is accepted. With a
        // cause the text must match exactly, as in "...Error:7 (disk full)".
        const bool causeMatches = cause.isEmpty()
                                      ? d == expected || (d.startsWith(expected + " (") && d.endsWith(')'))
                                      : d == expected + " (" + cause + ")";
        // The error number must be SaveFailed as well, not just the text.
        if (e.number() == pv::errnum::SaveFailed && causeMatches)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "error " << e.number() << ": " << e.what();
    }
}

// Every name in a folder, hidden ones too, so a left-over temporary file shows.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool makeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

// EXPECT rather than ASSERT, so a failed chmod is reported but the setup lambdas that call it go
// on to return their path.
void chmodPath(const QString& path, mode_t mode) {
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << qPrintable(path);
}

// --- loader: inputs that must fail -------------------------------------------------------

struct BadInput {
    const char* name;
    // Builds the input in the given scratch folder and returns the path that gets loaded.
    std::function<QString(const ScratchDir&)> make;  // creates the input, returns its path
    // The EngineError number the load must throw.
    int number;
    // Runs the check as another user. The unreadable case needs this, since a process running as
    // root can read a 0600 file anyway.
    bool asNobody = false;
};
// Lets gtest name each case in its output by its name instead of dumping the struct's bytes.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

// Writes the bytes to a file of that name in the scratch folder and returns its full path.
QString fileWith(const ScratchDir& d, const char* name, const QByteArray& bytes) {
    const QString p = d.path(QString::fromUtf8(name));
    pvtest::writeBytes(p, bytes);
    return p;
}

const std::vector<BadInput> kBadInputs = {
    {"missing", [](const ScratchDir& d) { return d.path("none.jpg"); }, pv::errnum::FileNotFound},
    {"folder",
     [](const ScratchDir& d) {
         // A folder with a picture's extension must be refused as an invalid picture, not read.
         QDir(d.path()).mkdir("pictures.jpg");
         return d.path("pictures.jpg");
     },
     pv::errnum::InvalidPicture},
    {"fifo",  // opening it would block until a writer appears
     [](const ScratchDir& d) {
         makeFifo(d.path("pipe.jpg"));
         return d.path("pipe.jpg");
     },
     pv::errnum::InvalidPicture},
    {"zero bytes", [](const ScratchDir& d) { return fileWith(d, "empty.jpg", {}); },
     pv::errnum::InvalidPicture},
    {"text named .jpg",
     [](const ScratchDir& d) { return fileWith(d, "notes.jpg", "just some words\n"); },
     pv::errnum::InvalidPicture},
    {"garbage after SOI",
     [](const ScratchDir& d) {
         QByteArray b("\xFF\xD8", 2);
         // After the two-byte start-of-image marker come 4000 patterned bytes, (i*37)&0xff, so the
         // decoder fails partway rather than at the first byte.
         for (int i = 0; i < 4000; ++i) b += char((i * 37) & 0xff);
         return fileWith(d, "corrupt.jpg", b);
     },
     pv::errnum::InvalidPicture},
    {"PNG header claiming 100000x100000",
     [](const ScratchDir& d) { return fileWith(d, "bomb.png", hugePngHeader()); },
     pv::errnum::Overflow},
    {"unreadable",
     [](const ScratchDir& d) {
         const QString p = fileWith(d, "secret.jpg", redBlueJpeg(16, 8));
         // Folder 0755 lets the other user reach the file; file 0600 then denies that user the
         // read.
         chmodPath(d.path(), 0755);
         chmodPath(p, 0600);
         return p;
     },
     pv::errnum::PermissionDenied, /*asNobody=*/true},
};

class LoadBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(LoadBadInput, FailsWithNumberAndFileName) {
    ScratchDir dir;
    const BadInput& c = GetParam();
    const QString path = c.make(dir);
    if (c.asNobody) {
        // The check's outcome comes back only as the callable's return value, so the reason is
        // printed to stderr to stay visible when it fails.
        EXPECT_EQ(pvtest::runAsNobody([&] {
                      const auto r = loadFails(path, c.number);
                      if (!r) fprintf(stderr, "%s\n", r.message());
                      // Returns 0 only when the load fails as expected and peeking also yields no
                      // size.
                      return r && !pv::peekPictureSize(path) ? 0 : 1;
                  }),
                  0);
        return;
    }
    EXPECT_TRUE(loadFails(path, c.number));
    // Peeking is skipped for the oversized PNG, because its header is readable and peeking reports
    // 100000x100000, as the next test shows.
    if (c.number != pv::errnum::Overflow) {
        EXPECT_FALSE(pv::peekPictureSize(path));
    }
}

INSTANTIATE_TEST_SUITE_P(PictureLoader, LoadBadInput, ::testing::ValuesIn(kBadInputs));

TEST(PictureLoader, OversizeMessageNamesTheLimitAndPeekStillReadsTheHeader) {
    ScratchDir dir;
    const QString path = fileWith(dir, "bomb.png", hugePngHeader());
    // loadPicture must throw here; returning at all fails the test.
    try {
        pv::loadPicture(path);
        FAIL() << "loaded";
    } catch (const EngineError& e) {
        // The message must carry the pixel limit as a number.
        EXPECT_TRUE(e.description().contains("268435456")) << e.what();
    }
    EXPECT_EQ(pv::peekPictureSize(path), QSize(100000, 100000));
}

// --- loader: good inputs -----------------------------------------------------------------

struct GoodInput {
    const char* name;
    const char* fileName;
    // Passed to QImage::save, so the content format does not depend on the file's extension.
    const char* saveAs;  // Qt format used to write it
    QImage::Format sourceFormat;
    // True where the file must decode to exactly the source pixels; false allows a small mean
    // difference instead.
    bool lossless;
};
void PrintTo(const GoodInput& c, std::ostream* os) { *os << c.name; }

class LoadGoodInput : public ::testing::TestWithParam<GoodInput> {};

TEST_P(LoadGoodInput, DecodesToRgb32OfTheRightSize) {
    ScratchDir dir;
    const GoodInput& c = GetParam();
    // The sizes 37x23 are odd on purpose. Every channel stays within 0..255 without wrapping: x*7
    // reaches 252, y*11 reaches 242, and 255-x*3 falls to 147.
    QImage smooth(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) smooth.setPixel(x, y, qRgb(x * 7, y * 11, 255 - x * 3));
    // Puts the picture into the layout under test: the gray case drops colour and the 16-bit case
    // widens each channel.
    const QImage source = smooth.convertToFormat(c.sourceFormat);
    const QString path = dir.path(c.fileName);
    // The format is given explicitly, so "png named .jpg" holds PNG content under a .jpg name, and
    // the loader must go by the content.
    ASSERT_TRUE(source.save(path, c.saveAs));

    const QImage img = pv::loadPicture(path);
    ASSERT_EQ(img.size(), QSize(37, 23));
    EXPECT_EQ(img.format(), QImage::Format_RGB32);
    EXPECT_EQ(pv::peekPictureSize(path), QSize(37, 23));
    // The expected pixels go through the same conversion, so the gray case is compared with gray
    // values, not the colour gradient.
    const QImage expected = source.convertToFormat(QImage::Format_RGB32);
    if (c.lossless) {
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                ASSERT_TRUE(near(img.pixel(x, y), expected.pixel(x, y), 0)) << x << "," << y;
    } else {
        // JPEG is lossy: a mean channel difference below 4 out of 255 passes.
        EXPECT_LT(meanDifference(img, expected), 4.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PictureLoader, LoadGoodInput,
    ::testing::Values(GoodInput{"jpeg", "a.jpg", "JPG", QImage::Format_RGB32, false},
                      GoodInput{"png", "a.png", "PNG", QImage::Format_RGB32, true},
                      GoodInput{"gray png", "g.png", "PNG", QImage::Format_Grayscale8, true},
                      GoodInput{"16-bit png", "w.png", "PNG", QImage::Format_RGBX64, true},
                      GoodInput{"bmp", "a.bmp", "BMP", QImage::Format_RGB32, true},
                      GoodInput{"png named .jpg", "png.jpg", "PNG", QImage::Format_RGB32, true}));

TEST(PictureLoader, GifWithTransparentIndex) {
    ScratchDir dir;
    const QString path = fileWith(dir, "tiny.gif", tinyGif());
    const QImage img = pv::loadPicture(path);
    ASSERT_EQ(img.size(), QSize(3, 2));
    EXPECT_EQ(img.format(), QImage::Format_RGB32);
    EXPECT_TRUE(near(img.pixel(0, 0), qRgb(255, 0, 0), 0));
    EXPECT_TRUE(near(img.pixel(1, 0), qRgb(0, 255, 0), 0));
    EXPECT_TRUE(near(img.pixel(2, 0), qRgb(0, 0, 255), 0));
    // The transparent index comes out white, as for any transparent pixel.
    EXPECT_TRUE(near(img.pixel(0, 1), qRgb(255, 255, 255), 0));
    EXPECT_TRUE(near(img.pixel(2, 1), qRgb(255, 0, 0), 0));
}

TEST(PictureLoader, ExifOrientationSixTurnsThePictureUpright) {
    ScratchDir dir;
    const QByteArray jpeg = redBlueJpeg(16, 8);
    const QString path =
        fileWith(dir, "phone.jpg", pvtest::withExifOrientation(jpeg, 6));
    // Peeking already reports the upright size, with width and height swapped to 8x16.
    EXPECT_EQ(pv::peekPictureSize(path), QSize(8, 16));
    const QImage img = pv::loadPicture(path);
    ASSERT_EQ(img.size(), QSize(8, 16));
    // Turned a quarter clockwise: the stored left (red) half is now on top.
    EXPECT_TRUE(near(img.pixel(4, 3), qRgb(255, 0, 0), 12));
    // The bottom half holds the stored blue half. Both points sit well away from row 8, where the
    // halves meet and JPEG blurs the colours.
    EXPECT_TRUE(near(img.pixel(4, 12), qRgb(0, 0, 255), 12));
}

// Transparent pixels come out white, half-transparent ones blended onto white, for each
// pixel layout Qt decodes into.
struct AlphaInput {
    const char* name;
    const char* fileName;
    QImage::Format format;
};
void PrintTo(const AlphaInput& c, std::ostream* os) { *os << c.name; }

class LoadAlphaInput : public ::testing::TestWithParam<AlphaInput> {};

TEST_P(LoadAlphaInput, CompositedOntoWhite) {
    ScratchDir dir;
    const AlphaInput& c = GetParam();
    // The three colours are fully transparent black, red at alpha 128, and opaque blue.
    const QList<QRgb> colours = {qRgba(0, 0, 0, 0), qRgba(255, 0, 0, 128), qRgba(0, 0, 255, 255)};
    QImage argb(3, 1, QImage::Format_ARGB32);
    for (int x = 0; x < 3; ++x) argb.setPixel(x, 0, colours[x]);
    // The indexed conversion is given the colour table, so each of the three colours, alpha
    // included, keeps an exact entry.
    const QImage source = c.format == QImage::Format_Indexed8
                              ? argb.convertToFormat(c.format, colours)
                              : argb.convertToFormat(c.format);
    const QString path = dir.path(c.fileName);
    // Without a format argument, Qt picks the format from the extension: PNG for three cases, TIFF
    // for the last.
    ASSERT_TRUE(source.save(path));

    const QImage img = pv::loadPicture(path);
    ASSERT_EQ(img.format(), QImage::Format_RGB32);
    EXPECT_TRUE(near(img.pixel(0, 0), qRgb(255, 255, 255)));
    // Half-transparent red on white keeps red at 255, and green and blue become 255-128 = 127.
    EXPECT_TRUE(near(img.pixel(1, 0), qRgb(255, 127, 127)));
    EXPECT_TRUE(near(img.pixel(2, 0), qRgb(0, 0, 255)));
    // After compositing, every pixel is opaque.
    EXPECT_EQ(qAlpha(img.pixel(1, 0)), 255);
}

INSTANTIATE_TEST_SUITE_P(
    PictureLoader, LoadAlphaInput,
    ::testing::Values(AlphaInput{"png rgba", "a.png", QImage::Format_ARGB32},
                      AlphaInput{"16-bit png rgba", "b.png", QImage::Format_RGBA64},
                      AlphaInput{"palette png", "c.png", QImage::Format_Indexed8},
                      AlphaInput{"tiff (premultiplied)", "d.tif", QImage::Format_ARGB32}));

TEST(PictureLoader, FortyMegapixelPhotoLoads) {
    // Qt's default allocation limit stops pictures of this size.
    ScratchDir dir;
    // 8000 x 5200 is 41.6 million pixels, and the RGB source buffer alone takes about 125 MB.
    const int w = 8000, h = 5200;
    {
        // The block scope frees the source buffer before the picture is loaded.
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 90);
        ASSERT_TRUE(pvtest::writeBytes(dir.path("big.jpg"),
                                       tjEncode(rgb.data(), w, h, TJPF_RGB, TJSAMP_420, 50)));
    }
    const QImage img = pv::loadPicture(dir.path("big.jpg"));
    EXPECT_EQ(img.size(), QSize(w, h));
    EXPECT_EQ(img.format(), QImage::Format_RGB32);
}

// --- writers -----------------------------------------------------------------------------

// An encoder's JPEG as a page of ours: the comment naming the program right after the 18-byte
// JFIF header, then the comment recording the CRC-32 and the count of every other byte, so that
// later runs know the file for one of their pages while it is as written.
QByteArray marked(const QByteArray& jpeg) {
    // A comment segment of 28 bytes: the two marker bytes, a length of 26 (the two length bytes
    // plus 24 characters of text), and the text itself.
    static const QByteArray mark("\xFF\xFE\x00\x1A" "Pencilvane coloring page", 28);
    // The first 20 bytes are the 2-byte start marker plus the 18-byte JFIF header, so the mark
    // follows them directly.
    const QByteArray page = jpeg.left(20) + mark + jpeg.mid(20);
    // The CRC and size cover the page with the first comment but without the digest comment, which
    // is inserted afterwards.
    const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(page.constData()), uInt(page.size()));
    // The CRC is written in lowercase hex, padded to eight digits, followed by the size in
    // decimal.
    const QByteArray text = "Pencilvane page digest " +
                            QByteArray::number(qulonglong(crc), 16).rightJustified(8, '0') + ' ' +
                            QByteArray::number(page.size());
    // A JPEG segment length counts its two length bytes and the text, not the marker.
    const qsizetype length = text.size() + 2;
    // Offset 48 is 20 + 28, right after the first comment, so the digest comment comes second.
    return page.left(48) + QByteArray("\xFF\xFE", 2) + char(length >> 8) + char(length & 0xFF) + text +
           page.mid(48);
}

TEST(SaveJPG, OneComponentJpegAtTheQualityGiven) {
    ScratchDir dir;
    const GrayImage gray = grayPicture(35, 39);
    qsizetype previous = 0;
    // Higher quality must give a strictly larger file, starting from 1 and ending at 100.
    for (int quality : {1, 50, 100}) {
        SCOPED_TRACE(quality);
        const QString path = dir.path(QStringLiteral("q%1.jpg").arg(quality));
        pv::SaveJPG(gray, path, quality);
        const QByteArray file = pvtest::readBytes(path);
        // Byte for byte what the encoder makes at this quality: nothing clamped or rescaled;
        // only our mark is added after the JFIF header.
        EXPECT_EQ(file, marked(tjEncode(gray.pixels.get(), 35, 39, TJPF_GRAY, TJSAMP_GRAY, quality)));
        EXPECT_GT(file.size(), previous);
        previous = file.size();

        // The header is read back to check the dimensions, the one-component subsampling and the
        // gray colour space.
        TjHandle tj(tjInitDecompress());
        int w = 0, h = 0, subsamp = -1, colorspace = -1;
        ASSERT_EQ(tjDecompressHeader3(
                      tj.get(), reinterpret_cast<const unsigned char*>(file.constData()),
                      static_cast<unsigned long>(file.size()), &w, &h, &subsamp, &colorspace),
                  0);
        EXPECT_EQ(QSize(w, h), QSize(35, 39));
        EXPECT_EQ(subsamp, TJSAMP_GRAY);
        EXPECT_EQ(colorspace, TJCS_GRAY);
    }
    // Exactly three names remain: no temporary file is left after any save.
    EXPECT_EQ(entries(dir.path()), QStringList({"q1.jpg", "q100.jpg", "q50.jpg"}));
}

TEST(SavePNG, LosslessGray) {
    ScratchDir dir;
    const GrayImage gray = grayPicture(35, 39);
    pv::SavePNG(gray, dir.path("out.png"));
    const QImage back(dir.path("out.png"));
    ASSERT_EQ(back.format(), QImage::Format_Grayscale8);
    ASSERT_EQ(back.size(), QSize(35, 39));
    for (int y = 0; y < 39; ++y)
        ASSERT_EQ(std::memcmp(back.constScanLine(y), gray.pixels.get() + y * 35, 35), 0) << y;
}

TEST(SaveJPG, InvalidParametersWriteNothing) {
    ScratchDir dir;
    const GrayImage gray = grayPicture(8, 8);
    const QString path = dir.path("out.jpg");
    // Qualities 1 and 100 save in the test above; values just outside that range, and far outside
    // it, fail with status 2.
    for (int quality : {0, 101, -5, 255}) {
        SCOPED_TRACE(quality);
        EXPECT_TRUE(saveFails([&] { pv::SaveJPG(gray, path, quality); }, 2));
    }
    // An empty image is refused with the same status as a bad quality.
    EXPECT_TRUE(saveFails([&] { pv::SaveJPG(GrayImage{}, path, 85); }, 2));
    // Wider than any JPEG can be (PNG has no such limit).
    const GrayImage wide = grayPicture(65501, 1);
    EXPECT_TRUE(saveFails([&] { pv::SaveJPG(wide, path, 85); }, 2));
    EXPECT_TRUE(saveFails([&] { pv::SavePNG(GrayImage{}, path); }, 2));
    // Refused parameters create nothing, not even a temporary file.
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(SaveJPG, WorkersSavingAtOnceGetTheSameBytes) {
    ScratchDir dir;
    std::vector<GrayImage> pictures;
    for (unsigned i = 0; i < 4; ++i)
        pictures.push_back(grayPicture(120 + static_cast<int>(i) * 7, 90, i));
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                // (t+round)%4 has each worker save all four pictures while the others save
                // different ones at the same moments.
                const GrayImage& g = pictures[static_cast<std::size_t>((t + round) % 4)];
                pv::SaveJPG(g, dir.path(QStringLiteral("t%1-%2.jpg").arg(t).arg(round)), 80);
            }
        });
    // All threads must finish before any file is read back.
    for (std::thread& w : workers) w.join();
    for (int t = 0; t < 4; ++t)
        for (int round = 0; round < 6; ++round) {
            const GrayImage& g = pictures[static_cast<std::size_t>((t + round) % 4)];
            // Each file must equal a single-threaded reference encoding, so saving at the same
            // time changes no bytes.
            EXPECT_EQ(pvtest::readBytes(dir.path(QStringLiteral("t%1-%2.jpg").arg(t).arg(round))),
                      marked(tjEncode(g.pixels.get(), g.width, g.height, TJPF_GRAY, TJSAMP_GRAY, 80)));
        }
}

// Targets that cannot be written: status 7 with its cause on the message, nothing in the
// folder changed, no temporary file left behind.
enum class Writer { Jpeg, Png };
// Here runs the save in the test process; the other runners pass the check as a callable and read
// its return value. As the table below shows, they run it as another user, under a 4096-byte file
// size limit, or with failing fsync.
enum class Runner { Here, AsNobody, SmallFileLimit, FailingFsync };
void PrintTo(Writer w, std::ostream* os) { *os << (w == Writer::Jpeg ? "SaveJPG" : "SavePNG"); }

struct WriteFailure {
    const char* name;
    Runner runner;
    // Prepares the scene in the scratch folder and returns the path to save to.
    std::function<QString(const ScratchDir&)> make;  // prepares the scene, returns the target
    // The text expected in parentheses after status 7.
    const char* cause;
};
void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

// Contents that a failed save must leave untouched.
const QByteArray kEarlier = "an earlier result that must stay whole";

const std::vector<WriteFailure> kWriteFailures = {
    {"missing folder", Runner::Here, [](const ScratchDir& d) { return d.path("gone/out.jpg"); },
     "the folder does not exist"},
    {"target is a folder", Runner::Here,
     [](const ScratchDir& d) {
         // The folder is given a child, and the test later checks that "inside" is still there, so
         // the folder is shown to be untouched.
         QDir(d.path()).mkpath("out.jpg/inside");
         return d.path("out.jpg");
     },
     "a folder is in the way"},
    {"target is a fifo", Runner::Here,
     [](const ScratchDir& d) {
         // A FIFO gets the same cause as a folder.
         makeFifo(d.path("out.jpg"));
         return d.path("out.jpg");
     },
     "a folder is in the way"},
    {"name too long", Runner::Here,
     [](const ScratchDir& d) { return d.path(QString(300, QChar('n')) + ".jpg"); },
     "file name too long"},
    {"page made read-only by its owner", Runner::Here,
     [](const ScratchDir& d) {
         pvtest::writeBytes(d.path("out.jpg"), kEarlier);
         // The owner made the page read-only, and the save must respect that rather than replace
         // it.
         chmodPath(d.path("out.jpg"), 0444);
         return d.path("out.jpg");
     },
     "the page is read-only"},
    {"page we may not write, in a folder we may", Runner::AsNobody,
     [](const ScratchDir& d) {
         pvtest::writeBytes(d.path("out.jpg"), kEarlier);
         chmodPath(d.path("out.jpg"), 0644);
         // The other user may create names in this folder but may not write the page, and the save
         // must still be refused rather than replace the page.
         chmodPath(d.path(), 0777);
         return d.path("out.jpg");
     },
     "the page is read-only"},
    {"read-only folder", Runner::AsNobody,
     [](const ScratchDir& d) {
         QDir(d.path()).mkdir("ro");
         pvtest::writeBytes(d.path("ro/out.jpg"), kEarlier);
         chmodPath(d.path("ro/out.jpg"), 0666);
         // The page itself is writable, but nothing can be created or renamed in its 0555 folder.
         chmodPath(d.path("ro"), 0555);
         chmodPath(d.path(), 0755);
         return d.path("ro/out.jpg");
     },
     "read-only folder"},
    {"file size limit", Runner::SmallFileLimit,
     [](const ScratchDir& d) {
         pvtest::writeBytes(d.path("out.jpg"), kEarlier);
         return d.path("out.jpg");
     },
     "file too large"},
    {"data that never reached the disk", Runner::FailingFsync,
     [](const ScratchDir& d) {
         pvtest::writeBytes(d.path("out.jpg"), kEarlier);
         return d.path("out.jpg");
     },
     "the disk reported an error"},
};

// Each failure scene is combined with both writers.
class SaveFailure : public ::testing::TestWithParam<std::tuple<WriteFailure, Writer>> {};

TEST_P(SaveFailure, Status7WithItsCauseAndNothingChanged) {
    // Named copies, not a structured binding: lambdas below capture them.
    const WriteFailure& c = std::get<0>(GetParam());
    const Writer writer = std::get<1>(GetParam());
    ScratchDir dir;
    const QString target = c.make(dir);
    // The folder holding the target, listed before and after the save.
    const QString folder = QFileInfo(target).absolutePath();
    const QStringList before = entries(folder);
    const QFileInfo targetBefore(target);
    // Only regular files are read: opening the FIFO would block.
    const QByteArray earlier = targetBefore.isFile() ? pvtest::readBytes(target) : QByteArray();

    // Noise, so the encoded file is far larger than the small file limit below.
    const GrayImage gray = grayPicture(300, 200);
    // Every third pixel is overwritten with i*131 truncated to a byte.
    for (std::size_t i = 0; i < 300 * 200; i += 3)
        gray.pixels[i] = static_cast<std::uint8_t>(i * 131);
    auto save = [&] {
        if (writer == Writer::Jpeg)
            pv::SaveJPG(gray, target, 95);
        else
            pv::SavePNG(gray, target);
    };
    const QString cause = QString::fromUtf8(c.cause);
    // Reports the result as a process-style code, with the reason on stderr, for the runners that
    // take a callable.
    auto check = [&] {
        const auto r = saveFails(save, 7, cause);
        if (!r) fprintf(stderr, "%s\n", r.message());
        return r ? 0 : 1;
    };

    switch (c.runner) {
        case Runner::Here:
            EXPECT_TRUE(saveFails(save, 7, cause));
            break;
        case Runner::AsNobody:
            EXPECT_EQ(pvtest::runAsNobody(check), 0);
            break;
        case Runner::SmallFileLimit:
            // The limit is 4096 bytes, far below the noisy picture's encoded size.
            EXPECT_EQ(pvtest::runWithFileSizeLimit(4096, check), 0);
            break;
        case Runner::FailingFsync:
            EXPECT_EQ(pvtest::runWithFailingFsync(check), 0);
            break;
    }

    // The listing must be unchanged: no temporary file, and nothing removed.
    EXPECT_EQ(entries(folder), before);
    const QFileInfo targetAfter(target);
    // The kind of the entry at the target must not change: a folder stays a folder, a FIFO stays
    // neither a file nor a folder.
    EXPECT_EQ(targetAfter.isDir(), targetBefore.isDir());
    EXPECT_EQ(targetAfter.isFile(), targetBefore.isFile());
    if (targetAfter.isFile()) {
        EXPECT_EQ(pvtest::readBytes(target), earlier);
    }
    if (targetBefore.isDir()) {
        EXPECT_EQ(entries(target), QStringList{"inside"});
    }
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_';
// "missing folder" with SaveJPG becomes "missing_folder_jpg".
INSTANTIATE_TEST_SUITE_P(Writers, SaveFailure,
                         ::testing::Combine(::testing::ValuesIn(kWriteFailures),
                                            ::testing::Values(Writer::Jpeg, Writer::Png)),
                         [](const auto& param) {
                             std::string name = std::get<0>(param.param).name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name +
                                    (std::get<1>(param.param) == Writer::Jpeg ? "_jpg" : "_png");
                         });

TEST(AtomicWrite, ReplacesAFileWithModeFromTheUmask) {
    ScratchDir dir;
    const QString path = dir.path("out.jpg");
    ASSERT_TRUE(pvtest::writeBytes(path, "old contents, longer than the new ones"));
    // Umask 027 holds for both writes and is restored before the asserts, so a failing assert
    // cannot leave it changed.
    const mode_t old = ::umask(027);
    const pv::WriteResult r = pv::writeFileAtomically(dir.path("new.jpg"), "abc", 3);
    const pv::WriteResult r2 = pv::writeFileAtomically(path, "new", 3);
    ::umask(old);
    ASSERT_EQ(r, pv::WriteResult::Ok);
    ASSERT_EQ(r2, pv::WriteResult::Ok);
    EXPECT_EQ(pvtest::readBytes(path), QByteArray("new"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(dir.path("new.jpg")).constData(), &st), 0);
    // A new file gets 0666 & ~027 = 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // as for any new file, not a private 0600
    EXPECT_EQ(entries(dir.path()), QStringList({"new.jpg", "out.jpg"}));
}

TEST(AtomicWrite, LongestFileName) {
    // The temporary name must fit NAME_MAX too.
    ScratchDir dir;
    // 251 + 4 = 255 characters, the longest name common Linux file systems accept.
    const QString path = dir.path(QString(255 - 4, QChar('n')) + ".jpg");
    EXPECT_EQ(pv::writeFileAtomically(path, "x", 1), pv::WriteResult::Ok);
    EXPECT_EQ(pvtest::readBytes(path), QByteArray("x"));
    // A single entry shows the temporary name was removed after the rename.
    EXPECT_EQ(entries(dir.path()).size(), 1);
}

// Both ways a file is written: unnamed until whole, and under a hidden name where the file system
// has no unnamed files. Either way nothing is left but the whole file, or the earlier one.
class AtomicWays : public ::testing::TestWithParam<bool> {
protected:
    pv::WriteOptions options() const {
        pv::WriteOptions o;
        // True selects writing unnamed until whole; false selects a hidden temporary name.
        o.unnamed = GetParam();
        return o;
    }
};

TEST_P(AtomicWays, WholeOrNothing) {
    ScratchDir dir;
    const QString path = dir.path("out.jpg");
    ASSERT_TRUE(pvtest::writeBytes(path, "earlier"));

    EXPECT_EQ(pv::writeFileAtomically(path, "new", 3, options()), pv::WriteResult::Ok);
    EXPECT_EQ(pvtest::readBytes(path), QByteArray("new"));
    EXPECT_EQ(entries(dir.path()), QStringList{"out.jpg"});

    {  // dropped before its commit
        pv::AtomicFile file;
        ASSERT_TRUE(file.open(path, options()).ok());
        ASSERT_TRUE(file.write("dropped", 7));
    }
    EXPECT_EQ(pvtest::readBytes(path), QByteArray("new"));
    EXPECT_EQ(entries(dir.path()), QStringList{"out.jpg"});

    {  // refused at its commit: a folder came in the way meanwhile
        pv::AtomicFile file;
        // The file is opened while the name is free, and a folder then takes the name before the
        // commit.
        ASSERT_TRUE(file.open(dir.path("late.jpg"), options()).ok());
        ASSERT_TRUE(file.write("late", 4));
        ASSERT_TRUE(QDir(dir.path()).mkdir("late.jpg"));
        // The commit fails instead of replacing the folder, and leaving the scope discards the
        // unfinished data.
        EXPECT_FALSE(file.commit().ok());
    }
    // "late.jpg" here is the folder; no file or temporary name remains.
    EXPECT_EQ(entries(dir.path()), QStringList({"late.jpg", "out.jpg"}));
}

// A process ended at once in the middle of a write (a signal that cannot wait for a stuck page)
// leaves no hidden file and the earlier file whole.
TEST_P(AtomicWays, EndingTheProcessMidWriteLeavesNothing) {
    ScratchDir dir;
    const QString path = dir.path("out.jpg");
    ASSERT_TRUE(pvtest::writeBytes(path, "earlier"));
    const pv::WriteOptions o = options();
    // The child writes half a page and ends mid-write; the parent inspects what was left.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pv::AtomicFile file;
        // _exit(1) ends the child without running destructors or the test framework's cleanup, and
        // its code tells the parent that setup failed.
        if (!file.open(path, o).ok() || !file.write("half", 4)) ::_exit(1);
        // Exit code 42 tells the parent the child reached this point, as opposed to code 1 from a
        // failed open or write.
        pv::endProcessNow(42);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    // The earlier contents survive, and the listing below shows that no temporary name was left
    // behind.
    EXPECT_EQ(pvtest::readBytes(path), QByteArray("earlier"));
    EXPECT_EQ(entries(dir.path()), QStringList{"out.jpg"});
}

// The cases are named Unnamed and HiddenName after the way each one writes.
INSTANTIATE_TEST_SUITE_P(Writes, AtomicWays, ::testing::Values(true, false),
                         [](const auto& param) { return param.param ? "Unnamed" : "HiddenName"; });

}  // namespace
