// SPDX-License-Identifier: GPL-3.0-or-later
// HEIC, HEIF and AVIF through the loader and the engine: the same picture as the photo's JPEG,
// upright after the file's own turn (and its EXIF orientation never applied on top), files cut
// short or damaged refused with a reason, and the size read from the boxes alone.

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <turbojpeg.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include "engine/run/conversion.h"
#include "engine/pixels/orientation.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/base/types.h"
#include "engine/base/workmemory.h"
#include "heiffixtures.h"
#include "jpegfixtures.h"
#include "testsupport.h"

namespace {

using pv::EngineError;
using pvtest::ScratchDir;

const QString kPhoto = QStringLiteral(PV_SAMPLES_DIR "/tiger.jpg");  // 1001 x 648

QString fileWith(const ScratchDir& d, const QString& name, const QByteArray& bytes) {
    const QString p = d.path(name);
    pvtest::writeBytes(p, bytes);
    return p;
}

// The loader refuses the file with this number, the description naming the file and holding
// this text.
::testing::AssertionResult refused(const QString& path, int number, const QString& reason) {
    try {
        const QImage img = pv::loadPicture(path);
        return ::testing::AssertionFailure() << "loaded " << img.width() << "x" << img.height();
    } catch (const EngineError& e) {
        // Whatever a library's message holds, the text is one line ending with the full stop.
        const bool oneLine = std::none_of(e.description().begin(), e.description().end(),
                                          [](QChar c) { return c.unicode() < 0x20; });
        if (e.number() != number || !e.description().contains(reason) || !oneLine ||
            !e.description().endsWith(QLatin1Char('.')) ||
            !e.description().startsWith(
                QStringLiteral("Cannot load \"%1\": ").arg(QDir::toNativeSeparators(path))))
            return ::testing::AssertionFailure() << "error " << e.number() << ": " << e.what();
        return ::testing::AssertionSuccess();
    }
}

// The turn an EXIF orientation asks for, as Qt's JPEG reader maps it.
QImageIOHandler::Transformations exifTurn(int orientation) {
    using T = QImageIOHandler::Transformation;
    constexpr T kByOrientation[] = {T::TransformationNone,
                                    T::TransformationMirror,
                                    T::TransformationRotate180,
                                    T::TransformationFlip,
                                    T::TransformationFlipAndRotate90,
                                    T::TransformationRotate90,
                                    T::TransformationMirrorAndRotate90,
                                    T::TransformationRotate270};
    return kByOrientation[orientation - 1];
}

// A photo small enough to encode quickly, whose content shows any turn: an even size, as
// HEVC's 4:2:0 wants.
QImage smallPhoto() {
    QImage photo(kPhoto);
    return photo.isNull() ? photo
                          : photo.scaled(320, 208, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB32);
}

// Lossy coding leaves a few levels per channel; a picture turned wrong is off by tens.
constexpr double kSamePicture = 4.0;
constexpr double kOtherPicture = 15.0;

// --- the photo as HEIC and AVIF ------------------------------------------------------------

struct Kind {
    const char* suffix;
    heif_compression_format compression;
};
void PrintTo(const Kind& k, std::ostream* os) { *os << k.suffix; }

class HeifPhoto : public ::testing::TestWithParam<Kind> {};

// heif-enc writes the odd-width photo padded to an even width and cropped back (clap): the
// picture comes out at the photo's size, with the JPEG's pixels give or take the coding.
TEST_P(HeifPhoto, LoadsAndConvertsLikeTheJpeg) {
    ScratchDir dir;
    const QString heif = dir.path(QStringLiteral("tiger.") + GetParam().suffix);
    ASSERT_EQ(pvtest::heifEnc(kPhoto, heif, {QStringLiteral("-q"), QStringLiteral("90")}), "");
    if (!heif_have_decoder_for_format(GetParam().compression)) {
        EXPECT_TRUE(refused(heif, pv::errnum::InvalidPicture, "no decoder"));
        return;
    }
    EXPECT_TRUE(pv::readableSuffixes().contains(GetParam().suffix));

    const QImage jpeg = pv::loadPicture(kPhoto);
    const QImage img = pv::loadPicture(heif);
    ASSERT_EQ(img.size(), QSize(1001, 648));
    EXPECT_EQ(img.format(), QImage::Format_RGB32);
    EXPECT_EQ(pv::peekPictureSize(heif), QSize(1001, 648));
    EXPECT_LT(pvtest::meanAbsoluteDifference(img, jpeg), kSamePicture);

    // Through the engine: the page of the HEIC is the page of the JPEG, give or take.
    pv::ConversionSettings settings;
    settings.format = pv::OutputFormat::Png;
    ASSERT_TRUE(pv::convertFile(kPhoto, dir.path("jpeg-page.png"), settings).ok());
    const pv::ConversionResult r = pv::convertFile(heif, dir.path("heif-page.png"), settings);
    ASSERT_TRUE(r.ok()) << r.description.toStdString();
    const QImage jpegPage(dir.path("jpeg-page.png"));
    const QImage heifPage(dir.path("heif-page.png"));
    ASSERT_EQ(heifPage.size(), QSize(1001, 648));
    EXPECT_LT(pvtest::meanAbsoluteDifference(heifPage, jpegPage), kSamePicture);
    EXPECT_GT(pvtest::meanAbsoluteDifference(heifPage, jpegPage.mirrored(true, true)),
              kOtherPicture);
}

INSTANTIATE_TEST_SUITE_P(PictureLoader, HeifPhoto,
                         ::testing::Values(Kind{"heic", heif_compression_HEVC},
                                           Kind{"avif", heif_compression_AV1}));

// With a worker's memory the file's bytes go into it; the picture keeps pixels of its own, whole
// after that memory served the next photo.
TEST(PictureLoader, HeicPictureOutlivesTheWorkersNextPhoto) {
    ScratchDir dir;
    const QImage photo = smallPhoto();
    ASSERT_FALSE(photo.isNull());
    const QString path = fileWith(dir, "phone.heic", pvtest::heicWithTurn(photo, 1));
    pv::WorkMemory memory;
    const pv::StoredPicture stored = pv::loadStoredPicture(path, &memory);
    EXPECT_EQ(stored.turn, QImageIOHandler::TransformationNone);
    EXPECT_EQ(memory.file, pvtest::readBytes(path));
    const pv::StoredPicture next = pv::loadStoredPicture(kPhoto, &memory);
    ASSERT_EQ(next.image.size(), QSize(1001, 648));
    ASSERT_EQ(stored.image.size(), photo.size());
    ASSERT_EQ(stored.image.format(), QImage::Format_RGB32);
    EXPECT_LT(pvtest::meanAbsoluteDifference(stored.image, photo), kSamePicture);
}

// Workers decode at once, each with its own libheif context; a failing file leaves the others
// whole.
TEST(PictureLoader, WorkersLoadingHeicAtOnceGetTheirOwnResults) {
    ScratchDir dir;
    const QImage photo = smallPhoto();
    ASSERT_FALSE(photo.isNull());
    const QByteArray heic = pvtest::heicWithTurn(photo, 6);
    const QString good = fileWith(dir, "good.heic", heic);
    const QString cut = fileWith(dir, "cut.heic", heic.left(heic.size() / 2));
    const QImage expected = pv::loadPicture(good);
    ASSERT_EQ(expected.size(), photo.size().transposed());
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 8; ++round) {
                if ((t + round) % 2 == 0) {
                    EXPECT_EQ(pv::loadPicture(good), expected);
                    EXPECT_EQ(pv::peekPictureSize(good), expected.size());
                } else {
                    EXPECT_TRUE(
                        refused(cut, pv::errnum::InvalidPicture, "the picture data is incomplete"));
                }
            }
        });
    for (std::thread& w : workers) w.join();
}

