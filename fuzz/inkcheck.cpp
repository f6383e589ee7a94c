// SPDX-License-Identifier: GPL-3.0-or-later
#include "inkcheck.h"

#include "engine/formats/svgpage/svgpage.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace pvfuzz {
namespace {

// Two path sets count as the same only when their op lists and coordinate lists match element by
// element.
bool samePaths(const pv::TracedInk::Paths& a, const pv::TracedInk::Paths& b) {
    return a.ops == b.ops && a.coords == b.coords;
}

// Each path's points as its ops take them: the writer takes them so, and runs past the end of
// the coordinates otherwise.
bool wellFormed(const pv::TracedInk::Paths& paths) {
    std::size_t coords = 0;
    // Sums what coordsOf gives for each op, so a single missing or extra coordinate makes the
    // total differ from coords.size().
    for (const pv::TracedInk::Op op : paths.ops) coords += std::size_t(pv::TracedInk::coordsOf(op));
    return coords == paths.coords.size();
}

}  // namespace

std::string svgRoundTrip(const pv::TracedInk& ink) {
    // Malformed ink is turned away before svgPage ever sees it.
    if (!wellFormed(ink.shapes) || !wellFormed(ink.lines))
        return "the ink's ops and coordinates do not agree";
    const QByteArray written = pv::svgPage(ink);
    QString why;
    const std::optional<pv::TracedInk> back = pv::readSvgPage(written, &why);
    if (!back) return "an SVG page as written does not read back: " + why.toStdString();
    if (back->width != ink.width || back->height != ink.height)
        return "an SVG page reads back at another size";
    if (!samePaths(back->shapes, ink.shapes)) return "an SVG page's shapes read back changed";
    if (!samePaths(back->lines, ink.lines)) return "an SVG page's lines read back changed";
    // The stroke width is compared only when there are lines, so a page without lines may read
    // back with any width.
    if (!ink.lines.empty() && back->strokeWidth != ink.strokeWidth)
        return "an SVG page's stroke width read back changed";
    // Writing the ink read back must give the very same bytes as the first writing.
    if (pv::svgPage(*back) != written) return "an SVG page read back is written differently";
    return {};
}

}  // namespace pvfuzz
