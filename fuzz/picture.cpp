// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a photo: loaded as the program loads it, made into a page with options picked by
// the input's last bytes, saved as the program saves it, and the page read back; an Outline
// page's lines are also written as an SVG page and read back.

#include "entries.h"
#include "inkcheck.h"
#include "scratch.h"

#include "engine/formats/jpeg/jpegwriter.h"
#include "engine/formats/pagemark/pagemark.h"
#include "engine/pixels/orientation.h"
#include "engine/run/page.h"
#include "engine/pixels/pagesize.h"
#include "engine/formats/loader/pictureloader.h"
#include "engine/base/types.h"
#include "engine/base/workmemory.h"

#include <fcntl.h>
#include <unistd.h>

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

    // The last byte picks the options: Auto, Remove specks, Outlines, and the page's size (0:
    // the photo's own). Outline pages go down to the smallest sizes, where a region barely fits.
    // The byte before it picks an Outline page's detail and line width.
    pv::PageOptions options;
    const unsigned pick = size > 0 ? data[size - 1] : 0;
    const unsigned more = size > 1 ? data[size - 2] : 0;
    options.autoValues = (pick & 1) != 0;
    options.despeckle = (pick & 2) != 0;
    const int side = static_cast<int>(pick >> 3);  // 0..31
    if ((pick & 4) != 0) {
        options.style = pv::PageStyle::Outlines;
        options.maxSide = side == 0 ? 0 : 16 + (side - 1) * 48 / 30;  // 16..64
        options.detail = pv::setting::Detail.min + static_cast<int>(more % 5);
        options.lineWidth = static_cast<pv::LineWidth>(more / 5 % 3);
    } else {
        options.maxSide = side == 0 ? 0 : 16 + (side - 1) * 8;  // 16..256
    }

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

    const bool outlines = options.style == pv::PageStyle::Outlines;
    if (outlines != made.lines.has_value())
        return "an Outline page without its lines, or lines of another page";
    if (made.lines) {
        if (made.lines->width != made.gray.width || made.lines->height != made.gray.height)
            return "an Outline page's lines are not the page's size";
        if (std::string wrong = svgRoundTrip(*made.lines); !wrong.empty()) return wrong;
    }

    try {
        pv::SaveJPG(made.gray, page, 85, pv::WriteOptions{}, &memory.encoded, options.style);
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
    if (pv::ownFileKind(page) != pv::OwnFile::Page) return "the saved page is not known as ours";
    {
        const int fd = ::open(QFile::encodeName(page).constData(), O_RDONLY | O_CLOEXEC);
        const bool marked = fd >= 0 && pv::isOutlinePage(fd);
        if (fd >= 0) ::close(fd);
        if (marked != outlines) return "the saved page is marked as an Outline page wrongly";
    }
    for (int y = 0; y < back.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(back.constScanLine(y));
        for (int x = 0; x < back.width(); ++x)
            if (qRed(row[x]) != qGreen(row[x]) || qGreen(row[x]) != qBlue(row[x]))
                return "the saved page is not gray";
    }
    return {};
}

}  // namespace pvfuzz
