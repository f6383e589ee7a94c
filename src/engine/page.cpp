/*
 * Builds a Page by storing the filter settings used, filtering the source to gray, then turning
 * the result upright. When WorkMemory is given, each step gets its own buffer from it.
 */
#include "engine/page.h"

#include "engine/conversion.h"
#include "engine/orientation.h"
#include "engine/workmemory.h"

#include <utility>

namespace pv {

Page makePage(const QImage& source, QImageIOHandler::Transformations turn,
              const FilterSettings& filter, const PageOptions& options, WorkMemory* memory) {
    (void)options;  // page size, automatic values and speck removal come here
    Page page;
    page.used = filter;
    page.gray = filterPicture(source, filter, memory ? &memory->gray : nullptr);
    page.gray = turnUpright(std::move(page.gray), turn, memory ? &memory->upright : nullptr);
    return page;
}

}  // namespace pv
