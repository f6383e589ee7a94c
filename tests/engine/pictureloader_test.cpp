// SPDX-License-Identifier: GPL-3.0-or-later
// The loader's JPEG decoding: the same pixels as Qt's reader for every kind of JPEG, but a file
// cut short or damaged fails instead of loading with a blank part. Also: cut files of other
// formats, the NUL guard, and Qt's allocation limit for 16-bit pictures.

#include "engine/formats/loader/pictureloader.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "engine/formats/jpeg/jpegdecoder.h"
#include "engine/formats/jpeg/jpegmarkers.h"
#include "engine/base/types.h"
#include "jpegfixtures.h"
#include "testsupport.h"
#include "platform/sanitizers.h"

namespace {

using pv::EngineError;
using pvtest::LibjpegOptions;
using pvtest::ScratchDir;
using Colour = LibjpegOptions::Colour;

const QString kIncomplete = QStringLiteral("the picture data is incomplete");
const QString kDamaged = QStringLiteral("the picture data is damaged");

QString fileWith(const ScratchDir& d, const QString& name, const QByteArray& bytes) {
    const QString p = d.path(name);
    pvtest::writeBytes(p, bytes);
    return p;
}

// What the loader made of every JPEG before it decoded them itself: Qt's reader with the EXIF
// orientation applied, as 32-bit pixels.
QImage qtPicture(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

// Every byte of every pixel equal (the unused alpha byte too), in Format_RGB32.
::testing::AssertionResult samePixels(const QImage& actual, const QImage& expected) {
    if (actual.format() != QImage::Format_RGB32)
        return ::testing::AssertionFailure() << "format " << actual.format();
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << actual.width() << "x" << actual.height() << " instead of " << expected.width()
               << "x" << expected.height();
    for (int y = 0; y < actual.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x)
            if (a[x] != e[x])
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is "
                                                     << std::hex << a[x] << ", not " << e[x];
    }
    return ::testing::AssertionSuccess();
}

// The loader refuses the file with this number and a description naming the file and saying
// this reason.
::testing::AssertionResult refused(const QString& path, int number, const QString& reason) {
    try {
        const QImage img = pv::loadPicture(path);
        return ::testing::AssertionFailure() << "loaded " << img.width() << "x" << img.height();
    } catch (const EngineError& e) {
        if (e.number() != number || !e.description().contains(reason))
            return ::testing::AssertionFailure() << "error " << e.number() << ": " << e.what();
        if (!e.description().startsWith(
                QStringLiteral("Cannot load \"%1\": ").arg(QDir::toNativeSeparators(path))))
            return ::testing::AssertionFailure() << "message names no file: " << e.what();
        return ::testing::AssertionSuccess();
    }
}

// --- every kind of JPEG: the same pixels as Qt's reader ----------------------------------

struct JpegKind {
    const char* name;
    std::function<QByteArray(const QImage&)> make;
};
void PrintTo(const JpegKind& k, std::ostream* os) { *os << k.name; }

std::function<QByteArray(const QImage&)> turbo(int subsamp, int flags = 0) {
    return [=](const QImage& p) { return pvtest::turboJpeg(p, subsamp, flags); };
}

std::function<QByteArray(const QImage&)> libjpeg(LibjpegOptions o) {
    return [=](const QImage& p) { return pvtest::libjpegJpeg(p, o); };
}

LibjpegOptions restarts(int interval, Colour colour = Colour::YCbCr) {
    LibjpegOptions o;
    o.restartInterval = interval;
    o.colour = colour;
    return o;
}

LibjpegOptions unnamedSampling() {
    LibjpegOptions o;
    const int sampling[3][2] = {{2, 2}, {2, 1}, {1, 1}};
    std::memcpy(o.sampling, sampling, sizeof sampling);
    return o;
}

const std::vector<JpegKind> kJpegKinds = {
    {"baseline 4:4:4", turbo(TJSAMP_444)},
    {"baseline 4:2:2", turbo(TJSAMP_422)},
    {"baseline 4:2:0", turbo(TJSAMP_420)},
    {"baseline 4:4:0", turbo(TJSAMP_440)},
    {"baseline 4:1:1", turbo(TJSAMP_411)},
    {"gray", turbo(TJSAMP_GRAY)},
    {"progressive 4:2:0", turbo(TJSAMP_420, TJFLAG_PROGRESSIVE)},
    {"progressive 4:4:4", turbo(TJSAMP_444, TJFLAG_PROGRESSIVE)},
    {"progressive gray", turbo(TJSAMP_GRAY, TJFLAG_PROGRESSIVE)},
    {"restart marker after every MCU", libjpeg(restarts(1))},
    {"gray, restart marker every 3 MCUs", libjpeg(restarts(3, Colour::Gray))},
    {"arithmetic coding", libjpeg([] {
         LibjpegOptions o;
         o.arithmetic = true;
         return o;
     }())},
    {"CMYK", libjpeg(restarts(0, Colour::Cmyk))},
    {"YCCK", libjpeg(restarts(0, Colour::Ycck))},
    {"progressive CMYK", libjpeg([] {
         LibjpegOptions o = restarts(0, Colour::Cmyk);
         o.progressive = true;
         return o;
     }())},
    {"sampling TurboJPEG has no name for", libjpeg(unnamedSampling())},
};

class JpegKinds : public ::testing::TestWithParam<std::tuple<JpegKind, QSize>> {};

TEST_P(JpegKinds, SamePixelsAsQtsReader) {
    const auto& [kind, size] = GetParam();
    ScratchDir dir;
    const QByteArray jpeg = kind.make(pvtest::makeTestPicture(size.width(), size.height()));
    ASSERT_FALSE(jpeg.isEmpty());
    const QString path = fileWith(dir, "photo.jpg", jpeg);

    EXPECT_TRUE(samePixels(pv::loadPicture(path), qtPicture(path)));
    EXPECT_EQ(pv::peekPictureSize(path), size);
    EXPECT_EQ(pv::decodeJpeg(jpeg, pv::kMaxPicturePixels).status, pv::JpegStatus::Decoded);
}

INSTANTIATE_TEST_SUITE_P(PictureLoader, JpegKinds,
                         ::testing::Combine(::testing::ValuesIn(kJpegKinds),
                                            ::testing::Values(QSize(35, 39), QSize(1, 1))));

// A file cut anywhere, header included, fails as incomplete: whichever reader decodes it.
class CutJpeg : public ::testing::TestWithParam<JpegKind> {};

TEST_P(CutJpeg, EveryCutFailsAsIncomplete) {
    ScratchDir dir;
    const QByteArray whole = GetParam().make(pvtest::makeTestPicture(35, 39));
    ASSERT_GT(whole.size(), 200);
    for (qsizetype cut = 2; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        // A new file each time: rewriting one makes ext4 flush it on close.
        const QString path = fileWith(dir, QStringLiteral("cut%1.jpg").arg(cut), whole.left(cut));
        ASSERT_TRUE(refused(path, pv::errnum::InvalidPicture, kIncomplete));
    }
}

INSTANTIATE_TEST_SUITE_P(PictureLoader, CutJpeg, ::testing::ValuesIn(kJpegKinds));

TEST(PictureLoader, EveryExifOrientationTurnsAsQtsReaderTurns) {
    ScratchDir dir;
    const QImage picture = pvtest::makeTestPicture(35, 39);
    for (const JpegKind& kind : {kJpegKinds[2], kJpegKinds[5]}) {
        const QByteArray jpeg = kind.make(picture);
        QImage upright;
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::string(kind.name) + ", orientation " + std::to_string(orientation));
            const QString path =
                fileWith(dir, "phone.jpg", pvtest::withExifOrientation(jpeg, orientation));
            const QImage img = pv::loadPicture(path);
            EXPECT_TRUE(samePixels(img, qtPicture(path)));
            const QSize turned = orientation >= 5 ? QSize(39, 35) : QSize(35, 39);
            EXPECT_EQ(img.size(), turned);
            EXPECT_EQ(pv::peekPictureSize(path), turned);
            if (orientation == 1)
                upright = img;
            else
                EXPECT_NE(img, upright);  // each turns the picture some other way
        }
    }
}

