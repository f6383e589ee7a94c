// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/conversion.h"

#include "engine/formats/svgpage/svgpage.h"
#include "engine/pixels/coloringbookfilter.h"
#include "engine/files/pagefile.h"
#include "engine/formats/jpeg/jpegwriter.h"
#include "engine/formats/png/pngwriter.h"
#include "engine/pixels/orientation.h"
#include "engine/run/page.h"
#include "engine/pixels/pagesize.h"
#include "engine/files/outputfolder.h"
#include "engine/files/outputnaming.h"
#include "engine/formats/pagemark/pagemark.h"
#include "engine/files/photoaccess.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/base/workmemory.h"
#include "platform/names.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <cstdint>
#include <new>
#include <optional>
#include <utility>

namespace pv {
namespace {

bool isCancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

ConversionResult failure(ConversionStep step, int number, const QString& description) {
    ConversionResult r;
    r.failedStep = step;
    r.errorNumber = number;
    r.description = description;
    return r;
}

// Runs one step, turning what it throws into that step's failure.
template <typename Fn>
bool runStep(ConversionStep step, const QString& inputPath, const ConversionSettings& settings,
             ConversionResult& result, Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception&) {
        result = stepFailure(step, inputPath, settings.page.style, std::current_exception());
    }
    return false;
}

// What failed, as a report's sentence begins.
QString failedPart(ConversionStep step, const QString& inputPath, PageStyle style) {
    switch (step) {
        case ConversionStep::Load:
            return QStringLiteral("Cannot load \"%1\"")
                .arg(withNulShown(QDir::toNativeSeparators(inputPath)));
        case ConversionStep::Filter:
            return style == PageStyle::Outlines
                       ? QStringLiteral("The Outline page could not be drawn")
                       : QStringLiteral("The page could not be made");
        case ConversionStep::Save:
        case ConversionStep::None:
            break;
    }
    return QStringLiteral("The page could not be saved");
}

ConversionResult saveFailure(int status, const QString& cause) {
    const EngineError e = saveError(status, cause);
    return failure(ConversionStep::Save, e.number(), e.description());
}

QString nulCause() { return QStringLiteral("the name holds a NUL character"); }

// What stops a file before its picture is decoded, so that no work is spent on it: a name the
// system calls would cut short, a page that would be written over its own photo (whatever the
// spelling: links, "..", hard links), a picture too large for a JPEG page.
std::optional<ConversionResult> refusalBeforeLoading(const QString& inputPath,
                                                     const QString& outputPath,
                                                     const OutputRoot& outputRoot,
                                                     const ConversionSettings& settings,
                                                     const std::optional<PhotoAccess>& photo) {
    if (holdsNul(inputPath)) {
        return failure(ConversionStep::Load, errnum::BadFileName,
                       QStringLiteral("Cannot load \"%1\": %2.")
                           .arg(withNulShown(QDir::toNativeSeparators(inputPath)), nulCause()));
    }
    if (holdsNul(outputPath) || holdsNul(outputRoot.path))
        return saveFailure(savestatus::InvalidParameter, nulCause());
    if (photo) {
        struct stat out;
        if (::stat(QFile::encodeName(outputPath).constData(), &out) == 0 &&
            out.st_dev == photo->device && out.st_ino == photo->inode)
            return saveFailure(savestatus::CannotWrite,
                               QStringLiteral("the page would replace its own photo"));
    }
    if (settings.format == OutputFormat::Jpeg) {
        // A picture past the loader's limit is refused by the loader, also before decoding,
        // with the reason that rules out any page at all. The page's size decides, after the
        // page-size option (reducedSize treats both edges alike, so the turn does not matter).
        const auto size = peekPictureSize(inputPath);
        if (size && std::int64_t{size->width()} * size->height() <= kMaxPicturePixels) {
            const PixelSize page =
                reducedSize({size->width(), size->height()}, settings.page.maxSide);
            const QString refusal = jpegSizeRefusal(page.width, page.height);
            if (!refusal.isEmpty()) return saveFailure(savestatus::InvalidParameter, refusal);
        }
    }
    return std::nullopt;
}

// The page, and then its SVG page when there is one: each written whole, in the same folder and
// with the same care.
void save(const GrayImage& gray, const QByteArray& svg, const QString& outputPath,
          const ConversionSettings& settings, const std::optional<PhotoAccess>& photo,
          const OutputRoot& outputRoot, const UniqueFd& pageFolder, WorkMemory* memory) {
    WriteOptions options;
    options.refuseToReplace = refuseAllButOurPage;
    if (photo) {
        options.newFileMode = pageModeFor(*photo);
        options.guard = true;
        options.guardDevice = photo->device;
        options.guardInode = photo->inode;
        options.owner = WriteOptions::Owner{photo->owner, photo->group};
    } else {
        options.newFileMode = 0600;  // the photo went away after loading: nothing to go by
    }
    OutputFolder folder;
    if (!outputRoot.isEmpty()) {
        folder = openOutputFolder(outputRoot, QFileInfo(outputPath).path(),
                                  photo ? folderModeFor(*photo) : 0700);
        if (!folder.ok()) throw saveError(savestatus::CannotWrite, folder.cause);
        options.folder = folder.fd.get();
    } else {
        options.folder = pageFolder.get();  // -1 when it could not be opened: the write says why
    }
    if (settings.format == OutputFormat::Png)
        SavePNG(gray, outputPath, options, settings.page.style);
    else
        SaveJPG(gray, outputPath, settings.quality, options, memory ? &memory->encoded : nullptr,
                settings.page.style);
    if (!svg.isEmpty()) SaveSVG(svg, companionPath(outputPath, QStringLiteral("svg")), options);
}

}  // namespace

