// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Converting one file: load, filter, save. The window and the command line only call this.

#include "engine/book/tracing.h"
#include "engine/files/atomicfile.h"
#include "engine/files/outputfolder.h"
#include "engine/base/types.h"

#include <sys/types.h>

#include <QImage>
#include <QImageIOHandler>
#include <QString>

#include <atomic>
#include <exception>
#include <optional>

namespace pv {

class PixelMemory;
struct WorkMemory;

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
// With a worker's memory, both borrow it: they are valid until that memory is used again.
struct ConversionPictures {
    QImage source;  // the loaded picture (Format_RGB32), as its file stores it
    QImageIOHandler::Transformations sourceTurn = QImageIOHandler::TransformationNone;
    GrayImage result;  // upright
    mode_t pageMode = 0600;  // who may read the page (pageModeFor of the photo, before the umask)
    std::optional<WriteOptions::Owner> owner;  // the photo's owner and group, as the page takes them
    std::optional<TracedInk> traced;  // an Outline page's lines as paths
};

// What a step that threw `error` (a std::exception) becomes. An EngineError says what it says. Running out of memory
// (std::bad_alloc, or OpenCV's "insufficient memory") is errnum::OutOfMemory, "not enough
// memory", as the loader words it; any other error is errnum::StepFailed with its own text. Both
// name what failed: the photo's loading, the page (an Outline page is drawn), or its saving.
ConversionResult stepFailure(ConversionStep step, const QString& inputPath, PageStyle style,
                             std::exception_ptr error);

// Converts input to output. A file gets at most one failure, at its first failing step; nothing
// is written after a failed load or filter. With keep, the pictures are handed back. A raised
// cancel flag, seen between the steps, ends the file before anything is written. With an
// outputRoot (an existing folder above the output's folder), the folders missing between the two
// are created. Refused at the save step before any decoding: a page that would replace its own
// photo, and a JPEG page over 65500 pixels on a side. A new page is no more readable than its
// photo (see photoaccess.h); a replaced one keeps its mode within that. Only a page of ours is
// ever replaced (see pagemark.h). The page's folder is opened before the photo is read, and the
// page is written relative to it (or to the root's handle). With a worker's memory, the file's
// bytes, the pictures and the encoded page are made in it instead of in fresh buffers.
// With settings.writesSvg(), the page's traced paths are also written, with the same care, as
// companionPath(outputPath, "svg"); the file fails when either is not written.
ConversionResult convertFile(const QString& inputPath, const QString& outputPath,
                             const ConversionSettings& settings,
                             ConversionPictures* keep = nullptr,
                             const std::atomic<bool>* cancel = nullptr,
                             const OutputRoot& outputRoot = {}, WorkMemory* memory = nullptr);

}  // namespace pv
