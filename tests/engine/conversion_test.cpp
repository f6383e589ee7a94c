// SPDX-License-Identifier: GPL-3.0-or-later
// Converting one file: the steps, what a failure leaves behind, and the pixels it writes.

#include "engine/pixels/coloringbookfilter.h"
#include "engine/run/conversion.h"
#include "engine/files/outputfolder.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/run/processsetup.h"
#include "platform/sanitizers.h"
#include "testsupport.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <atomic>
#include <cstdio>
#include <barrier>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using pv::ConversionSettings;
using pv::ConversionStep;

QByteArray local(const QString& path) { return QFile::encodeName(path); }

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(local(path).constData(), &st), 0) << qPrintable(path);
    return st.st_mode & 07777;
}

void chmodPath(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(local(path).constData(), mode), 0) << qPrintable(path);
}

// Sets the umask for one test and puts the old one back.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }

private:
    mode_t old_;
};

// A scratch folder that others may enter: QTemporaryDir makes it 0700, which would narrow
// every page made from a photo inside it.
struct OpenScratch {
    pvtest::ScratchDir dir;
    OpenScratch() { chmodPath(dir.path(), 0755); }
    QString path(const QString& name = {}) const { return dir.path(name); }
};

// A PNG whose picture data is damaged after an intact header: its size can be read, but it
// cannot be decoded. Whatever fails it at the save step was checked before decoding.
QByteArray damagedPng(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "png");
    const qsizetype data = bytes.indexOf("IDAT") + 4;
    for (qsizetype i = data; i < data + 8 && i < bytes.size() - 12; ++i) bytes[i] = char(0x5a);
    return bytes;
}

QImage monoPicture(int width, int height) {
    QImage mono(width, height, QImage::Format_Mono);
    mono.fill(1);
    return mono;
}

// The reference filter's output is the expected result, so the written page must match it pixel
// for pixel rather than merely look plausible.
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
    // The reference writes four bytes per pixel, with rows packed at a stride of width*4; for the
    // 61×47 picture that is 2867 pixels, or 11468 bytes.
    std::vector<std::uint8_t> ref(std::size_t(src.width()) * src.height() * 4);
    pv::coloringBookFilterReference(src.constBits(), src.width(), src.height(),
                                    src.bytesPerLine(), ref.data(), src.width() * 4,
                                    settings.filter);
    // Converting to 8-bit gray gives one byte per pixel. That byte is compared with the first byte
    // of each four-byte reference pixel.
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
    // The expected size comes from decoding the input itself, not from a fixed number, so the
    // sample picture can change without editing the test.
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
    // Every case must fail at its own step, give a non-empty description, and leave no file at the
    // output path. "Folder as input" passes the scratch folder itself as the photo.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = pv::convertFile(c.input, c.output, {});
        EXPECT_EQ(result.failedStep, c.step);
        EXPECT_FALSE(result.description.isEmpty());
        EXPECT_FALSE(QFile::exists(c.output));
    }
    // Repeats the missing-folder case to pin the exact message text and error number it reports.
    const auto save = pv::convertFile(dir.path("good.png"), dir.path("nowhere/d.jpg"), {});
    EXPECT_EQ(save.description,
              QStringLiteral("Cannot save the image. GDI+ Error:7 (the folder does not exist)"));
    EXPECT_EQ(save.errorNumber, 5);
}

