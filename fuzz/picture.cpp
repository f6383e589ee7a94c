// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a photo: loaded as the program loads it, made into a page with options picked by
// the input's last byte, saved as the program saves it, and the page read back.

#include "entries.h"
#include "scratch.h"

#include "engine/output/jpegwriter.h"
#include "engine/pixels/orientation.h"
#include "engine/page.h"
#include "engine/pixels/pagesize.h"
#include "engine/decode/pictureloader.h"
#include "engine/base/types.h"
#include "engine/base/workmemory.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <new>

namespace pvfuzz {

std::string picture(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    // Qt's readers have a process-wide allocation limit of their own, which the loader only ever
    // raises to what its limits need: start it there, so that a picture whose header tells no
    // size fails as quickly as one whose header does.
    static const bool lowered =
        (QImageReader::setAllocationLimit(pv::qtAllocationLimitMb(kPicturePixelLimit)), true);
    (void)lowered;
    const QString photo = scratchPath(QStringLiteral("photo"));
    const QString page = scratchPath(QStringLiteral("photo-grayscale.jpg"));
    if (!writeFile(photo, data, size)) return "the input could not be written to " + photo.toStdString();
    QFile::remove(page);

    pv::PageOptions options;
    const unsigned pick = size > 0 ? data[size - 1] : 0;
    options.autoValues = (pick & 1) != 0;
    options.despeckle = (pick & 2) != 0;
    options.maxSide = (pick & 4) != 0 ? 16 + static_cast<int>(pick >> 3) * 8 : 0;

    const pv::LoadLimits limits{kPicturePixelLimit};
    pv::WorkMemory memory;
    pv::StoredPicture stored;
    try {
        (void)pv::peekPictureSize(photo);
        stored = pv::loadStoredPicture(photo, &memory, limits);
    } catch (const pv::EngineError& e) {
        if (!e.description().startsWith(QStringLiteral("Cannot load \"")))
            return "a refusal that does not name the file: " + e.description().toStdString();
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }

    const QImage& image = stored.image;
    if (image.isNull()) return "the loader returned no picture";
    if (image.format() != QImage::Format_RGB32) return "the loader returned a picture not in RGB32";
    if (std::int64_t{image.width()} * image.height() > limits.maxPixels)
        return "the loader returned a picture over its pixel limit";

    pv::Page made;
    try {
        made = pv::makePage(image, stored.turn, pv::FilterSettings{}, options, &memory);
    } catch (const std::bad_alloc&) {
        return {};
    }
    const pv::PixelSize reduced = pv::reducedSize({image.width(), image.height()}, options.maxSide);
    const QSize expected = pv::uprightSize(QSize(reduced.width, reduced.height), stored.turn);
    if (made.gray.isNull() || made.gray.width != expected.width() ||
        made.gray.height != expected.height())
        return "the page is not the size of the upright photo";

    try {
        pv::SaveJPG(made.gray, page, 85, pv::WriteOptions{}, &memory.encoded);
    } catch (const pv::EngineError& e) {
        if (!pv::jpegSizeRefusal(made.gray.width, made.gray.height).isEmpty()) return {};
        return "the page could not be saved: " + e.description().toStdString();
    }

    // The program's own page loads back whole, at its size, and gray.
    QImage back;
    try {
        back = pv::loadStoredPicture(page, nullptr, limits).image;
    } catch (const pv::EngineError& e) {
        return "the saved page does not load: " + e.description().toStdString();
    }
    if (back.width() != made.gray.width || back.height() != made.gray.height)
        return "the saved page loads at another size";
    for (int y = 0; y < back.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(back.constScanLine(y));
        for (int x = 0; x < back.width(); ++x)
            if (qRed(row[x]) != qGreen(row[x]) || qGreen(row[x]) != qBlue(row[x]))
                return "the saved page is not gray";
    }
    return {};
}

}  // namespace pvfuzz
