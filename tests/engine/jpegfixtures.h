// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small JPEG files of every kind the loader accepts, made in the tests: TurboJPEG for the common
// samplings and progressive files, libjpeg itself for restart markers, CMYK, arithmetic coding
// and samplings TurboJPEG has no name for.

#include <QByteArray>
#include <QImage>

namespace pvtest {

// TurboJPEG's compressor: subsamp is a TJSAMP_* value (TJSAMP_GRAY makes a one-component file),
// flags TJFLAG_* (TJFLAG_PROGRESSIVE). Empty on failure.
QByteArray turboJpeg(const QImage& picture, int subsamp, int flags = 0, int quality = 90);

struct LibjpegOptions {
    enum class Colour { YCbCr, Gray, Cmyk, Ycck };
    Colour colour = Colour::YCbCr;
    int restartInterval = 0;  // MCUs between restart markers; 0: none
    bool arithmetic = false;
    bool progressive = false;
    // Sampling factors of the three components of a YCbCr file; {0} keeps libjpeg's 4:2:0.
    int sampling[3][2] = {{0, 0}, {0, 0}, {0, 0}};
};

// libjpeg's compressor at quality 90. For CMYK the picture's RGB is turned into ink values.
// Empty on failure.
QByteArray libjpegJpeg(const QImage& picture, const LibjpegOptions& options);

// The JPEG with an APP1 Exif segment holding Orientation = value put right after its SOI.
QByteArray withExifOrientation(const QByteArray& jpeg, int value);

// The same with the entry stored as this TIFF type (1 BYTE, 3 SHORT, 4 LONG, 6 SBYTE, 8 SSHORT,
// 9 SLONG), its value cut to the type's width, in either byte order.
QByteArray withExifOrientation(const QByteArray& jpeg, long long value, int tiffType,
                               bool littleEndian);

// Offsets of the markers with this code (the 0xFF of each), found by walking the stream.
QList<qsizetype> markerOffsets(const QByteArray& jpeg, unsigned char code);

}  // namespace pvtest
