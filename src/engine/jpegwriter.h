#pragma once
// The one place that writes result images.

#include "engine/types.h"

#include <QString>

namespace pv {

// Status values carried in the "Cannot save the image. GDI+ Error:" message.
namespace savestatus {
inline constexpr int EncoderFailure = 1;
inline constexpr int InvalidParameter = 2;  // empty image, quality outside 1..100
inline constexpr int OutOfMemory = 3;
inline constexpr int CannotWrite = 7;  // file could not be created or written
}  // namespace savestatus

// Encodes a one-component (grayscale) JPEG at the given quality (1..100, passed unchanged) and
// writes it atomically. Throws EngineError(5, "Cannot save the image. GDI+ Error:<status>").
void SaveJPG(const GrayImage& image, const QString& path, int quality);

// Lossless PNG of the same picture, written the same way and failing the same way.
void SavePNG(const GrayImage& image, const QString& path);

}  // namespace pv