// Some cameras store the orientation as a LONG, or signed: every integer type turns the photo
// as a SHORT does, in either byte order; a value that names no orientation turns nothing.
TEST(PictureLoader, ExifOrientationOfEveryIntegerTypeTurnsAsAShortDoes) {
    ScratchDir dir;
    const QImage picture = pvtest::makeTestPicture(35, 39);
    const QByteArray jpeg = kJpegKinds[2].make(picture);
    const QImage stored = pv::loadPicture(fileWith(dir, "stored.jpg", jpeg));
    const struct {
        int tiffType;
        const char* name;
    } types[] = {{1, "BYTE"}, {3, "SHORT"}, {4, "LONG"}, {6, "SBYTE"}, {8, "SSHORT"}, {9, "SLONG"}};
    for (const int orientation : {3, 6, 8}) {
        const QImage turned =
            pv::loadPicture(fileWith(dir, "short.jpg", pvtest::withExifOrientation(jpeg, orientation)));
        ASSERT_NE(turned, stored);
        for (const auto& type : types) {
            for (const bool little : {false, true}) {
                SCOPED_TRACE(std::string(type.name) + (little ? " II" : " MM") + ", orientation " +
                             std::to_string(orientation));
                const QString path = fileWith(
                    dir, "phone.jpg",
                    pvtest::withExifOrientation(jpeg, orientation, type.tiffType, little));
                EXPECT_TRUE(samePixels(pv::loadPicture(path), turned));
                EXPECT_EQ(pv::peekPictureSize(path), turned.size());
            }
        }
    }
    const struct {
        long long value;
        int tiffType;
    } noTurn[] = {{0, 3}, {9, 3}, {0x10006, 4}, {-6, 9}, {-6, 8}, {0x106, 3}};
    for (const auto& c : noTurn) {
        SCOPED_TRACE("value " + std::to_string(c.value) + ", type " + std::to_string(c.tiffType));
        const QString path =
            fileWith(dir, "odd.jpg", pvtest::withExifOrientation(jpeg, c.value, c.tiffType, true));
        EXPECT_TRUE(samePixels(pv::loadPicture(path), stored));
    }
}

