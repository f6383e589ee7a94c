// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/book/coverfont.h"

#include "engine/book/pdfwriter.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>
#include <zlib.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <set>
#include <vector>

namespace pv {
namespace {

QByteArray hex4(unsigned v) { return QByteArray::number(v, 16).rightJustified(4, '0').toUpper(); }

QByteArray utf16Hex(const QString& text) {
    QByteArray out;
    for (QChar c : text) out += hex4(c.unicode());
    return out;
}

}  // namespace

struct CoverFont::Fonts {
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    unsigned upem = 1000;
    ~Fonts() {
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
};

CoverFont::CoverFont(const QString& fontFile) {
    QFile file(fontFile);
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("the cover's font %1 cannot be read (%2)").arg(fontFile, file.errorString());
        return;
    }
    // The blob owns the font's bytes and frees them itself, when the last face made from it
    // lets it go (or at once, when it cannot be made).
    auto* bytes = new QByteArray(file.readAll());
    hb_ = std::make_unique<Fonts>();
    hb_->blob = hb_blob_create_or_fail(bytes->constData(), unsigned(bytes->size()),
                                       HB_MEMORY_MODE_READONLY, bytes,
                                       [](void* owned) { delete static_cast<QByteArray*>(owned); });
    if (hb_->blob) hb_->face = hb_face_create(hb_->blob, 0);
    if (!hb_->face || hb_face_get_glyph_count(hb_->face) == 0) {
        error_ = QStringLiteral("the cover's font %1 is not a font").arg(fontFile);
        hb_.reset();
        return;
    }
    hb_->upem = std::max(1u, hb_face_get_upem(hb_->face));
    hb_->font = hb_font_create(hb_->face);  // scaled in font units
}

CoverFont::~CoverFont() = default;

CoverFont::Line CoverFont::shape(const QString& text) { return shape(text, true); }

double CoverFont::width(const QString& text) { return shape(text, false).width; }

CoverFont::Line CoverFont::shape(const QString& text, bool keep) {
    Line line;
    if (!hb_) return line;
    const double perEm = 1.0 / hb_->upem;
    hb_position_t ascender = 0;
    hb_ot_metrics_get_position(hb_->font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascender);
    line.ascent = ascender * perEm;

    hb_buffer_t* buffer = hb_buffer_create();
    const int length = int(text.size());
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.utf16()), length, 0, length);
    hb_buffer_guess_segment_properties(buffer);
    // Joiners and variation selectors shape the glyphs around them but draw nothing: kept, they
    // would become the space glyph and give it their cluster's text (a space copied out as the
    // emoji the font lacks).
    hb_buffer_set_flags(buffer, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
    hb_shape(hb_->font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);

    // Where each glyph's characters end: the next cluster's start, in either direction.
    std::set<unsigned> starts;
    for (unsigned i = 0; i < count; ++i) starts.insert(info[i].cluster);
    std::set<unsigned> named;  // clusters whose text a glyph already carries

    QByteArray show = "[";
    bool open = false;  // inside <...>
    for (unsigned i = 0; i < count; ++i) {
        const unsigned glyph = info[i].codepoint;
        if (glyph == 0) continue;  // a character the font lacks: left out, never a box
        const auto next = starts.upper_bound(info[i].cluster);
        const unsigned end = next == starts.end() ? unsigned(length) : *next;
        // A cluster's text goes with its first glyph (the others of a cluster add none).
        const bool first = named.insert(info[i].cluster).second;
        if (keep) {
            QString& stands = used_[glyph];
            if (first && stands.isEmpty()) stands = text.mid(info[i].cluster, end - info[i].cluster);
        }
        if (!open) show += '<';
        open = true;
        show += hex4(glyph);
        // The shaped advance (kerning) against the font's own width, in thousandths of an em.
        const hb_position_t nominal = hb_font_get_glyph_h_advance(hb_->font, glyph);
        const long adjust = std::lround(double(nominal - pos[i].x_advance) * 1000.0 * perEm);
        if (adjust != 0) {
            show += "> " + QByteArray::number(qlonglong(adjust)) + ' ';
            open = false;
        }
        line.width += pos[i].x_advance * perEm;
    }
    if (open) show += '>';
    show += ']';
    hb_buffer_destroy(buffer);
    line.show = show;
    return line;
}