// A failure names what failed; only memory running out is told as such, in the loader's words,
// never in a library's raw text.
TEST(ConvertFile, AStepsFailureNamesTheStepAndOnlyMemoryIsOutOfMemory) {
    using pv::PageStyle;
    // This path is never opened. stepFailure uses it only in message text, as the quoted path in
    // the "Cannot load" case shows.
    const QString photo = QStringLiteral("/photos/a.jpg");
    // Built like a real OpenCV throw, with the out-of-memory code, a function name, a file and a
    // line. Only the code should decide that it is told as lack of memory.
    const auto noMemory = std::make_exception_ptr(
        cv::Exception(cv::Error::StsNoMem, "Failed to allocate 1 bytes", "OutOfMemoryError",
                      "alloc.cpp", 73));
    // An assertion error is not about memory, so its text is kept, prefixed with "OpenCV:
    // Assertion failed" and the function name.
    const auto assertion = std::make_exception_ptr(
        cv::Exception(cv::Error::StsAssert, "!ssize.empty()", "resize", "resize.cpp", 4065));
    const struct {
        const char* name;
        ConversionStep step;
        PageStyle style;
        std::exception_ptr error;
        int number;
        QString description;
    } cases[] = {
        {"bad_alloc loading", ConversionStep::Load, PageStyle::Filter,
         std::make_exception_ptr(std::bad_alloc()), pv::errnum::OutOfMemory,
         "Cannot load \"/photos/a.jpg\": not enough memory."},
        {"bad_alloc filtering", ConversionStep::Filter, PageStyle::Filter,
         std::make_exception_ptr(std::bad_alloc()), pv::errnum::OutOfMemory,
         "The page could not be made: not enough memory."},
        {"OpenCV out of memory", ConversionStep::Filter, PageStyle::Outlines, noMemory,
         pv::errnum::OutOfMemory, "The Outline page could not be drawn: not enough memory."},
        {"OpenCV assertion", ConversionStep::Filter, PageStyle::Outlines, assertion,
         pv::errnum::StepFailed,
         "The Outline page could not be drawn: OpenCV: Assertion failed: !ssize.empty() (in "
         "resize)."},
        {"other error saving", ConversionStep::Save, PageStyle::Filter,
         std::make_exception_ptr(std::runtime_error("broken\npipe")), pv::errnum::StepFailed,
         "The page could not be saved: broken pipe."},
        {"engine error", ConversionStep::Save, PageStyle::Outlines,
         std::make_exception_ptr(pv::EngineError(pv::errnum::SaveFailed, "Cannot save.")),
         pv::errnum::SaveFailed, "Cannot save."},
    };
    // The cases show the wording rules. Only the Load step names the photo. The Outlines style
    // turns a Filter failure into "Outline page could not be drawn". A newline in a library
    // message becomes a space. An EngineError passes its own number and text through unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pv::ConversionResult r = pv::stepFailure(c.step, photo, c.style, c.error);
        EXPECT_EQ(r.failedStep, c.step);
        EXPECT_EQ(r.errorNumber, c.number);
        EXPECT_EQ(r.description.toStdString(), c.description.toStdString());
        EXPECT_FALSE(r.ok());
    }
}