// The EXIF block is read only as far as the data goes: every cut ends in a turn or none.
TEST(PictureLoader, ExifOrientationOfACutHeaderIsReadInBounds) {
    const QByteArray jpeg = pvtest::withExifOrientation(
        kJpegKinds[2].make(pvtest::makeTestPicture(8, 8)), 6, 4, true);
    for (qsizetype cut = 0; cut <= 64; ++cut) {
        SCOPED_TRACE(cut);
        const int orientation = pv::jpegExifOrientation(jpeg.left(cut));
        EXPECT_TRUE(orientation == 0 || orientation == 6) << orientation;
    }
    EXPECT_EQ(pv::jpegExifOrientation(jpeg), 6);
}

// Large pictures are decoded into memory the decoder allocates itself.
TEST(PictureLoader, LargePictureSamePixelsAsQtsReaderAndTurnsInPlace) {
    ScratchDir dir;
    const QImage picture = pvtest::makeTestPicture(2000, 1100);
    const QByteArray jpeg = pvtest::turboJpeg(picture, TJSAMP_420);
    for (int orientation : {1, 3, 6}) {
        SCOPED_TRACE(orientation);
        const QString path =
            fileWith(dir, "large.jpg", pvtest::withExifOrientation(jpeg, orientation));
        EXPECT_TRUE(samePixels(pv::loadPicture(path), qtPicture(path)));
    }
}

TEST(PictureLoader, RealPhotoSamePixelsAndCutsFail) {
    ScratchDir dir;
    const QByteArray photo = pvtest::readBytes(QStringLiteral(PV_SAMPLES_DIR "/tiger.jpg"));
    ASSERT_FALSE(photo.isEmpty());
    const QString whole = fileWith(dir, "tiger.jpg", photo);
    EXPECT_TRUE(samePixels(pv::loadPicture(whole), qtPicture(whole)));
    for (qsizetype cut : {qsizetype{300}, photo.size() / 3, photo.size() - 100, photo.size() - 1}) {
        SCOPED_TRACE(cut);
        const QString path = fileWith(dir, "cut.jpg", photo.left(cut));
        EXPECT_TRUE(refused(path, pv::errnum::InvalidPicture, kIncomplete));
    }
}

// --- damaged data, and stray bytes -------------------------------------------------------

