#pragma once
// Reads a picture file into 32-bit BGRX pixels (QImage::Format_RGB32): upright after the EXIF
// orientation, transparency composited onto white.

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

namespace pv {

// Pictures larger than this many pixels are refused before any large allocation.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 28;

// Decodes the file. Throws EngineError naming the file and the reason: missing, not a regular
// file (never opened then), unreadable, not a picture, corrupt, or too large.
QImage loadPicture(const QString& path);

// The picture's size from its header alone, upright; nullopt when it cannot be read.
std::optional<QSize> peekPictureSize(const QString& path);

}  // namespace pv
