// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/svgpage/svgpage.h"

#include "engine/formats/pagemark/pagemark.h"
#include "platform/pathhelpers.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace pv {
namespace {

constexpr char kSvgNamespace[] = "http://www.w3.org/2000/svg";
// The path's coordinates are whole halves of a pixel, as traced.
constexpr char kPathScale[] = "scale(0.5)";
static_assert(kTraceUnitsPerPixel == 2, "kPathScale spells the unit out");

// Larger pages than any picture the loader takes are no page of ours.
constexpr int kLargestSide = 1 << 20;

char letterOf(TracedInk::Op op) {
    switch (op) {
    case TracedInk::Move: return 'M';
    case TracedInk::Line: return 'L';
    case TracedInk::Curve: return 'C';
    case TracedInk::Close: break;
    }
    return 'Z';
}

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
    if (!text.endsWith(u"px")) return 0;
    bool ok = false;
    const int n = text.chopped(2).toInt(&ok);
    return ok && n > 0 && n <= kLargestSide ? n : 0;
}

// The path data as written: letters M, L, C, Z, each followed by its whole numbers. Every
// subpath starts with M, and a filled one ends with Z; a point stays near the page (a curve may
// overshoot its box a little, nothing more).
bool readPathData(QByteArrayView d, const TracedInk& ink, bool stroked, TracedInk::Paths& paths) {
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
        if (!op) return false;
        // A stroked line may end anywhere; its next line starts with M all the same.
        if (open && *op == TracedInk::Move && stroked) open = false;
        if ((*op == TracedInk::Move) == open) return false;
        open = *op != TracedInk::Close;
        paths.ops.push_back(*op);
        for (int i = 0; i < TracedInk::coordsOf(*op); ++i) {
            skipSpace();
            std::int64_t v = 0;
            const auto [next, error] = std::from_chars(at, end, v);
            if (error != std::errc() || next == at) return false;
            at = next;
            const std::int64_t reach = i % 2 == 0 ? reachX : reachY;
            if (v < -reach || v > 2 * reach) return false;
            paths.coords.push_back(v);
        }
    }
    return !paths.empty() && (!open || stroked);
}

// A stroke width as written: whole units of the path's coordinates, at most a page's side.
std::int64_t strokeWidthOf(QStringView text, const TracedInk& ink) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok && n > 0 && n <= std::int64_t{std::max(ink.width, ink.height)} * kTraceUnitsPerPixel ? n : 0;
}

}  // namespace

// One path element's data: letters and whole numbers, a subpath to a line.
void putPathData(QByteArray& out, const TracedInk::Paths& paths) {
    out.reserve(out.size() + qsizetype(paths.coords.size()) * 5 + 64);
    std::size_t at = 0;
    for (const TracedInk::Op op : paths.ops) {
        if (op == TracedInk::Move && at > 0 && out.back() == ' ') out.back() = '\n';
        out += letterOf(op);
        for (int i = 0; i < TracedInk::coordsOf(op); ++i) {
            out += ' ';
            putWholeNumber(out, paths.coords[at++]);
        }
        out += op == TracedInk::Close ? '\n' : ' ';
    }
}

QByteArray svgPage(const TracedInk& ink) {
    QByteArray out(kSvgPageHead);
    const QByteArray w = QByteArray::number(ink.width), h = QByteArray::number(ink.height);
    out += "<svg xmlns=\"" + QByteArray(kSvgNamespace) + "\" width=\"" + w + "px\" height=\"" + h +
           "px\" viewBox=\"0 0 " + w + " " + h + "\">\n";
    // Potrace turns a hole the other way round from the shape around it: the nonzero rule
    // leaves it white.
    if (!ink.shapes.empty()) {
        out += "<path fill=\"#000\" fill-rule=\"nonzero\" transform=\"" + QByteArray(kPathScale) + "\" d=\"";
        putPathData(out, ink.shapes);
        out += "\"/>\n";
    }
    // Centre lines end and turn round, as the page draws them.
    if (!ink.lines.empty()) {
        out += "<path fill=\"none\" stroke=\"#000\" stroke-width=\"" +
               QByteArray::number(qint64(ink.strokeWidth)) +
               "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" transform=\"" +
               QByteArray(kPathScale) + "\" d=\"";
        putPathData(out, ink.lines);
        out += "\"/>\n";
    }
    out += "</svg>\n";
    return out;
}

std::optional<TracedInk> readSvgPage(const QByteArray& document, QString* why) {
    auto refuse = [why](const char* reason) -> std::optional<TracedInk> {
        if (why) *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    if (document.size() > kMaxSvgPageBytes)
        return refuse("the SVG page is far larger than any this program writes");
    if (!document.startsWith(kSvgPageHead)) return refuse("not an SVG page of this program");
    QXmlStreamReader xml(document);
    if (!xml.readNextStartElement() || xml.name() != u"svg" ||
        xml.namespaceUri() != QLatin1String(kSvgNamespace))
        return refuse("not an SVG page of this program");
    TracedInk ink;
    const QXmlStreamAttributes svg = xml.attributes();
    ink.width = pixels(svg.value(QLatin1String("width")));
    ink.height = pixels(svg.value(QLatin1String("height")));
    const QString box = QStringLiteral("0 0 %1 %2").arg(ink.width).arg(ink.height);
    if (ink.width == 0 || ink.height == 0 || svg.value(QLatin1String("viewBox")) != box)
        return refuse("the SVG page's size is not one this program writes");
    // At most the filled shapes, then the stroked lines, each as written.
    while (xml.readNextStartElement()) {
        const QXmlStreamAttributes path = xml.attributes();
        auto is = [&](const char* name, const char* value) {
            return path.value(QLatin1String(name)) == QLatin1String(value);
        };
        const bool filled = is("fill", "#000") && is("fill-rule", "nonzero") && ink.shapes.empty() &&
                            ink.lines.empty();
        const std::int64_t width = strokeWidthOf(path.value(QLatin1String("stroke-width")), ink);
        const bool stroked = is("fill", "none") && is("stroke", "#000") && width > 0 &&
                             is("stroke-linecap", "round") && is("stroke-linejoin", "round") &&
                             ink.lines.empty();
        if (stroked) ink.strokeWidth = width;
        if (xml.name() != u"path" || !is("transform", kPathScale) || filled == stroked ||
            !readPathData(path.value(QLatin1String("d")).toLatin1(), ink, stroked,
                          stroked ? ink.lines : ink.shapes))
            return refuse("the SVG page was changed since this program wrote it");
        xml.skipCurrentElement();
    }
    if (xml.hasError()) return refuse("the SVG page is damaged or cut short");
    // The writer ends the file with the root element and a line end: anything more (text, a
    // comment, another document's bytes) was put there since.
    while (xml.readNext() != QXmlStreamReader::EndDocument)
        if (xml.hasError() || !xml.isWhitespace())
            return refuse("the SVG page was changed since this program wrote it");
    return ink;
}

void SaveSVG(const QByteArray& document, const QString& path, const WriteOptions& options) {
    refuseNulInName(path);
    if (document.isEmpty()) failSave(savestatus::InvalidParameter);
    // The page beside it may be written already: the cause says which of the two failed.
    const QString named = GetFileNamePart(path);
    if (!document.startsWith(kSvgPageHead)) {
        writePageFile(path, {document}, options, named);
        return;
    }
    // The digest record right after the mark.
    const QByteArrayView head(kSvgPageHead), rest = QByteArrayView(document).sliced(head.size());
    writePageFile(path, {head, svgDigestLine(pageDigest({head, rest})), rest}, options, named);
}

}  // namespace pv