// An Outline page that finds no memory, wherever in the drawing: it is told in the loader's
// words, never as OpenCV's raw text, and nothing is written.
TEST(ConvertFile, AnOutlinePageWithoutTheMemoryToDrawItSaysSo) {
#if defined(PV_ADDRESS_SANITIZER)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#endif
    pvtest::ScratchDir dir;
    const QString photo = dir.path("photo.png");
    // At 1500×1200 the Outline drawing needs enough memory that small address-space limits can run
    // out partway through.
    ASSERT_TRUE(pvtest::makeTestPicture(1500, 1200).save(photo));
    ConversionSettings settings;
    settings.format = pv::OutputFormat::Png;
    settings.page.style = pv::PageStyle::Outlines;
    // From too little room for the drawing up to enough for it.
    int failedDrawing = 0;
    bool drawn = false;
    // Starts 8 MB above current use and grows in 4 MB steps up to 128 MB, at most 31 attempts. It
    // stops at the first limit under which the page is drawn.
    for (int extraMb = 8; extraMb <= 128 && !drawn; extraMb += 4) {
        SCOPED_TRACE(extraMb);
        const QString page = dir.path(QStringLiteral("page%1.png").arg(extraMb));
        // Each attempt runs in a child process so the address-space limit never reaches the test
        // runner. The lambda's return value is the status checked below.
        const int status = pvtest::runInChild([&] {
            // Setup runs before usage is measured, so whatever it allocates counts as already in
            // use and the extra room stays as planned.
            pv::setUpProcessForPages();
            const std::optional<rlim_t> used = pvtest::addressSpaceInUse();
            // Codes 3 and 4 mark a child that could not measure or set its limit; both fail the
            // assertion below.
            if (!used) return 3;
            // Shifting by 20 turns megabytes into bytes. For example, 200 MB in use plus 8 MB
            // gives a limit of 208 MB.
            const rlim_t room = *used + (rlim_t(extraMb) << 20);
            // The soft and hard limits are both set, so nothing in the child can raise the limit
            // again.
            const rlimit limit{room, room};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) return 4;
            const pv::ConversionResult r = pv::convertFile(photo, page, settings);
            if (r.ok()) return 0;
            // Any failure not told as lack of memory, or that leaks OpenCV's raw text, is printed
            // and returns 1.
            if (r.errorNumber != pv::errnum::OutOfMemory ||
                !r.description.contains(QStringLiteral("not enough memory")) ||
                r.description.contains(QStringLiteral("OpenCV"))) {
                std::fprintf(stderr, "%d: %s\n", r.errorNumber, qPrintable(r.description));
                return 1;
            }
            if (QFile::exists(page)) return 5;
            // Status 2 means the drawing itself ran out of memory. Status 6 means loading ran out
            // first; it is accepted but counts toward neither tally.
            return r.failedStep == ConversionStep::Filter ? 2 : 6;  // 6: the photo did not load
        });
        // Any other status means a wrong message, a page left behind, or a child that could not be
        // set up.
        ASSERT_TRUE(status == 0 || status == 2 || status == 6) << status;
        drawn = status == 0;
        failedDrawing += status == 2;
    }
    EXPECT_TRUE(drawn);
    // At least one limit must have been too small for the drawing itself, so the Filter-step
    // memory path was really exercised.
    EXPECT_GT(failedDrawing, 0);
}

TEST(ConvertFile, ACancelledFileWritesNothing) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(pvtest::makeTestPicture(30, 30).save(dir.path("in.png")));
    // The flag is already set before the call, so the conversion must notice cancellation before
    // it writes anything.
    std::atomic<bool> cancel{true};
    const auto result = pv::convertFile(dir.path("in.png"), dir.path("out.jpg"), {}, nullptr,
                                        &cancel);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.ok());
    // Hidden files are listed too, so a leftover temporary file would also fail the check.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("in.png")});
}

TEST(ConvertFile, ANameHoldingANulIsRefused) {
    // Cut at the NUL, each name is the photo's own: a page would be written over it.
    OpenScratch dir;
    ASSERT_TRUE(pvtest::makeTestPicture(20, 20).save(dir.path("in.png")));
    const QByteArray photo = pvtest::readBytes(dir.path("in.png"));
    // At the C level a name ends at the NUL. So "in.png\0x.png" reads as in.png, and
    // "in.png\0-grayscale.jpg" would replace the photo.
    const QString cut = dir.path("in.png") + QChar(0);

    struct Case {
        const char* name;
        QString input;
        QString output;
        ConversionStep step;
        int number;
    } cases[] = {
        {"in the photo's name", cut + "x.png", dir.path("page.png"), ConversionStep::Load,
         pv::errnum::BadFileName},
        {"in the page's name", dir.path("in.png"), cut + "-grayscale.jpg", ConversionStep::Save,
         pv::errnum::SaveFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both output formats must refuse the name.
        for (const auto format : {pv::OutputFormat::Jpeg, pv::OutputFormat::Png}) {
            ConversionSettings settings;
            settings.format = format;
            const auto result = pv::convertFile(c.input, c.output, settings);
            EXPECT_EQ(result.failedStep, c.step);
            EXPECT_EQ(result.errorNumber, c.number);
            EXPECT_TRUE(result.description.contains("NUL")) << result.description.toStdString();
        }
    }
    // The photo's bytes must be unchanged, and it must be the only file in the folder afterwards.
    EXPECT_EQ(pvtest::readBytes(dir.path("in.png")), photo);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"in.png"});
}