// Offsets in a file, found from its markers.
qsizetype first(const QByteArray& jpeg, unsigned char code) {
    const QList<qsizetype> at = pvtest::markerOffsets(jpeg, code);
    return at.isEmpty() ? -1 : at.first();
}
qsizetype second(const QByteArray& jpeg, unsigned char code) {
    const QList<qsizetype> at = pvtest::markerOffsets(jpeg, code);
    return at.size() < 2 ? -1 : at[1];
}
// Halfway between the start of the first scan's data and the end marker: inside picture data.
qsizetype midScan(const QByteArray& jpeg) {
    const qsizetype sos = first(jpeg, 0xDA);
    const qsizetype dataStart = sos + 2 + ((uchar(jpeg[sos + 2]) << 8) | uchar(jpeg[sos + 3]));
    const QList<qsizetype> markers = pvtest::markerOffsets(jpeg, 0xD9);
    return (dataStart + markers.last()) / 2;
}
QByteArray inserted(QByteArray jpeg, qsizetype at, const QByteArray& bytes) {
    return jpeg.insert(at, bytes);
}
// Ones where a Huffman code is expected: no code is all ones. (libjpeg-turbo notices a bad code
// only away from its fast path, which these small files leave early.)
QByteArray withOnes(QByteArray jpeg, qsizetype at) {
    return jpeg.replace(at, 16, QByteArray("\xFF\x00", 2).repeated(8));
}
QByteArray withEndMarkerInside(QByteArray jpeg) {
    return jpeg.replace(midScan(jpeg), 2, "\xFF\xD9");
}
QByteArray withJfifRevision2(QByteArray jpeg) {
    jpeg[11] = 2;  // APP0 "JFIF\0" major version, right after the SOI
    return jpeg;
}

QByteArray photo420() { return pvtest::turboJpeg(pvtest::makeTestPicture(64, 48), TJSAMP_420); }
QByteArray photoProgressive() {
    return pvtest::turboJpeg(pvtest::makeTestPicture(64, 48), TJSAMP_420, TJFLAG_PROGRESSIVE);
}
QByteArray photoRestarts() {
    return pvtest::libjpegJpeg(pvtest::makeTestPicture(64, 48), restarts(2));
}
QByteArray photoCmyk() {
    return pvtest::libjpegJpeg(pvtest::makeTestPicture(64, 48), restarts(0, Colour::Cmyk));
}
QByteArray strayHeaderBytes() {
    const QByteArray j = photo420();
    return inserted(j, first(j, 0xDB), "\x00\x01\x02");
}
QByteArray paddedEnd(const QByteArray& j, const QByteArray& padding) {
    return inserted(j, j.size() - 2, padding);
}

struct Failing {
    const char* name;
    std::function<QByteArray()> make;
    const char* reason;  // "the picture data is ..."
};
void PrintTo(const Failing& c, std::ostream* os) { *os << c.name; }

const std::vector<Failing> kFailing = {
    // Damaged picture data: libjpeg warns, Qt's reader shows garbage and reports success.
    {"end marker inside the picture data", [] { return withEndMarkerInside(photo420()); },
     "damaged"},
    {"bad Huffman code",
     [] {
         const QByteArray j = photo420();
         return withOnes(j, midScan(j));
     },
     "damaged"},
    {"bad Huffman code, progressive",
     [] {
         const QByteArray j = photoProgressive();
         return withOnes(j, midScan(j));
     },
     "damaged"},
    {"end marker inside the picture data, CMYK", [] { return withEndMarkerInside(photoCmyk()); },
     "damaged"},
    {"restart markers out of order",
     [] {
         QByteArray j = photoRestarts();
         std::swap(j[first(j, 0xD0) + 1], j[first(j, 0xD1) + 1]);
         return j;
     },
     "damaged"},
    // Bytes left over inside the picture data: the decoder lost step, or what follows would go
    // unchecked.
    {"stray bytes before a restart marker",
     [] {
         const QByteArray j = photoRestarts();
         return inserted(j, first(j, 0xD1), QByteArray(64, 0x01));
     },
     "damaged"},
    {"stray bytes between progressive scans",
     [] {
         const QByteArray j = photoProgressive();
         return inserted(j, second(j, 0xDA), "\x01\x02\x03");
     },
     "damaged"},
    // What is let through must not hide what follows it.
    {"stray bytes between header segments, then a bad Huffman code",
     [] {
         const QByteArray j = strayHeaderBytes();
         return withOnes(j, midScan(j));
     },
     "damaged"},
    {"stray bytes between header segments, then cut",
     [] {
         const QByteArray j = strayHeaderBytes();
         return j.left(j.size() * 2 / 3);
     },
     "incomplete"},
    {"unknown JFIF revision, then a bad Huffman code",
     [] {
         const QByteArray j = withJfifRevision2(photo420());
         return withOnes(j, midScan(j));
     },
     "damaged"},
    {"unknown JFIF revision, then an end marker inside the picture data",
     [] { return withEndMarkerInside(withJfifRevision2(photo420())); }, "damaged"},
    {"unknown JFIF revision, then stray bytes between progressive scans",
     [] {
         const QByteArray j = withJfifRevision2(photoProgressive());
         return inserted(j, second(j, 0xDA), "\x01\x02\x03");
     },
     "damaged"},
    {"unknown JFIF revision, then cut",
     [] {
         const QByteArray j = withJfifRevision2(photo420());
         return j.left(j.size() * 2 / 3);
     },
     "incomplete"},
    {"padding before the end marker, cut inside it",
     [] {
         const QByteArray j = photo420();
         return paddedEnd(j, QByteArray(16, '\0')).left(j.size() + 8);
     },
     "incomplete"},
};

