// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place that writes result images.

#include "engine/files/atomicfile.h"
#include "engine/base/types.h"

#include <QByteArray>
#include <QString>

namespace pv {

class PixelMemory;

// Status values carried in the "Cannot save the image. GDI+ Error:" message.
namespace savestatus {
inline constexpr int EncoderFailure = 1;
inline constexpr int InvalidParameter = 2;  // empty image, quality outside 1..100
inline constexpr int OutOfMemory = 3;
inline constexpr int CannotWrite = 7;  // file could not be created or written
}  // namespace savestatus

// The largest side a JPEG file can describe (libjpeg's JPEG_MAX_DIMENSION).
inline constexpr int kMaxJpegSide = 65500;

// Encodes a one-component (grayscale) JPEG at the given quality (1..100, passed unchanged) and
// writes it atomically. Throws EngineError(5, "Cannot save the image. GDI+ Error:<status>"),
// followed by " (<cause>)" when the cause is known: "... GDI+ Error:7 (disk full)".
// With encoded, the JPEG is made in that kept memory instead of a fresh buffer. Every page
// carries the page mark and the digest of its bytes (pagemark.h); an Outline page is marked as
// one too (kOutlinePageMark).
void SaveJPG(const GrayImage& image, const QString& path, int quality,
             const WriteOptions& options = {}, PixelMemory* encoded = nullptr,
             PageStyle style = PageStyle::Filter);

// Lossless PNG of the same picture, written the same way and failing the same way.
void SavePNG(const GrayImage& image, const QString& path, const WriteOptions& options = {},
             PageStyle style = PageStyle::Filter);

// An SVG page (a whole document, made by the caller), written the same way, its digest after
// its mark; a failure's cause names the SVG file, since it is written beside a page that may
// have been saved.
void SaveSVG(const QByteArray& document, const QString& path, const WriteOptions& options = {});

// The save failure with that status and cause, as the writers throw it.
EngineError saveError(int status, const QString& cause = {});

// Why a picture of that size cannot become a JPEG page; empty when it can.
QString jpegSizeRefusal(int width, int height);

}  // namespace pv
