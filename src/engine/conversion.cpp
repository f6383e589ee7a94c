/*
 * Converts one picture file in three steps, load, filter and save, each run through runStep so
 * that anything it throws becomes a ConversionResult naming that step. The cancel flag is checked
 * between steps. Unless the caller keeps it, the loaded picture is released before the save.
 * filterPicture turns any non-32-bit picture into RGB32 once, then filters it into a newly
 * allocated GrayImage.
 */
#include "engine/conversion.h"

#include "engine/coloringbookfilter.h"
#include "engine/jpegwriter.h"
#include "engine/pictureloader.h"

#include <new>
#include <utility>

namespace pv {
namespace {

// A null flag never cancels; the flag is only polled, so relaxed order is enough.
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
bool runStep(ConversionStep step, ConversionResult& result, Fn&& fn) {
    // Any other std::exception keeps its own what() text but gets the OutOfMemory number.
    try {
        fn();
        return true;
    } catch (const EngineError& e) {
        result = failure(step, e.number(), e.description());
    } catch (const std::bad_alloc&) {
        result = failure(step, errnum::OutOfMemory, QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        result = failure(step, errnum::OutOfMemory, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

}  // namespace

GrayImage filterPicture(const QImage& source, const FilterSettings& settings) {
    // A null picture gives an empty GrayImage rather than throwing.
    if (source.isNull()) return {};
    // The loader hands out 32-bit pixels; anything else is converted here once.
    QImage converted;
    const QImage* src = &source;
    if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_ARGB32) {
        converted = source.convertToFormat(QImage::Format_RGB32);
        // convertToFormat returns a null image when it cannot allocate, so a null result is raised
        // as bad_alloc for runStep to report.
        if (converted.isNull()) throw std::bad_alloc();
        src = &converted;
    }
    GrayImage out = GrayImage::allocate(src->width(), src->height());
    coloringBookFilterGray(src->constBits(), src->width(), src->height(), src->bytesPerLine(),
                           out.pixels.get(), out.stride(), settings);
    return out;
}

ConversionResult convertFile(const QString& inputPath, const QString& outputPath,
                             const ConversionSettings& settings, ConversionPictures* keep,
                             const std::atomic<bool>* cancel, const QString& outputRoot) {
    (void)outputRoot;
    ConversionResult result;
    QImage source;
    if (!runStep(ConversionStep::Load, result, [&] { source = loadPicture(inputPath); }))
        return result;
    if (isCancelled(cancel)) {
        result.cancelled = true;
        return result;
    }

    GrayImage gray;
    if (!runStep(ConversionStep::Filter, result,
                 [&] { gray = filterPicture(source, settings.filter); }))
        return result;
    if (keep) {
        keep->source = std::move(source);
    } else {
        source = QImage();  // the encoder does not need it: keep the peak memory low
    }
    if (isCancelled(cancel)) {
        result.cancelled = true;
        return result;
    }

    // The result stays the default success unless the save throws; nothing follows it that depends
    // on its outcome.
    runStep(ConversionStep::Save, result, [&] {
        if (settings.format == OutputFormat::Png)
            SavePNG(gray, outputPath);
        else
            SaveJPG(gray, outputPath, settings.quality);
    });
    // The filtered page is handed back even when the save failed.
    if (keep) keep->result = std::move(gray);
    return result;
}

}  // namespace pv
