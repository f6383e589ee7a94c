// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A page from an earlier run read back as a book's sheet, so that pages made elsewhere (one
// photo per process, on several machines) can be bound into a book without converting again.

#include "engine/book/booklayout.h"

#include <QString>

namespace pv {

struct PageSheet {
    BookSheet sheet;
    QString error;  // why the file is no page to bind; empty on success
    bool ok() const { return error.isEmpty(); }
};

// Only a page of ours is bound (pagemark.h): an SVG page as the vector paths it holds, a JPEG or
// PNG page as its picture (an Outline page saved as a picture stays a picture). Anything else is
// refused with the reason. The sheet is no more readable than the page file and belongs to its
// owner, as a page's sheet does to its photo's.
PageSheet sheetFromPage(const QString& path, Paper paper);

}  // namespace pv