class FailingJpeg : public ::testing::TestWithParam<Failing> {};

TEST_P(FailingJpeg, FailsWithTheReason) {
    ScratchDir dir;
    const QString path = fileWith(dir, "altered.jpg", GetParam().make());
    EXPECT_TRUE(refused(path, pv::errnum::InvalidPicture,
                        QStringLiteral("the picture data is %1").arg(GetParam().reason)));
}

INSTANTIATE_TEST_SUITE_P(PictureLoader, FailingJpeg, ::testing::ValuesIn(kFailing));

// Stray bytes outside the picture data, and header oddities: libjpeg warns, but the picture
// is whole. Camera files often carry padding before the end marker.
struct Whole {
    const char* name;
    std::function<QByteArray()> make;
    std::function<QByteArray()> unaltered;
};
void PrintTo(const Whole& c, std::ostream* os) { *os << c.name; }

const std::vector<Whole> kWhole = {
    {"stray bytes between header segments", strayHeaderBytes, photo420},
    {"padding byte before the end marker", [] { return paddedEnd(photo420(), QByteArray(1, 0)); },
     photo420},
    {"padding before the end marker", [] { return paddedEnd(photo420(), QByteArray(16, 0)); },
     photo420},
    {"padding before the end marker, progressive",
     [] { return paddedEnd(photoProgressive(), QByteArray(5, 0x11)); }, photoProgressive},
    {"unknown JFIF revision", [] { return withJfifRevision2(photo420()); }, photo420},
};

class WholeJpeg : public ::testing::TestWithParam<Whole> {};

TEST_P(WholeJpeg, LoadsWithThePixelsOfTheUnalteredFile) {
    ScratchDir dir;
    const QString path = fileWith(dir, "altered.jpg", GetParam().make());
    const QString unaltered = fileWith(dir, "unaltered.jpg", GetParam().unaltered());
    const QImage img = pv::loadPicture(path);
    EXPECT_TRUE(samePixels(img, qtPicture(path)));
    EXPECT_TRUE(samePixels(img, qtPicture(unaltered)));
}

INSTANTIATE_TEST_SUITE_P(PictureLoader, WholeJpeg, ::testing::ValuesIn(kWhole));

TEST(PictureLoader, JpegHeaderBeyondTheLimitIsRefusedBeforeDecoding) {
    ScratchDir dir;
    QByteArray jpeg = photo420();
    const qsizetype sof = first(jpeg, 0xC0);
    ASSERT_GT(sof, 0);
    for (const QSize& claimed : {QSize(16385, 16385), QSize(65000, 60000), QSize(65500, 4099)}) {
        SCOPED_TRACE(claimed.width());
        jpeg[sof + 5] = char(claimed.height() >> 8);
        jpeg[sof + 6] = char(claimed.height() & 0xff);
        jpeg[sof + 7] = char(claimed.width() >> 8);
        jpeg[sof + 8] = char(claimed.width() & 0xff);
        const QString path = fileWith(dir, "bomb.jpg", jpeg);
        EXPECT_TRUE(refused(path, pv::errnum::Overflow, QStringLiteral("268435456")));
        EXPECT_EQ(pv::peekPictureSize(path), claimed);
    }
}

