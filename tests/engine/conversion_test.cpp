// Converting one file: the steps, what a failure leaves behind, and the pixels it writes.

#include "engine/coloringbookfilter.h"
#include "engine/conversion.h"
#include "engine/pictureloader.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using pv::ConversionSettings;
using pv::ConversionStep;

TEST(ConvertFile, WritesExactlyTheFilteredPixelsAsPng) {
    pvtest::ScratchDir dir;
    const QImage photo = pvtest::makeTestPicture(61, 47, 7);
    ASSERT_TRUE(photo.save(dir.path("in.png")));

    ConversionSettings settings;
    settings.format = pv::OutputFormat::Png;
    settings.filter = {30, 120, 25};
    const auto result = pv::convertFile(dir.path("in.png"), dir.path("out.png"), settings);
    ASSERT_TRUE(result.ok()) << result.description.toStdString();

    // The reference filter over the same decoded picture, blue byte of each pixel.
    const QImage src = pv::loadPicture(dir.path("in.png"));
    std::vector<std::uint8_t> ref(std::size_t(src.width()) * src.height() * 4);
    pv::coloringBookFilterReference(src.constBits(), src.width(), src.height(),
                                    src.bytesPerLine(), ref.data(), src.width() * 4,
                                    settings.filter);
    const QImage written = QImage(dir.path("out.png")).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(written.size(), src.size());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            ASSERT_EQ(written.constScanLine(y)[x], ref[(std::size_t(y) * src.width() + x) * 4])
                << "at " << x << "," << y;
}

TEST(ConvertFile, WritesAGrayJpegOfTheSameSize) {
    pvtest::ScratchDir dir;
    const QString in = QStringLiteral(PV_SAMPLES_DIR "/hopper.jpg");
    const auto result = pv::convertFile(in, dir.path("hopper-grayscale.jpg"), {});
    ASSERT_TRUE(result.ok()) << result.description.toStdString();
    const QImage out(dir.path("hopper-grayscale.jpg"));
    EXPECT_EQ(out.size(), QImage(in).size());
    EXPECT_TRUE(out.isGrayscale());
}

TEST(ConvertFile, ReportsTheFailingStepAndWritesNothingAfterIt) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(pvtest::writeBytes(dir.path("text.jpg"), "not a picture"));
    ASSERT_TRUE(pvtest::makeTestPicture(20, 20).save(dir.path("good.png")));

    struct Case {
        const char* name;
        QString input;
        QString output;
        ConversionStep step;
    } cases[] = {
        {"missing input", dir.path("missing.jpg"), dir.path("a.jpg"), ConversionStep::Load},
        {"not a picture", dir.path("text.jpg"), dir.path("b.jpg"), ConversionStep::Load},
        {"folder as input", dir.path(), dir.path("c.jpg"), ConversionStep::Load},
        {"missing output folder", dir.path("good.png"), dir.path("nowhere/d.jpg"),
         ConversionStep::Save},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = pv::convertFile(c.input, c.output, {});
        EXPECT_EQ(result.failedStep, c.step);
        EXPECT_FALSE(result.description.isEmpty());
        EXPECT_FALSE(QFile::exists(c.output));
    }
    const auto save = pv::convertFile(dir.path("good.png"), dir.path("nowhere/d.jpg"), {});
    EXPECT_EQ(save.description,
              QStringLiteral("Cannot save the image. GDI+ Error:7 (the folder does not exist)"));
    EXPECT_EQ(save.errorNumber, 5);
}

TEST(ConvertFile, ACancelledFileWritesNothing) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(pvtest::makeTestPicture(30, 30).save(dir.path("in.png")));
    std::atomic<bool> cancel{true};
    const auto result = pv::convertFile(dir.path("in.png"), dir.path("out.jpg"), {}, nullptr,
                                        &cancel);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("in.png")});
}

}  // namespace