ConversionResult stepFailure(ConversionStep step, const QString& inputPath, PageStyle style,
                             std::exception_ptr error) {
    int number = errnum::StepFailed;
    QString cause;
    try {
        std::rethrow_exception(error);
    } catch (const EngineError& e) {
        return failure(step, e.number(), e.description());
    } catch (const std::bad_alloc&) {
        number = errnum::OutOfMemory;
    } catch (const cv::Exception& e) {
        // OpenCV's own text names its source file and line: nothing for the user.
        if (e.code == cv::Error::StsNoMem)
            number = errnum::OutOfMemory;
        else
            cause = QStringLiteral("OpenCV: %1: %2 (in %3)")
                        .arg(QString::fromLatin1(cvErrorStr(e.code)),
                             QString::fromStdString(e.err), QString::fromStdString(e.func));
    } catch (const std::exception& e) {
        cause = QString::fromLocal8Bit(e.what());
    }
    if (number == errnum::OutOfMemory) cause = notEnoughMemory();
    // One line, however the library wrote it.
    cause = cause.simplified();
    if (cause.isEmpty()) cause = QStringLiteral("no reason given");
    return failure(step, number,
                   QStringLiteral("%1: %2.").arg(failedPart(step, inputPath, style), cause));
}

ConversionResult convertFile(const QString& inputPath, const QString& outputPath,
                             const ConversionSettings& settings, ConversionPictures* keep,
                             const std::atomic<bool>* cancel, const OutputRoot& outputRoot,
                             WorkMemory* memory) {
    const std::optional<PhotoAccess> photo = photoAccess(inputPath);
    if (auto refusal = refusalBeforeLoading(inputPath, outputPath, outputRoot, settings, photo))
        return *std::move(refusal);
    // Beside the photo, its folder is looked up now, once: swapped for a link while the photo
    // is read, it is not followed.
    UniqueFd pageFolder;
    if (outputRoot.isEmpty())
        pageFolder.reset(::open(QFile::encodeName(QFileInfo(outputPath).path()).constData(),
                                O_PATH | O_DIRECTORY | O_CLOEXEC));

    ConversionResult result;
    StoredPicture source;
    if (!runStep(ConversionStep::Load, inputPath, settings, result,
                 [&] { source = loadStoredPicture(inputPath, memory); }))
        return result;
    if (isCancelled(cancel)) {
        result.cancelled = true;
        return result;
    }

    GrayImage gray;
    std::optional<TracedInk> traced;
    QByteArray svg;
    if (!runStep(ConversionStep::Filter, inputPath, settings, result, [&] {
            Page page = makePage(source.image, source.turn, settings.filter, settings.page, memory);
            gray = std::move(page.gray);
            // An Outline page's lines as paths, for its SVG page and its sheet in the book.
            traced = std::move(page.lines);
            if (traced && settings.writesSvg()) svg = svgPage(*traced);
        }))
        return result;
    if (keep) {
        keep->source = std::move(source.image);
        keep->sourceTurn = source.turn;
    } else {
        source.image = QImage();  // the encoder does not need it: keep the peak memory low
    }
    if (isCancelled(cancel)) {
        result.cancelled = true;
        return result;
    }

    runStep(ConversionStep::Save, inputPath, settings, result,
            [&] { save(gray, svg, outputPath, settings, photo, outputRoot, pageFolder, memory); });
    if (keep) {
        keep->result = std::move(gray);
        keep->traced = std::move(traced);
        if (photo) {
            keep->pageMode = pageModeFor(*photo);
            keep->owner = WriteOptions::Owner{photo->owner, photo->group};
        }
    }
    return result;
}

}  // namespace pv
