// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The marker layout of a JPEG stream, read without decoding: segments are followed by their
// lengths and entropy-coded data is skipped up to the next marker, as libjpeg reads them.

#include <QByteArray>
#include <QSize>

#include <optional>

namespace pv {

// True when the data ends before the stream's end marker (EOI): a file cut short.
bool jpegDataEndsEarly(const QByteArray& data);

// The size the stream's frame header gives, read without decoding (also where libjpeg refuses
// it: above 65500 pixels on a side); nullopt when the header cannot be followed to it.
std::optional<QSize> jpegFrameSize(const QByteArray& data);

// The EXIF orientation (1 to 8) of the stream's first EXIF block, from the first IFD's
// Orientation entry, stored as any integer type (cameras write LONG as well as SHORT), in
// either byte order; 0 when there is none or it is outside 1 to 8. The data may be the
// stream's first bytes alone: a block cut short is read as far as it goes.
int jpegExifOrientation(const QByteArray& data);

}  // namespace pv