// --- upright -------------------------------------------------------------------------------

// A phone stores the turn twice: in the HEIF boxes (irot, imir) and in the EXIF block. Each of
// the eight comes out as the same photo stored as a JPEG with that EXIF orientation does.
TEST(PictureLoader, EveryHeifTurnComesOutUprightOnce) {
    ScratchDir dir;
    const QImage stored = smallPhoto();
    ASSERT_FALSE(stored.isNull());
    const QByteArray jpeg = pvtest::turboJpeg(stored, TJSAMP_444, 0, 95);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QByteArray heic = pvtest::heicWithTurn(stored, orientation, orientation);
        ASSERT_FALSE(heic.isEmpty());
        const QString heicPath =
            fileWith(dir, QStringLiteral("phone%1.heic").arg(orientation), heic);
        const QString jpegPath = fileWith(dir, QStringLiteral("phone%1.jpg").arg(orientation),
                                          pvtest::withExifOrientation(jpeg, orientation));

        QImage expected = stored;
        pv::turnUpright(expected, exifTurn(orientation));
        const QImage img = pv::loadPicture(heicPath);
        ASSERT_EQ(img.size(), expected.size());
        EXPECT_EQ(pv::peekPictureSize(heicPath), expected.size());
        EXPECT_LT(pvtest::meanAbsoluteDifference(img, expected), kSamePicture);
        EXPECT_LT(pvtest::meanAbsoluteDifference(img, pv::loadPicture(jpegPath)), kSamePicture);
        if (orientation != 1) {  // the turn shows: neither left out nor made twice
            QImage twice = expected;
            pv::turnUpright(twice, exifTurn(orientation));
            EXPECT_GT(pvtest::meanAbsoluteDifference(img, twice), kOtherPicture);
            if (img.size() == stored.size()) {
                EXPECT_GT(pvtest::meanAbsoluteDifference(img, stored), kOtherPicture);
            }
        }
    }
}

