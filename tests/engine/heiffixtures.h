// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// HEIC and AVIF files made in the tests: heif-enc (libheif's own encoder program) from a photo,
// and libheif's encoder called directly where a file must carry a HEIF turn (irot/imir), which
// heif-enc does not write.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace pvtest {

// Runs heif-enc on a JPEG or PNG file; the output's ending (.heic, .avif) picks the format.
// heif-enc keeps a JPEG's EXIF block, orientation included, and turns nothing. Returns an empty
// string on success, else what went wrong.
QString heifEnc(const QString& input, const QString& output, const QStringList& options = {});

// A HEIC holding `stored` as its pixels with the HEIF turn `orientation` (numbered as EXIF
// orientations, written as irot and imir boxes), and, when exifOrientation is not 0, an EXIF
// block saying that orientation. Empty on failure.
QByteArray heicWithTurn(const QImage& stored, int orientation, int exifOrientation = 0,
                        int quality = 90);

// The mean absolute difference of two pictures of one size, per colour channel (0 to 255).
double meanAbsoluteDifference(const QImage& a, const QImage& b);

}  // namespace pvtest
