// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decodes JPEG files with libjpeg-turbo directly, so that a file cut short or damaged is told
// apart from a whole one: Qt's reader shows the missing part gray and reports success.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

namespace pv {

class PixelMemory;

enum class JpegStatus {
    Decoded,
    NotDecoded,  // a kind this decoder leaves to Qt's reader (or a header it cannot read)
    TooLarge,
    Incomplete,  // the data ends early
    Damaged,
    OutOfMemory,
};

struct JpegDecoding {
    JpegStatus status = JpegStatus::NotDecoded;
    QImage image;    // Format_RGB32 as stored, before any EXIF orientation, when Decoded
    QSize size;      // the header's size, when TooLarge
    QString detail;  // libjpeg's message, when Damaged
};

// True when the data starts as a JPEG stream does (what Qt's reader checks too).
bool looksLikeJpeg(const QByteArray& data);

// Decodes a JPEG file's bytes into the same pixels as Qt's JPEG reader. Every libjpeg warning
// is looked at, by its message code: any that means lost or corrupt picture data fails, even
// after one let through; stray bytes outside the picture data and header oddities that leave
// the pixels alone do not. Pictures above maxPixels are refused from
// the header, before any pixel memory is taken.
// With memory, the pixels go into it and the image borrows them.
JpegDecoding decodeJpeg(const QByteArray& data, std::int64_t maxPixels,
                        PixelMemory* memory = nullptr);

}  // namespace pv
