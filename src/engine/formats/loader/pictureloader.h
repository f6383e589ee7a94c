// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a picture file into 32-bit BGRX pixels (QImage::Format_RGB32): upright after the EXIF
// orientation (for HEIC, HEIF and AVIF: after the file's own turn, see heifdecoder.h),
// transparency composited onto white.

#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace pv {

struct WorkMemory;

// Pictures larger than this many pixels are refused before any large allocation.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 28;

// The allocation limit, in megabytes, that Qt's readers need for a picture of this many pixels in
// the widest format they decode photos into: 16-bit RGBA, 8 bytes a pixel.
constexpr int qtAllocationLimitMb(std::int64_t pixels) {
    constexpr std::int64_t kMb = std::int64_t{1} << 20;
    return static_cast<int>((pixels * 8 + kMb - 1) / kMb);
}

// Decodes the file. Throws EngineError naming the file and the reason: a name holding a NUL,
// missing, not a regular file (never opened then), unreadable, not a picture (naming what it is
// where its first bytes tell), damaged, incomplete (a file cut short), or too large.
QImage loadPicture(const QString& path);

// The same for a regular file already open for reading, decoded from its start: what was
// checked in it is what is decoded, whatever its name holds by then. path names it in errors.
QImage loadPicture(QFile& file, const QString& path);

// A picture as its file stores it, and the turn that makes it upright.
struct StoredPicture {
    QImage image;  // Format_RGB32
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
};

// What the loader accepts. The program always loads with the defaults; a fuzzer lowers them so
// that it spends its time on the decoders rather than on huge allocations.
struct LoadLimits {
    std::int64_t maxPixels = kMaxPicturePixels;
};

// loadPicture without the turn (see orientation.h). With a worker's memory, a JPEG's bytes and
// pixels go into it and the image borrows them until the memory is used again.
StoredPicture loadStoredPicture(const QString& path, WorkMemory* memory = nullptr,
                                const LoadLimits& limits = {});

// The picture's size from its header alone, upright; nullopt when it cannot be read.
std::optional<QSize> peekPictureSize(const QString& path);

// The name endings, lower case and sorted, of the formats the loader reads: those of Qt's
// readers here, and HEIC, HEIF and AVIF where libheif has a decoder for them. (The loader goes
// by a file's content, whatever its name ends in.)
QStringList readableSuffixes();

}  // namespace pv