// heif-enc keeps a JPEG's EXIF block but writes no HEIF turn: such a file is shown as stored,
// as HEIF readers show it, and its size is the stored one.
TEST(PictureLoader, HeicExifOrientationAloneTurnsNothing) {
    ScratchDir dir;
    const QImage stored = smallPhoto();
    ASSERT_FALSE(stored.isNull());
    const QString jpeg =
        fileWith(dir, "sideways.jpg",
                 pvtest::withExifOrientation(pvtest::turboJpeg(stored, TJSAMP_444, 0, 95), 6));
    const QString heic = dir.path("sideways.heic");
    ASSERT_EQ(pvtest::heifEnc(jpeg, heic, {QStringLiteral("-q"), QStringLiteral("90")}), "");
    // The EXIF block made it into the file, orientation 6 included.
    ASSERT_TRUE(pvtest::readBytes(heic).contains(QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06", 10)));

    const QImage img = pv::loadPicture(heic);
    ASSERT_EQ(img.size(), stored.size());
    EXPECT_EQ(pv::peekPictureSize(heic), stored.size());
    EXPECT_LT(pvtest::meanAbsoluteDifference(img, stored), kSamePicture);
}

// --- transparency, depth -------------------------------------------------------------------

// A transparent HEIC is laid onto white like a transparent PNG; a 10-bit one reads as 8 bits.
TEST(PictureLoader, TransparentAndTenBitHeic) {
    ScratchDir dir;
    QImage argb(64, 48, QImage::Format_ARGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            argb.setPixel(x, y, x < 32 ? qRgba(0, 0, 0, 0) : qRgba(20, 40, 200, 255));
    ASSERT_TRUE(argb.save(dir.path("alpha.png")));
    ASSERT_EQ(pvtest::heifEnc(dir.path("alpha.png"), dir.path("alpha.heic"),
                              {QStringLiteral("-q"), QStringLiteral("95")}),
              "");
    const QImage alpha = pv::loadPicture(dir.path("alpha.heic"));
    ASSERT_EQ(alpha.size(), QSize(64, 48));
    ASSERT_EQ(alpha.format(), QImage::Format_RGB32);
    QImage overWhite(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            overWhite.setPixel(x, y, x < 32 ? qRgb(255, 255, 255) : qRgb(20, 40, 200));
    EXPECT_LT(pvtest::meanAbsoluteDifference(alpha, overWhite), kSamePicture);

    const QImage smooth = smallPhoto();
    ASSERT_TRUE(smooth.convertToFormat(QImage::Format_RGBX64).save(dir.path("deep.png")));
    ASSERT_EQ(pvtest::heifEnc(dir.path("deep.png"), dir.path("deep.heic"),
                              {QStringLiteral("-b"), QStringLiteral("10"), QStringLiteral("-q"),
                               QStringLiteral("90")}),
              "");
    const QImage deep = pv::loadPicture(dir.path("deep.heic"));
    ASSERT_EQ(deep.size(), smooth.size());
    EXPECT_LT(pvtest::meanAbsoluteDifference(deep, smooth), kSamePicture);
}

// --- cut, damaged, too large ---------------------------------------------------------------

// A HEIC cut anywhere past its first box header fails as incomplete, never as a page with a
// blank part.
TEST(PictureLoader, HeicCutAnywhereFailsAsIncomplete) {
    ScratchDir dir;
    const QByteArray small = pvtest::heicWithTurn(pvtest::makeTestPicture(64, 48), 6, 6);
    ASSERT_GT(small.size(), 300);
    for (qsizetype cut = 12; cut < small.size(); ++cut) {
        SCOPED_TRACE(cut);
        const QString path = fileWith(dir, QStringLiteral("cut%1.heic").arg(cut), small.left(cut));
        ASSERT_TRUE(refused(path, pv::errnum::InvalidPicture, "the picture data is incomplete"));
    }

    const QString whole = dir.path("tiger.heic");
    ASSERT_EQ(pvtest::heifEnc(kPhoto, whole), "");
    const QByteArray photo = pvtest::readBytes(whole);
    for (qsizetype cut : {qsizetype{200}, photo.size() / 3, photo.size() - 100, photo.size() - 1}) {
        SCOPED_TRACE(cut);
        const QString path =
            fileWith(dir, QStringLiteral("tiger%1.heic").arg(cut), photo.left(cut));
        EXPECT_TRUE(refused(path, pv::errnum::InvalidPicture, "the picture data is incomplete"));
    }
}

qsizetype boxAt(const QByteArray& file, const char* type) { return file.indexOf(type) - 4; }

// Each 'ispe' box (libheif may write one twice) holds the coded size: width and height after
// its 4-byte version and flags.
QByteArray withClaimedSize(QByteArray heic, quint32 width, quint32 height) {
    for (qsizetype box = heic.indexOf("ispe"); box >= 0; box = heic.indexOf("ispe", box + 4)) {
        const qsizetype at = box + 8;
        for (int i = 0; i < 4; ++i) {
            heic[at + i] = char(width >> (24 - 8 * i));
            heic[at + 4 + i] = char(height >> (24 - 8 * i));
        }
    }
    return heic;
}

struct Altered {
    const char* name;
    std::function<QByteArray(const QByteArray&)> alter;
    int number;
    const char* reason;
    std::optional<QSize> peeked;  // what peekPictureSize reads of it
};
void PrintTo(const Altered& c, std::ostream* os) { *os << c.name; }

const std::vector<Altered> kAltered = {
    // The picture's coding renamed to one that no decoder installed here reads (VVC).
    {"coding no decoder reads",
     [](const QByteArray& h) { return QByteArray(h).replace("hvc1", "vvc1"); },
     pv::errnum::InvalidPicture,
     "not a picture format this program reads (it is a HEIC picture; no decoder for its "
     "compression is installed)",
     QSize(64, 48)},
    // Refused from the boxes, before any decoding: the picture data could not fill it anyway.
    {"boxes claiming 20000 x 20000",
     [](const QByteArray& h) { return withClaimedSize(h, 20000, 20000); }, pv::errnum::Overflow,
     "the picture has 20000 × 20000 pixels, more than the limit of 268435456", QSize(20000, 20000)},
    {"boxes claiming 70000 x 1000",
     [](const QByteArray& h) { return withClaimedSize(h, 70000, 1000); }, pv::errnum::Overflow,
     "the picture is larger than the limit", std::nullopt},
    {"item boxes overwritten",
     [](const QByteArray& h) {
         QByteArray d = h;
         const qsizetype at = boxAt(d, "iinf");
         return d.replace(at + 8, 24, QByteArray(24, '\x7f'));
     },
     pv::errnum::InvalidPicture, "the picture data is damaged", std::nullopt},
};

class AlteredHeic : public ::testing::TestWithParam<Altered> {};

TEST_P(AlteredHeic, FailsWithTheReason) {
    ScratchDir dir;
    const QByteArray heic = pvtest::heicWithTurn(pvtest::makeTestPicture(64, 48), 1);
    ASSERT_FALSE(heic.isEmpty());
    const QString path = fileWith(dir, "altered.heic", GetParam().alter(heic));
    EXPECT_TRUE(refused(path, GetParam().number, GetParam().reason));
    EXPECT_EQ(pv::peekPictureSize(path), GetParam().peeked);
}

INSTANTIATE_TEST_SUITE_P(PictureLoader, AlteredHeic, ::testing::ValuesIn(kAltered));

}  // namespace