TEST(ConvertFile, NeverWritesAPageOverItsOwnPhoto) {
    OpenScratch dir;
    QDir(dir.path()).mkdir("sub");
    const QString photo = dir.path("in.png");
    ASSERT_TRUE(pvtest::makeTestPicture(20, 20).save(photo));
    // The link's target is relative, so it resolves to in.png in the same folder.
    ASSERT_EQ(::symlink("in.png", local(dir.path("link.png")).constData()), 0);
    // A hard link shares the photo's file under another name. No path text links the two, so only
    // the file's identity can tell them apart.
    ASSERT_EQ(::link(local(photo).constData(), local(dir.path("hard.png")).constData()), 0);
    const QByteArray before = pvtest::readBytes(photo);
    ConversionSettings png;
    png.format = pv::OutputFormat::Png;

    // Five spellings of the photo itself: the plain path, a detour through sub/.., a symbolic
    // link, a hard link, and a ./ prefix. Every one must be refused.
    for (const QString& page : {photo, dir.path("sub/../in.png"), dir.path("link.png"),
                                dir.path("hard.png"), dir.path("./in.png")}) {
        SCOPED_TRACE(page.toStdString());
        const auto result = pv::convertFile(photo, page, png);
        EXPECT_EQ(result.failedStep, ConversionStep::Save);
        EXPECT_EQ(result.errorNumber, pv::errnum::SaveFailed);
        EXPECT_EQ(result.description, QStringLiteral("Cannot save the image. GDI+ Error:7 (the "
                                                     "page would replace its own photo)"));
        EXPECT_EQ(pvtest::readBytes(photo), before);
    }

    // Refused before decoding: a photo that cannot be decoded fails at the save step.
    ASSERT_TRUE(pvtest::writeBytes(dir.path("damaged.png"), damagedPng(monoPicture(64, 8))));
    // Empty settings write JPEG. Failing at Save, not Load, shows that the same-file check comes
    // before any decoding.
    const auto damaged = pv::convertFile(dir.path("damaged.png"), dir.path("damaged.png"), {});
    EXPECT_EQ(damaged.failedStep, ConversionStep::Save);
    // With a different output name the same file fails at Load, which shows it truly cannot be
    // decoded.
    EXPECT_EQ(pv::convertFile(dir.path("damaged.png"), dir.path("x.png"), png).failedStep,
              ConversionStep::Load);  // the fixture is what it claims to be
}

