// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/page.h"

#include "engine/pixels/autovalues.h"
#include "engine/pixels/filterpicture.h"
#include "engine/pixels/orientation.h"
#include "engine/pixels/outlines.h"
#include "engine/pixels/pagesize.h"
#include "engine/pixels/specks.h"
#include "engine/base/workmemory.h"

#include <atomic>
#include <new>
#include <utility>

namespace pv {

namespace {

std::atomic<void (*)()> g_pageHook{nullptr};

// The photo reduced to the page size, as stored: the reduction commutes with the turns (see
// pagesize.h), so the small one-byte page is turned afterwards instead of the large photo.
// A null image when the photo already fits.
QImage reducedPhoto(const QImage& source, int maxSide, WorkMemory* memory) {
    const PixelSize page = reducedSize({source.width(), source.height()}, maxSide);
    if (page == PixelSize{source.width(), source.height()}) return {};
    QImage converted;
    const QImage* src = &asFilterInput(source, converted);
    const std::ptrdiff_t stride = 4 * std::ptrdiff_t{page.width};
    QImage reduced =
        memory ? QImage(memory->reduced.reserve(std::size_t(stride) * std::size_t(page.height)),
                        page.width, page.height, stride, QImage::Format_RGB32)
               : QImage(page.width, page.height, QImage::Format_RGB32);
    if (reduced.isNull()) throw std::bad_alloc();
    reduceByAreaAveraging(src->constBits(), src->width(), src->height(), src->bytesPerLine(),
                          reduced.bits(), page.width, page.height, reduced.bytesPerLine());
    return reduced;
}

}  // namespace

void setPageHook(void (*hook)()) { g_pageHook.store(hook); }

Page makePage(const QImage& source, QImageIOHandler::Transformations turn,
              const FilterSettings& filter, const PageOptions& options, WorkMemory* memory) {
    if (const auto hook = g_pageHook.load(std::memory_order_relaxed)) hook();
    Page page;
    if (options.style == PageStyle::Outlines) {
        // Outlines are found on a much smaller picture, made straight from the photo.
        page.used = filter;
        const PixelSize size = reducedSize({source.width(), source.height()}, options.maxSide);
        page.lines.emplace();
        page.gray = makeOutlinePage(source, turn, size,
                                    {options.detail, options.lineWidth, options.despeckle}, &*page.lines);
        return page;
    }
    QImage reduced;
    if (options.maxSide > 0 && !source.isNull()) reduced = reducedPhoto(source, options.maxSide, memory);
    const QImage& picture = reduced.isNull() ? source : reduced;
    page.used = options.autoValues ? autoFilterSettings(picture) : filter;
    page.gray = filterPicture(picture, page.used, memory ? &memory->gray : nullptr);
    page.gray = turnUpright(std::move(page.gray), turn, memory ? &memory->upright : nullptr);
    if (options.despeckle && !page.gray.isNull())
        removeSpecks(page.gray.pixels.get(), page.gray.width, page.gray.height,
                     page.gray.stride(), smallestKeptPiece(page.gray.width, page.gray.height));
    return page;
}

}  // namespace pv