// Workers load at once, each with its own decompressor; one that failed is replaced.
TEST(PictureLoader, WorkersLoadingAtOnceGetTheirOwnResults) {
    ScratchDir dir;
    const QByteArray good = photoProgressive();
    const QString goodPath = fileWith(dir, "good.jpg", good);
    const QString cutPath = fileWith(dir, "cut.jpg", good.left(good.size() / 2));
    const QString badPath = fileWith(dir, "bad.jpg", withOnes(photo420(), midScan(photo420())));
    const QImage expected = qtPicture(goodPath);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 30; ++round) {
                switch ((t + round) % 3) {
                    case 0:
                        EXPECT_TRUE(samePixels(pv::loadPicture(goodPath), expected));
                        break;
                    case 1:
                        EXPECT_TRUE(refused(cutPath, pv::errnum::InvalidPicture, kIncomplete));
                        break;
                    default:
                        EXPECT_TRUE(refused(badPath, pv::errnum::InvalidPicture, kDamaged));
                }
            }
        });
    for (std::thread& w : workers) w.join();
}

// --- other formats -----------------------------------------------------------------------

// A file of another format cut short fails too. (Qt's GIF and BMP readers would show the
// missing part blank: for those the loader checks the file's end against its header.) Bytes
// after the picture, as some writers leave, are no damage.
class CutOtherFormat : public ::testing::TestWithParam<const char*> {};

TEST_P(CutOtherFormat, FailsAsDamagedOrIncomplete) {
    const QByteArray format = GetParam();
    const QImage::Format pixels = format == "png16" ? QImage::Format_RGBA64 : QImage::Format_RGB32;
    const QByteArray writer = format == "png16" ? QByteArray("png") : format;
    QByteArray bytes;
    if (format == "gif") {  // Qt writes no GIF
        bytes = pvtest::readBytes(QStringLiteral(PV_FIXTURES_DIR "/gradient-64x48.gif"));
    } else {
        if (!QImageWriter::supportedImageFormats().contains(writer))
            GTEST_SKIP() << "no Qt writer for " << format.constData();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&buffer, writer)
                        .write(pvtest::makeTestPicture(64, 48).convertToFormat(pixels)));
    }
    ASSERT_FALSE(bytes.isEmpty());

    ScratchDir dir;
    const QString suffix = QString::fromLatin1(writer);
    const QString whole = fileWith(dir, "whole." + suffix, bytes);
    EXPECT_EQ(pv::loadPicture(whole).size(), QSize(64, 48));
    const QString padded = fileWith(dir, "padded." + suffix, bytes + QByteArray("\n\0\0", 3));
    EXPECT_EQ(pv::loadPicture(padded).size(), QSize(64, 48));
    for (const qsizetype length : {bytes.size() * 3 / 5, bytes.size() * 9 / 10}) {
        SCOPED_TRACE(length);
        const QString cut = fileWith(dir, "cut." + suffix, bytes.left(length));
        EXPECT_TRUE(refused(cut, pv::errnum::InvalidPicture, "incomplete"));
    }
}

INSTANTIATE_TEST_SUITE_P(PictureLoader, CutOtherFormat,
                         ::testing::Values("png", "png16", "webp", "tiff", "ppm", "ico", "gif",
                                           "bmp"));

// A GIF holds no length for its picture data: only decoding its LZW codes tells how many rows
// they hold. Qt's reader shows the missing rows as background and reports success.
int appendToBytes(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

// The test picture as a one-frame GIF written by giflib (Qt writes no GIF).
QByteArray gifOf(const QImage& picture) {
    const QImage indexed = picture.convertToFormat(QImage::Format_Indexed8);
    std::vector<GifColorType> colours(256);
    const QList<QRgb> table = indexed.colorTable();
    for (qsizetype i = 0; i < table.size() && i < 256; ++i)
        colours[std::size_t(i)] = {GifByteType(qRed(table[i])), GifByteType(qGreen(table[i])),
                                   GifByteType(qBlue(table[i]))};
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendToBytes, &error);
    if (!gif) return {};
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    bool ok = map &&
              EGifPutScreenDesc(gif, indexed.width(), indexed.height(), 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) ==
                  GIF_OK;
    for (int y = 0; ok && y < indexed.height(); ++y) {
        std::vector<GifPixelType> row(indexed.constScanLine(y),
                                      indexed.constScanLine(y) + indexed.width());
        ok = EGifPutLine(gif, row.data(), indexed.width()) == GIF_OK;
    }
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    return ok ? out : QByteArray();
}

// Where the first frame's data blocks start in a GIF written by gifOf: after the header, the
// global palette, the frame's descriptor and its LZW code size.
qsizetype gifDataStart(const QByteArray& gif) {
    const int flags = uchar(gif[10]);
    const qsizetype palette = (flags & 0x80) ? 3 << ((flags & 7) + 1) : 0;
    return 13 + palette + 10 + 1;
}

