// SPDX-License-Identifier: GPL-3.0-or-later
// pencilvane-cli and phone photos: HEIC and AVIF files found in a folder become the same pages
// as the photo's JPEG, upright, and a cut one fails with its reason.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTransform>

#include "engine/heiffixtures.h"
#include "testsupport.h"

namespace {

using CliResult = pvtest::ProgramRun;

CliResult runCli(const QStringList& args) {
    return pvtest::runProgram(QStringLiteral(PV_CLI_PATH), args, {}, {}, 300000);
}

constexpr double kSamePage = 4.0;

TEST(CliHeif, FolderOfPhonePhotosBecomesUprightPages) {
    pvtest::ScratchDir dir;
    const QString photo = QStringLiteral(PV_SAMPLES_DIR "/tiger.jpg");
    ASSERT_TRUE(QDir().mkpath(dir.path("phone/2024")));
    ASSERT_TRUE(QDir().mkpath(dir.path("pages")));
    ASSERT_TRUE(QFile::copy(photo, dir.path("phone/tiger.jpg")));
    ASSERT_EQ(pvtest::heifEnc(photo, dir.path("phone/IMG_0001.HEIC")), "");
    ASSERT_EQ(pvtest::heifEnc(photo, dir.path("phone/2024/IMG_0002.avif")), "");
    // Stored a quarter turn the other way, with the turn in its boxes and its EXIF block, as a
    // phone held upright writes it; beside it, the picture it shows, as a PNG.
    const QImage upright(photo);
    ASSERT_FALSE(upright.isNull());
    const QImage stored = upright.transformed(QTransform().rotate(-90)).scaled(648, 1000);
    ASSERT_TRUE(QDir().mkpath(dir.path("reference")));
    ASSERT_TRUE(stored.transformed(QTransform().rotate(90)).save(dir.path("reference/turned.png")));
    const QByteArray whole = pvtest::heicWithTurn(stored, 6, 6);
    ASSERT_TRUE(pvtest::writeBytes(dir.path("phone/IMG_0003.heic"), whole));
    ASSERT_TRUE(pvtest::writeBytes(dir.path("phone/IMG_0004.heic"), whole.left(whole.size() / 2)));

    const CliResult r =
        runCli({QStringLiteral("-o"), dir.path("pages"), dir.path("phone"), dir.path("reference")});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();  // the cut one fails; the others convert
    EXPECT_TRUE(r.err.contains(QStringLiteral("IMG_0004.heic\": the picture data is incomplete")))
        << r.err.toStdString();

    const QImage jpegPage(dir.path("pages/tiger-grayscale.jpg"));
    ASSERT_EQ(jpegPage.size(), QSize(1001, 648));
    const QImage heicPage(dir.path("pages/IMG_0001-grayscale.jpg"));
    const QImage avifPage(dir.path("pages/2024/IMG_0002-grayscale.jpg"));
    ASSERT_EQ(heicPage.size(), QSize(1001, 648));
    ASSERT_EQ(avifPage.size(), QSize(1001, 648));
    EXPECT_LT(pvtest::meanAbsoluteDifference(heicPage, jpegPage), kSamePage);
    EXPECT_LT(pvtest::meanAbsoluteDifference(avifPage, jpegPage), kSamePage);

    const QImage turnedPage(dir.path("pages/IMG_0003-grayscale.jpg"));
    const QImage referencePage(dir.path("pages/turned-grayscale.jpg"));
    ASSERT_EQ(referencePage.size(), QSize(1000, 648));
    ASSERT_EQ(turnedPage.size(), QSize(1000, 648));  // landscape, not sideways
    EXPECT_LT(pvtest::meanAbsoluteDifference(turnedPage, referencePage), kSamePage);
    EXPECT_GT(pvtest::meanAbsoluteDifference(turnedPage, referencePage.mirrored(true, true)),
              4 * kSamePage);
    EXPECT_FALSE(QFile::exists(dir.path("pages/IMG_0004-grayscale.jpg")));
}

TEST(CliHeif, HelpNamesTheFormatsRead) {
    const CliResult r = runCli({QStringLiteral("--help")});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* format : {"JPEG", "PNG", "GIF", "BMP", "WEBP", "TIFF", "HEIC", "HEIF", "AVIF"})
        EXPECT_TRUE(r.out.contains(QLatin1String(format))) << format;
}

}  // namespace
