// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/book/svgpage.h"

#include "engine/output/pagemark.h"

#include <QXmlStreamReader>

#include <charconv>
#include <cstdlib>

namespace pv {
namespace {

constexpr char kSvgNamespace[] = "http://www.w3.org/2000/svg";
// The path's coordinates are whole halves of a pixel, as traced.
constexpr char kPathScale[] = "scale(0.5)";
// Changing the trace units without changing kPathScale stops the build here.
static_assert(kTraceUnitsPerPixel == 2, "kPathScale spells the unit out");

// Larger pages than any picture the loader takes are no page of ours.
constexpr int kLargestSide = 1 << 20;

void putNumber(QByteArray& out, std::int64_t n) {
    // 24 bytes always hold a 64-bit integer: at most 19 digits and a sign.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
    out.append(buffer, end - buffer);
}

char letterOf(TracedInk::Op op) {
    switch (op) {
    case TracedInk::Move: return 'M';
    case TracedInk::Line: return 'L';
    case TracedInk::Curve: return 'C';
    case TracedInk::Close: break;
    }
    return 'Z';
}

// Any other letter gives no op, so readPathData rejects the data.
std::optional<TracedInk::Op> opOf(char letter) {
    switch (letter) {
    case 'M': return TracedInk::Move;
    case 'L': return TracedInk::Line;
    case 'C': return TracedInk::Curve;
    case 'Z': return TracedInk::Close;
    default: return std::nullopt;
    }
}

// "1600px" (as written) into 1600; 0 for anything else.
int pixels(QStringView text) {
    // "1600px" gives 1600. "1600" has no unit and "0px" is not positive, so both give 0, as does
    // anything above kLargestSide.
    if (!text.endsWith(u"px")) return 0;
    bool ok = false;
    const int n = text.chopped(2).toInt(&ok);
    return ok && n > 0 && n <= kLargestSide ? n : 0;
}

// The path data as written: letters M, L, C, Z, each followed by its whole numbers. Every
// subpath starts with M and ends with Z; a point stays near the page (a curve may overshoot its
// box a little, nothing more).
bool readPathData(QByteArrayView d, TracedInk& ink) {
    // Limits in trace units: a page 800 pixels wide has reachX 1600, so x may run from -1600 to
    // 3200.
    const std::int64_t reachX = std::int64_t{ink.width} * kTraceUnitsPerPixel;
    const std::int64_t reachY = std::int64_t{ink.height} * kTraceUnitsPerPixel;
    const char* at = d.data();
    const char* const end = at + d.size();
    bool open = false;
    auto skipSpace = [&] {
        while (at < end && (*at == ' ' || *at == '\n' || *at == '\t' || *at == '\r')) ++at;
    };
    for (skipSpace(); at < end; skipSpace()) {
        const std::optional<TracedInk::Op> op = opOf(*at++);
        // A Move must come exactly when no subpath is open: "L 1 2" at the start fails, and so
        // does an M before the previous Z.
        if (!op || (*op == TracedInk::Move) == open) return false;
        open = *op != TracedInk::Close;
        ink.ops.push_back(*op);
        for (int i = 0; i < TracedInk::coordsOf(*op); ++i) {
            skipSpace();
            std::int64_t v = 0;
            // from_chars takes only whole numbers without "+", so "1.5" reads 1 and then fails on
            // "." as an unknown letter.
            const auto [next, error] = std::from_chars(at, end, v);
            if (error != std::errc() || next == at) return false;
            at = next;
            // Coordinates alternate x and y, so the even ones are checked against the width.
            const std::int64_t reach = i % 2 == 0 ? reachX : reachY;
            if (v < -reach || v > 2 * reach) return false;
            ink.coords.push_back(v);
        }
    }
    // An empty string is accepted with no ops; data that ends inside a subpath is rejected.
    return !open;
}

}  // namespace

QByteArray svgPage(const TracedInk& ink) {
    QByteArray out(kSvgPageHead);
    // The width, height and viewBox written here are exactly the strings readSvgPage checks.
    const QByteArray w = QByteArray::number(ink.width), h = QByteArray::number(ink.height);
    out += "<svg xmlns=\"" + QByteArray(kSvgNamespace) + "\" width=\"" + w + "px\" height=\"" + h +
           "px\" viewBox=\"0 0 " + w + " " + h + "\">\n";
    if (!ink.ops.empty()) {
        // Potrace turns a hole the other way round from the shape around it: the nonzero rule
        // leaves it white.
        out += "<path fill=\"#000\" fill-rule=\"nonzero\" transform=\"" + QByteArray(kPathScale) +
               "\" d=\"";
        // About five bytes a coordinate, so long paths are not regrown as they are appended.
        out.reserve(out.size() + qsizetype(ink.coords.size()) * 5 + 64);
        // at walks coords in step with ops, taking coordsOf(op) numbers for each, in the order
        // readPathData pushes them back.
        std::size_t at = 0;
        for (const TracedInk::Op op : ink.ops) {
            out += letterOf(op);
            for (int i = 0; i < TracedInk::coordsOf(op); ++i) {
                out += ' ';
                putNumber(out, ink.coords[at++]);
            }
            out += op == TracedInk::Close ? '\n' : ' ';
        }
        out += "\"/>\n";
    }
    out += "</svg>\n";
    return out;
}

std::optional<TracedInk> readSvgPage(const QByteArray& document, QString* why) {
    // why is set only when the caller passes one.
    auto refuse = [why](const char* reason) -> std::optional<TracedInk> {
        if (why) *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    if (!document.startsWith(kSvgPageHead)) return refuse("not an SVG page of this program");
    QXmlStreamReader xml(document);
    if (!xml.readNextStartElement() || xml.name() != u"svg" ||
        xml.namespaceUri() != QLatin1String(kSvgNamespace))
        return refuse("not an SVG page of this program");
    TracedInk ink;
    const QXmlStreamAttributes svg = xml.attributes();
    ink.width = pixels(svg.value(QLatin1String("width")));
    ink.height = pixels(svg.value(QLatin1String("height")));
    // The box is rebuilt from the parsed numbers, so "0 0 800 600" must match exactly; extra
    // spaces or decimals are refused.
    const QString box = QStringLiteral("0 0 %1 %2").arg(ink.width).arg(ink.height);
    if (ink.width == 0 || ink.height == 0 || svg.value(QLatin1String("viewBox")) != box)
        return refuse("the SVG page's size is not one this program writes");
    // Every child of the root must be a path written as svgPage writes it; the data of several
    // paths is appended to the same ink.
    while (xml.readNextStartElement()) {
        const QXmlStreamAttributes path = xml.attributes();
        if (xml.name() != u"path" || path.value(QLatin1String("transform")) != QLatin1String(kPathScale) ||
            path.value(QLatin1String("fill-rule")) != QLatin1String("nonzero") ||
            !readPathData(path.value(QLatin1String("d")).toLatin1(), ink))
            return refuse("the SVG page was changed since this program wrote it");
        // Moves past the path's end tag, so the next loop reads its sibling and not its content.
        xml.skipCurrentElement();
    }
    // A document cut short ends the loop early; without this it would be taken as a page with
    // fewer paths.
    if (xml.hasError()) return refuse("the SVG page is damaged or cut short");
    return ink;
}

}  // namespace pv
