// SPDX-License-Identifier: GPL-3.0-or-later
// Kept memory, pictures turned upright after filtering, and small pictures for the window: the
// pages must be the same bytes as without any of it.

#include "engine/pixels/filterpicture.h"
#include "engine/pixels/coloringbookfilter.h"
#include "engine/run/conversion.h"
#include "engine/pixels/orientation.h"
#include "engine/pixels/thumbnail.h"
#include "engine/base/workmemory.h"
#include "jpegfixtures.h"
#include "testsupport.h"
#include "turns.h"

#include <QTransform>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <vector>

namespace {

using T = QImageIOHandler::Transformation;
using pvtest::grayQImage;
using pvtest::kTurns;

// The filter commutes with every turn a photo can be stored with, so turning its one-byte
// result gives the page of the upright photo, and the turn itself is Qt's.
TEST(Orientation, TurningTheFilteredPictureEqualsFilteringTheTurnedPhoto) {
    const QImage photo = pvtest::makeTestPicture(37, 23, 5);
    const pv::FilterSettings filter{30, 120, 25};
    pv::PixelMemory into;
    for (const T turn : kTurns) {
        SCOPED_TRACE(int(turn));
        QImage upright = photo;
        pv::turnUpright(upright, turn);
        const QImage expected = grayQImage(pv::filterPicture(upright, filter));
        const pv::GrayImage turned = pv::turnUpright(pv::filterPicture(photo, filter), turn, &into);
        EXPECT_EQ(grayQImage(turned), expected);
        EXPECT_EQ(pv::uprightSize(photo.size(), turn), expected.size());
    }
}

// One worker's memory from file to file, through photos of growing and shrinking sizes and
// every stored turn: the same pages as converting each alone.
TEST(WorkMemory, KeptMemoryGivesTheSamePages) {
    pvtest::ScratchDir dir;
    pv::WorkMemory memory;
    const QSize sizes[] = {{64, 48}, {200, 90}, {35, 39}, {300, 301}, {17, 5}};
    int n = 0;
    for (const QSize size : sizes) {
        for (const int exif : {1, 6, 3, 8}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 exif %3").arg(size.width()).arg(size.height()).arg(exif).toStdString());
            const QImage picture = pvtest::makeTestPicture(size.width(), size.height(), ++n);
            const QString photo = dir.path(QStringLiteral("p%1.jpg").arg(n));
            ASSERT_TRUE(pvtest::writeBytes(
                photo, pvtest::withExifOrientation(pvtest::turboJpeg(picture, TJSAMP_420), exif)));
            const QString alone = dir.path(QStringLiteral("alone%1.jpg").arg(n));
            const QString kept = dir.path(QStringLiteral("kept%1.jpg").arg(n));
            ASSERT_TRUE(pv::convertFile(photo, alone, {}).ok());
            pv::ConversionPictures pictures;
            ASSERT_TRUE(pv::convertFile(photo, kept, {}, &pictures, nullptr, {}, &memory).ok());
            EXPECT_EQ(pvtest::readBytes(kept), pvtest::readBytes(alone));
            EXPECT_EQ(pv::uprightSize(pictures.source.size(), pictures.sourceTurn),
                      QSize(pictures.result.width, pictures.result.height));
        }
    }
}

TEST(Thumbnail, AveragesWholeBlocksAndFitsTheBox) {
    // Stripes one pixel wide average to their mean: nothing of them may alias.
    QImage stripes(400, 300, QImage::Format_Grayscale8);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) stripes.scanLine(y)[x] = x % 2 ? 200 : 100;
    const QImage small = pv::thumbnail(stripes, QSize(40, 40));
    EXPECT_EQ(small.size(), QSize(40, 30));
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x) ASSERT_NEAR(small.pixelColor(x, y).red(), 150, 1);

    const QImage photo = pvtest::makeTestPicture(1001, 333, 3);
    const QImage thumb = pv::thumbnail(photo, QSize(100, 100));
    EXPECT_EQ(thumb.size(), photo.size().scaled(100, 100, Qt::KeepAspectRatio));
    // Close to Qt's own smooth scaling of the whole picture.
    const QImage qt = photo.scaled(thumb.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    long diff = 0;
    for (int y = 0; y < thumb.height(); ++y)
        for (int x = 0; x < thumb.width(); ++x)
            diff += std::abs(qGray(thumb.pixel(x, y)) - qGray(qt.pixel(x, y)));
    EXPECT_LT(double(diff) / (thumb.width() * thumb.height()), 8.0);
    EXPECT_TRUE(pv::thumbnail(QImage(), QSize(10, 10)).isNull());
}

}  // namespace