int CoverFont::write(PdfWriter& pdf) {
    if (!hb_) {
        pdf.fail(error_);
        return 0;
    }
    const double scale = 1000.0 / hb_->upem;
    const auto units = [scale](double v) { return QByteArray::number(qlonglong(std::lround(v * scale))); };

    // Only the glyphs the cover uses, at their own ids, so the ids shown need no map.
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input) throw std::bad_alloc();
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    for (const auto& [glyph, text] : used_) hb_set_add(glyphs, glyph);
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    hb_face_t* subset = hb_subset_or_fail(hb_->face, input);
    hb_subset_input_destroy(input);
    // HarfBuzz says only that it failed: a font it cannot cut is as likely as memory.
    if (!subset) throw std::runtime_error("the font could not be cut down to the title's letters");
    hb_blob_t* blob = hb_face_reference_blob(subset);
    unsigned size = 0;
    const char* data = hb_blob_get_data(blob, &size);
    const QByteArray program(data, qsizetype(size));
    hb_blob_destroy(blob);
    hb_face_destroy(subset);
    if (program.isEmpty()) throw std::runtime_error("the font cut down to the title's letters is empty");

    // A subset's name carries a tag of six capitals, here from the glyphs it holds.
    QByteArray tag;
    std::uint32_t h = 2166136261u;
    for (const auto& [glyph, text] : used_) h = (h ^ glyph) * 16777619u;
    for (int i = 0; i < 6; ++i, h /= 26) tag += char('A' + h % 26);
    const QByteArray name = "/" + tag + "+LiberationSans";

    hb_position_t ascender = 0, descender = 0, capHeight = 0;
    hb_ot_metrics_get_position(hb_->font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascender);
    hb_ot_metrics_get_position(hb_->font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descender);
    if (!hb_ot_metrics_get_position(hb_->font, HB_OT_METRICS_TAG_CAP_HEIGHT, &capHeight))
        capHeight = ascender;
    double xMin = 0, yMin = descender, xMax = 0, yMax = ascender;
    QByteArray widths;
    for (const auto& [glyph, text] : used_) {
        hb_glyph_extents_t e{};
        if (hb_font_get_glyph_extents(hb_->font, glyph, &e)) {
            xMin = std::min(xMin, double(e.x_bearing));
            xMax = std::max(xMax, double(e.x_bearing + e.width));
            yMax = std::max(yMax, double(e.y_bearing));
            yMin = std::min(yMin, double(e.y_bearing + e.height));
        }
        widths += QByteArray::number(glyph) + " [" +
                  units(hb_font_get_glyph_h_advance(hb_->font, glyph)) + "] ";
    }

    QByteArray cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<QByteArray> pairs;
    for (const auto& [glyph, text] : used_)
        if (!text.isEmpty()) pairs.push_back("<" + hex4(glyph) + "> <" + utf16Hex(text) + ">\n");
    for (std::size_t at = 0; at < pairs.size(); at += 100) {  // at most 100 to a block
        const std::size_t n = std::min<std::size_t>(100, pairs.size() - at);
        cmap += QByteArray::number(qulonglong(n)) + " beginbfchar\n";
        for (std::size_t i = 0; i < n; ++i) cmap += pairs[at + i];
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

    const int type0 = pdf.newObject();
    const int cidFont = pdf.newObject();
    const int descriptor = pdf.newObject();
    const int fontFile = pdf.newObject();
    const int toUnicode = pdf.newObject();
    const auto ref = [](int n) { return QByteArray::number(n) + " 0 R"; };
    pdf.object(type0, "<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                          " /Encoding /Identity-H /DescendantFonts [" + ref(cidFont) +
                          "] /ToUnicode " + ref(toUnicode) + " >>");
    pdf.object(cidFont, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
                            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                            " /FontDescriptor " + ref(descriptor) +
                            " /CIDToGIDMap /Identity /DW 1000 /W [" + widths + "] >>");
    pdf.object(descriptor, "<< /Type /FontDescriptor /FontName " + name +
                               " /Flags 32 /FontBBox [" + units(xMin) + " " + units(yMin) + " " +
                               units(xMax) + " " + units(yMax) + "] /ItalicAngle 0 /Ascent " +
                               units(ascender) + " /Descent " + units(descender) + " /CapHeight " +
                               units(capHeight) + " /StemV 80 /FontFile2 " + ref(fontFile) + " >>");
    pdf.object(fontFile, "/Length1 " + QByteArray::number(program.size()) + " /Filter /FlateDecode",
               flateOf(program, Z_BEST_COMPRESSION));
    pdf.object(toUnicode, "/Filter /FlateDecode", flateOf(cmap, Z_BEST_COMPRESSION));
    return pdf.error().isEmpty() ? type0 : 0;
}

}  // namespace pv