// A page is no more readable than its photo, whose folders count too; a replaced page keeps
// the mode its owner gave it.
TEST(ConvertFile, APageIsNoMoreReadableThanItsPhoto) {
    // Worked cases follow. Photo 0666 with umask 022 gives 0644. Photo 0644 in a 0700 folder loses
    // group and other bits and gives 0600. Photo 0664 in a 0750 folder with umask 002 gives 0660.
    // A read-only photo, 0444, still gives an owner-writable 0644 page.
    struct Case {
        const char* name;
        mode_t photo;
        mode_t photoFolder;
        std::optional<mode_t> earlierPage;
        mode_t umask;
        mode_t page;
    } cases[] = {
        {"private photo", 0600, 0755, {}, 022, 0600},
        {"readable photo", 0644, 0755, {}, 022, 0644},
        {"the umask still counts", 0666, 0755, {}, 022, 0644},
        {"photo in a private folder", 0644, 0700, {}, 022, 0600},
        {"photo in a folder closed to others", 0664, 0750, {}, 002, 0660},
        {"read-only photo: its page can be replaced", 0444, 0755, {}, 022, 0644},
        {"private page replaced", 0644, 0755, 0600, 022, 0600},
        // The new page shows a private photo: the bits the photo no longer allows go.
        {"readable page replaced from a private photo", 0600, 0755, 0644, 022, 0600},
        {"page replaced keeps only what the photo allows", 0640, 0755, 0664, 002, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own scratch folder, so modes from one case cannot leak into the next.
        OpenScratch dir;
        QDir(dir.path()).mkdir("photos");
        QDir(dir.path()).mkdir("pages");
        ASSERT_TRUE(pvtest::makeTestPicture(16, 16).save(dir.path("photos/in.png")));
        chmodPath(dir.path("photos/in.png"), c.photo);
        chmodPath(dir.path("photos"), c.photoFolder);
        const QString page = dir.path("pages/in-grayscale.jpg");
        // The earlier page is made and chmodded under the old umask. Only its final mode matters
        // to the case.
        if (c.earlierPage) {
            ASSERT_TRUE(pvtest::makeTestPicture(4, 4)
                            .convertToFormat(QImage::Format_Grayscale8)
                            .save(page, "JPG"));
            chmodPath(page, *c.earlierPage);
        }
        // The umask is set just before the conversion, so only the page's creation runs under it.
        const UmaskScope mask(c.umask);
        const auto result = pv::convertFile(dir.path("photos/in.png"), page, {});
        ASSERT_TRUE(result.ok()) << result.description.toStdString();
        EXPECT_EQ(modeOf(page), c.page);
    }
}

TEST(ConvertFile, ThePhotosRealFoldersCount) {
    // Reached through a link from an open folder, the photo still lies in a private one.
    OpenScratch dir;
    QDir(dir.path()).mkdir("private");
    ASSERT_TRUE(pvtest::makeTestPicture(16, 16).save(dir.path("private/in.png")));
    chmodPath(dir.path("private/in.png"), 0644);
    chmodPath(dir.path("private"), 0700);
    // The link lies in the open 0755 scratch folder but points into the 0700 folder.
    ASSERT_EQ(::symlink("private/in.png", local(dir.path("in.png")).constData()), 0);
    const UmaskScope mask(022);
    const auto result = pv::convertFile(dir.path("in.png"), dir.path("page.jpg"), {});
    ASSERT_TRUE(result.ok()) << result.description.toStdString();
    // The result is 0600: the real 0700 folder strips group and other bits, even though the link's
    // own folder is open.
    EXPECT_EQ(modeOf(dir.path("page.jpg")), 0600u);
}

TEST(ConvertFile, CreatesThePagesFoldersBelowTheOutputRoot) {
    struct Case {
        const char* name;
        mode_t photoFolder;
        mode_t folders;
    } cases[] = {
        {"photo in an open folder", 0755, 0755},
        {"photo in a private folder", 0700, 0700},
        {"photo in a folder closed to others", 0750, 0750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenScratch dir;
        QDir(dir.path()).mkpath("photos");
        QDir(dir.path()).mkpath("out");
        ASSERT_TRUE(pvtest::makeTestPicture(16, 16).save(dir.path("photos/IMG.png")));
        chmodPath(dir.path("photos/IMG.png"), 0644);
        chmodPath(dir.path("photos"), c.photoFolder);
        const UmaskScope mask(022);
        // Neither out/2019 nor out/2019/a exists yet. The last argument names out as the root
        // below which folders may be created.
        const QString page = dir.path("out/2019/a/IMG-grayscale.jpg");
        const auto result =
            pv::convertFile(dir.path("photos/IMG.png"), page, {}, nullptr, nullptr, dir.path("out"));
        ASSERT_TRUE(result.ok()) << result.description.toStdString();
        EXPECT_TRUE(QImage(page).isGrayscale());
        // The created folders follow the photo's folder under umask 022. For example, a 0750 photo
        // folder gives 0750 folders.
        EXPECT_EQ(modeOf(dir.path("out/2019")), c.folders);
        EXPECT_EQ(modeOf(dir.path("out/2019/a")), c.folders);
        EXPECT_EQ(modeOf(dir.path("out")), 0755u);  // the root is the user's, as it was
    }
}

TEST(ConvertFile, NothingInTheWayOfThePagesFoldersIsFollowed) {
    OpenScratch dir;
    ASSERT_TRUE(pvtest::makeTestPicture(16, 16).save(dir.path("in.png")));
    struct Case {
        const char* name;
        const char* page;  // below out/
        const char* cause;
    } cases[] = {
        {"a link to a folder on the way", "2019/a/p.jpg", "a link is in the way"},
        {"a link as the page's own folder", "2019/p.jpg", "a link is in the way"},
        {"a file where a folder belongs", "file/p.jpg", "a file is in the way"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folders are remade each round because the end of the loop removes them.
        QDir(dir.path()).mkpath("out");
        QDir(dir.path()).mkpath("elsewhere/a");
        // out/2019 is a symbolic link to a folder that already holds "a". A page at 2019/a/p.jpg
        // would land in elsewhere/a if the link were followed.
        ASSERT_EQ(::symlink("../elsewhere", local(dir.path("out/2019")).constData()), 0);
        // out/file is a regular file, so "file/p.jpg" asks for a folder where a file already is.
        ASSERT_TRUE(pvtest::writeBytes(dir.path("out/file"), "a file"));

        const auto result = pv::convertFile(dir.path("in.png"), dir.path("out/") + c.page, {},
                                            nullptr, nullptr, dir.path("out"));
        EXPECT_EQ(result.failedStep, ConversionStep::Save);
        EXPECT_EQ(result.description,
                  QStringLiteral("Cannot save the image. GDI+ Error:7 (%1)").arg(c.cause));
        // elsewhere must still hold only "a", and "a" must stay empty. So nothing was created
        // through the link.
        EXPECT_EQ(QDir(dir.path("elsewhere")).entryList(QDir::AllEntries | QDir::Hidden |
                                                        QDir::NoDotAndDotDot),
                  QStringList{"a"});
        EXPECT_TRUE(QDir(dir.path("elsewhere/a"))
                        .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        // Removing both trees lets the next round create its symbolic link again without a name
        // clash.
        QDir(dir.path("out")).removeRecursively();
        QDir(dir.path("elsewhere")).removeRecursively();
    }
}

TEST(OutputFolder, WorkersCreatingTheSameFoldersAtOnceAllGetThem) {
    OpenScratch dir;
    constexpr int kWorkers = 8;
    constexpr int kRounds = 40;
    // The barrier releases all eight workers together each round, so they race to create the same
    // r<n>/a/b chain.
    std::barrier start(kWorkers);
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                start.arrive_and_wait();
                const auto folder = pv::openOutputFolder(
                    dir.path(), dir.path(QStringLiteral("r%1/a/b").arg(round)), 0777);
                // This counts a failure from any worker, out of 8×40 = 320 calls in all.
                if (!folder.ok()) ++failures;
            }
        });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(failures.load(), 0);
    // Every round's full chain must exist as folders afterwards.
    for (int round = 0; round < kRounds; ++round)
        EXPECT_TRUE(QFileInfo(dir.path(QStringLiteral("r%1/a/b").arg(round))).isDir());
}

TEST(ConvertFile, AJpegPageRefusesASideOver65500PixelsBeforeDecoding) {
    OpenScratch dir;
    struct Case {
        const char* name;
        QByteArray photo;
        const char* message;
    } cases[] = {
        {"wide", damagedPng(monoPicture(70000, 1)),
         "Cannot save the image. GDI+ Error:2 (the picture is 70000 pixels wide; a JPEG page can "
         "be at most 65500 pixels on a side)"},
        {"tall", damagedPng(monoPicture(1, 66000)),
         "Cannot save the image. GDI+ Error:2 (the picture is 66000 pixels tall; a JPEG page can "
         "be at most 65500 pixels on a side)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same in.png is overwritten for each case.
        ASSERT_TRUE(pvtest::writeBytes(dir.path("in.png"), c.photo));
        const auto result = pv::convertFile(dir.path("in.png"), dir.path("page.jpg"), {});
        EXPECT_EQ(result.failedStep, ConversionStep::Save);
        EXPECT_EQ(result.errorNumber, pv::errnum::SaveFailed);
        EXPECT_EQ(result.description, QString::fromUtf8(c.message));
        EXPECT_FALSE(QFile::exists(dir.path("page.jpg")));
    }

    // A PNG page takes it.
    ASSERT_TRUE(monoPicture(70000, 1).save(dir.path("wide.png")));
    ConversionSettings png;
    png.format = pv::OutputFormat::Png;
    const auto result = pv::convertFile(dir.path("wide.png"), dir.path("page.png"), png);
    ASSERT_TRUE(result.ok()) << result.description.toStdString();
    EXPECT_EQ(QImage(dir.path("page.png")).size(), QSize(70000, 1));
}

// The output folder is looked up once, when the run starts: swapped for a link to another
// folder meanwhile, the pages and their subfolders still go where the run began.
TEST(ConvertFile, AnOutputFolderSwappedForALinkIsNotFollowed) {
    pvtest::ScratchDir dir;
    QDir(dir.path()).mkpath("out");
    QDir(dir.path()).mkpath("elsewhere");
    ASSERT_TRUE(pvtest::makeTestPicture(16, 16).save(dir.path("in.png")));
    // The root is opened once, before the swap. Every later conversion is given this handle rather
    // than the path.
    const pv::OutputRoot root = pv::openOutputRoot(dir.path("out"));
    ASSERT_TRUE(root.folder);

    // After the rename, "out" is a symbolic link to elsewhere, while the folder the handle refers
    // to is now named moved.
    ASSERT_TRUE(QDir(dir.path()).rename("out", "moved"));
    ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(dir.path("out")).constData()), 0);
    // The second page also needs a subfolder, 2019, created under the held root.
    for (const QString& page : {QStringLiteral("out/in-grayscale.jpg"),
                               QStringLiteral("out/2019/in-grayscale.jpg")}) {
        SCOPED_TRACE(page.toStdString());
        const auto result = pv::convertFile(dir.path("in.png"), dir.path(page), {}, nullptr,
                                            nullptr, root);
        ASSERT_TRUE(result.ok()) << result.description.toStdString();
    }
    // Both pages, and the 2019 folder, must appear under moved, with nothing in elsewhere.
    EXPECT_TRUE(QDir(dir.path("elsewhere")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir.path("moved/in-grayscale.jpg")));
    EXPECT_TRUE(QFileInfo::exists(dir.path("moved/2019/in-grayscale.jpg")));
}

// The page-size option makes the page smaller than the photo: the page's sides decide.
TEST(ConvertFile, APageSizeBringsATooWidePhotoWithinAJpegPage) {
    OpenScratch dir;
    // Both orientations are tried, and neither photo side fits a JPEG page unscaled.
    for (const QSize& photo : {QSize(70000, 3), QSize(3, 70000)}) {
        SCOPED_TRACE(photo.width());
        ASSERT_TRUE(monoPicture(photo.width(), photo.height()).save(dir.path("in.png")));
        ConversionSettings settings;
        // Scaling 70000×3 so its long side is 2400 gives a short side near 0.1, which ends up as 1
        // pixel, as the check below expects. The default JPEG format then fits.
        settings.page.maxSide = 2400;
        const auto result = pv::convertFile(dir.path("in.png"), dir.path("page.jpg"), settings);
        ASSERT_TRUE(result.ok()) << result.description.toStdString();
        EXPECT_EQ(QImage(dir.path("page.jpg")).size(),
                  photo.width() > photo.height() ? QSize(2400, 1) : QSize(1, 2400));
    }
}

}  // namespace