// The GIF with the first frame's data blocks that hold its first half only, then the blocks' end
// and the trailer: a well-formed file whose picture data stops early.
QByteArray gifWithHalfItsData(const QByteArray& gif) {
    qsizetype at = gifDataStart(gif);
    const qsizetype half = at + (gif.size() - at) / 2;
    while (at < half) at += 1 + uchar(gif[at]);
    return gif.left(at) + QByteArray("\x00;", 2);
}

// The GIF of the picture's upper half, its frame descriptor claiming the whole height: its LZW
// data ends with the end code, properly, after half the rows.
QByteArray gifClaimingTwiceItsRows(const QImage& picture) {
    QByteArray gif = gifOf(picture.copy(0, 0, picture.width(), picture.height() / 2));
    const qsizetype height = gifDataStart(gif) - 1 - 10 + 7;  // the descriptor's height field
    gif[8] = char(picture.height() & 0xff);  // the screen's too
    gif[9] = char(picture.height() >> 8);
    gif[height] = char(picture.height() & 0xff);
    gif[height + 1] = char(picture.height() >> 8);
    return gif;
}

struct GifCase {
    const char* name;
    std::function<QByteArray(const QImage&)> make;
    bool loads;  // else refused as incomplete
};
void PrintTo(const GifCase& c, std::ostream* os) { *os << c.name; }

const std::vector<GifCase> kGifCases = {
    {"data blocks end after half the rows, then the trailer",
     [](const QImage& p) { return gifWithHalfItsData(gifOf(p)); }, false},
    {"end code after half the rows the frame claims", gifClaimingTwiceItsRows, false},
    // Bytes after the trailer are no part of the picture: decoders and browsers show it.
    {"64 NUL bytes after the trailer",
     [](const QImage& p) { return gifOf(p) + QByteArray(64, '\0'); }, true},
    {"text after the trailer",
     [](const QImage& p) { return gifOf(p) + QByteArray("saved by a scanner tool\r\n"); }, true},
};

class GifData : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifData, RowsMissingFromTheDataFailAndBytesAfterTheTrailerDoNot) {
    const QImage picture = pvtest::makeTestPicture(64, 648);
    const QByteArray whole = gifOf(picture);
    ASSERT_FALSE(whole.isEmpty());
    ScratchDir dir;
    const QString path = fileWith(dir, "picture.gif", GetParam().make(picture));
    if (!GetParam().loads) {
        EXPECT_TRUE(refused(path, pv::errnum::InvalidPicture, kIncomplete));
        return;
    }
    const QString wholePath = fileWith(dir, "whole.gif", whole);
    EXPECT_TRUE(samePixels(pv::loadPicture(path), pv::loadPicture(wholePath)));
}

INSTANTIATE_TEST_SUITE_P(PictureLoader, GifData, ::testing::ValuesIn(kGifCases));

// --- names holding a NUL -----------------------------------------------------------------

TEST(PictureLoader, NameHoldingNulIsRefusedNotCutShort) {
    ScratchDir dir;
    fileWith(dir, "photo.jpg", photo420());
    // Cut at the NUL, this name is photo.jpg's.
    const QString path = dir.path("photo.jpg") + QChar(0) + QStringLiteral(".png");
    try {
        pv::loadPicture(path);
        ADD_FAILURE() << "loaded";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.number(), pv::errnum::BadFileName);
        EXPECT_EQ(e.description(),
                  QStringLiteral("Cannot load \"%1\\0.png\": the file name holds a NUL character.")
                      .arg(QDir::toNativeSeparators(dir.path("photo.jpg"))));
    }
    EXPECT_EQ(pv::peekPictureSize(path), std::nullopt);
}

// --- memory ------------------------------------------------------------------------------

// A run-length BMP of about 1 KB whose header claims width x height pixels: Qt's reader asks for
// the whole picture's memory before it reads the runs.
QByteArray rleBmpClaiming(int width, int height) {
    auto le = [](QByteArray& b, quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) b += char((v >> (8 * i)) & 0xff);
    };
    const QByteArray runs("\x00\x01", 2);  // end of the picture
    const quint32 offset = 14 + 40 + 256 * 4;
    QByteArray b("BM");
    le(b, offset + quint32(runs.size()), 4);
    le(b, 0, 4);
    le(b, offset, 4);
    // The info header: its size, width, height, planes, bits, compression (RLE8), the runs'
    // length, resolution, colours used and important.
    const std::pair<quint32, int> info[] = {
        {40, 4}, {quint32(width), 4}, {quint32(height), 4}, {1, 2}, {8, 2}, {1, 4},
        {quint32(runs.size()), 4}, {2835, 4}, {2835, 4}, {256, 4}, {0, 4}};
    for (const auto& [value, bytes] : info) le(b, value, bytes);
    for (quint32 i = 0; i < 256; ++i) le(b, i * 0x010101u, 4);
    return b + runs;
}

