// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A coloring page from a loaded photo: the photo reduced to the page size (area averaging,
// never enlarged), filtered with the sliders' values or with values chosen for this photo, or
// drawn as Outlines, and cleared of specks. With no option set it is the filter alone.

#include "engine/base/ink.h"
#include "engine/base/types.h"

#include <QImage>
#include <QImageIOHandler>

#include <optional>

namespace pv {

class PixelMemory;
struct WorkMemory;

struct Page {
    GrayImage gray;        // upright
    FilterSettings used;   // the values the filter ran with (the automatic ones, with Auto)
    std::optional<TracedInk> lines;  // an Outline page's lines as paths, for a book or SVG page
};

// `source` is the photo as its file stores it (Format_RGB32) and `turn` what makes it upright.
// With memory, the page borrows it (valid until that memory is used again).
Page makePage(const QImage& source, QImageIOHandler::Transformations turn,
              const FilterSettings& filter, const PageOptions& options,
              WorkMemory* memory = nullptr);

// Called at the start of every page, when set: tests of how a run ends make a page's work take
// as long as they need with it. Set before any page is made.
void setPageHook(void (*hook)());

}  // namespace pv
