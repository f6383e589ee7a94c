#pragma once
// Converting one file: load, filter, save. The window and the command line only call this.

#include "engine/types.h"

#include <QImage>
#include <QString>

#include <atomic>

namespace pv {

// The step a failure belongs to, numbered as the window's error reports name them.
enum class ConversionStep {
    None = 0,
    Load = 126,
    Filter = 136,
    Save = 166,
};

struct ConversionResult {
    ConversionStep failedStep = ConversionStep::None;
    int errorNumber = 0;
    QString description;     // empty on success
    bool cancelled = false;  // stopped before anything was written

    bool ok() const { return failedStep == ConversionStep::None && !cancelled; }
};

// What a caller may want to see of a converted file besides the file itself.
struct ConversionPictures {
    QImage source;  // the loaded picture (Format_RGB32)
    GrayImage result;
};

// Converts input to output. A file gets at most one failure, at its first failing step; nothing
// is written after a failed load or filter. With keep, the pictures are handed back. A raised
// cancel flag, seen between the steps, ends the file before anything is written. With an
// outputRoot (an existing folder above the output's folder), the folders missing between the two
// are created. Refused at the save step before any decoding: a page that would replace its own
// photo, and a JPEG page over 65500 pixels on a side. A new page is no more readable than its
// photo (see photoaccess.h); a replaced one keeps its mode.
ConversionResult convertFile(const QString& inputPath, const QString& outputPath,
                             const ConversionSettings& settings,
                             ConversionPictures* keep = nullptr,
                             const std::atomic<bool>* cancel = nullptr,
                             const QString& outputRoot = {});

// The filter step alone, on a loaded picture (also used by the preview).
GrayImage filterPicture(const QImage& source, const FilterSettings& settings);

}  // namespace pv