// Qt's reader reports the picture it found no memory for as unreadable data: the loader says
// what it was, as it does where its own memory runs out.
TEST(PictureLoader, APictureThereIsNoMemoryForFailsAsSuch) {
#if defined(PV_ADDRESS_SANITIZER)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#endif
    ScratchDir dir;
    const QString path = fileWith(dir, "huge-runs.bmp", rleBmpClaiming(16000, 16000));
    const int status = pvtest::runInChild([&] {
        // Room for what the process holds and a little more, far from the picture's 256 MB.
        const std::optional<rlim_t> used = pvtest::addressSpaceInUse();
        if (!used) return 3;
        const rlimit limit{*used + (64u << 20), *used + (64u << 20)};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return 4;
        const auto r = refused(path, pv::errnum::OutOfMemory, QStringLiteral("not enough memory"));
        if (!r) std::fprintf(stderr, "%s\n", r.message());
        return r ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// --- 16-bit pictures ---------------------------------------------------------------------

// Restores Qt's process-wide allocation limit.
class AllocationLimitGuard {
public:
    AllocationLimitGuard() : saved_(QImageReader::allocationLimit()) {}
    ~AllocationLimitGuard() { QImageReader::setAllocationLimit(saved_); }

private:
    int saved_;
};

QByteArray sixteenBitPng(int w, int h) {
    QImage img(w, h, QImage::Format_RGBA64);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(
                x, y,
                QColor::fromRgba64(static_cast<quint16>(x * 1021), static_cast<quint16>(y * 997),
                                   40000, static_cast<quint16>((x + y) * 509)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return img.save(&buffer, "PNG") ? bytes : QByteArray();
}

// The limit is checked against Qt's own reader at a small scale: a 16-bit picture of exactly
// the pixels it is computed for loads, one row more does not.
TEST(PictureLoader, AllocationLimitFitsSixteenBitPicturesOfThatManyPixels) {
    AllocationLimitGuard guard;
    const int w = 512, h = 256;  // 8 bytes a pixel: exactly 1 MB
    for (const auto& [height, loads] : {std::pair{h, true}, std::pair{h + 1, false}}) {
        SCOPED_TRACE(height);
        QByteArray png = sixteenBitPng(w, height);
        QBuffer buffer(&png);
        buffer.open(QIODevice::ReadOnly);
        QImageReader::setAllocationLimit(pv::qtAllocationLimitMb(std::int64_t{w} * h));
        QImageReader reader(&buffer);
        EXPECT_EQ(!reader.read().isNull(), loads);
    }
}

TEST(PictureLoader, LeavesRoomForSixteenBitPicturesUpToThePixelLimit) {
    AllocationLimitGuard guard;
    ScratchDir dir;
    const QString path = fileWith(dir, "w.png", sixteenBitPng(64, 64));
    const QImage img = pv::loadPicture(path);
    EXPECT_GE(QImageReader::allocationLimit(), pv::qtAllocationLimitMb(pv::kMaxPicturePixels));
    EXPECT_GE(std::int64_t{pv::qtAllocationLimitMb(pv::kMaxPicturePixels)} << 20,
              pv::kMaxPicturePixels * 8);

    // Each pixel over white, from its 16-bit channels.
    ASSERT_EQ(img.size(), QSize(64, 64));
    ASSERT_EQ(img.format(), QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double a = static_cast<quint16>((x + y) * 509) / 65535.0;
            auto over = [&](double c16) { return c16 / 65535.0 * 255.0 * a + 255.0 * (1 - a); };
            const QRgb p = img.pixel(x, y);
            const double expected[] = {over(static_cast<quint16>(x * 1021)),
                                       over(static_cast<quint16>(y * 997)), over(40000)};
            const int actual[] = {qRed(p), qGreen(p), qBlue(p)};
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(actual[ch], expected[ch], 1.5) << x << "," << y << " channel " << ch;
        }
}

}  // namespace
