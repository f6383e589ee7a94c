// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JPEG pages: the gray picture encoded, marked as ours and written whole.

#include "engine/files/pagefile.h"
#include "engine/base/types.h"

#include <QByteArray>
#include <QString>

namespace pv {

class PixelMemory;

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

// Why a picture of that size cannot become a JPEG page; empty when it can.
QString jpegSizeRefusal(int width, int height);

}  // namespace pv
