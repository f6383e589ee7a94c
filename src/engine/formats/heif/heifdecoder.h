// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decodes HEIF pictures (HEIC from phones, AVIF) with libheif: the file's primary picture.
//
// Upright: libheif applies the turn, mirror and crop the file's boxes state (irot, imir, clap)
// as it decodes, as every HEIF reader does. An EXIF orientation inside the file is not applied
// on top: phones write the same turn in both places, so applying it too would turn the picture
// twice. A file whose EXIF alone says "turned" is shown as stored, as other HEIF readers show it.

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace pv {

enum class HeifStatus {
    Decoded,
    TooLarge,
    Incomplete,  // the file ends inside one of its boxes
    Damaged,
    NoDecoder,  // a compression (or picture kind) no decoder installed here reads
    OutOfMemory,
};

struct HeifDecoding {
    HeifStatus status = HeifStatus::Damaged;
    QImage image;  // upright; Format_RGB32, or Format_RGBA8888(_Premultiplied) with transparency
    QSize size;    // the picture's size when TooLarge; invalid when libheif's own limit refused it
    QString detail;  // libheif's message, when Damaged or NoDecoder, or TooLarge without a size
};

// True when the data starts as a HEIF still picture does (a HEIC, HEIF or AVIF file).
bool looksLikeHeif(const QByteArray& head);

// Decodes the file's bytes. Pictures above maxPixels are refused from the boxes, before any
// picture data is decoded. The image owns the pixels libheif decoded into.
HeifDecoding decodeHeif(const QByteArray& data, std::int64_t maxPixels);

// The picture's upright size from the file's boxes, without decoding anything (libheif does
// read the picture data into memory as it goes through the boxes). nullopt when the boxes
// cannot be read. The device's position is left anywhere.
std::optional<QSize> heifSize(QIODevice& device);

// The name endings of the HEIF kinds that a decoder installed here reads ("heic", "heif",
// "hif", "avif").
QStringList heifSuffixes();

}  // namespace pv
