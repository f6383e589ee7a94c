// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/formatnames.h"

#include <QUtf8StringView>
#include <algorithm>
#include <cstdint>
#include <string_view>

namespace pv {
namespace {

using namespace std::string_view_literals;

// A fixed run of bytes at a fixed place. Earlier entries win: the CR2 line comes before the
// TIFF one it also matches. Only files that no reader here took reach this table, so a format
// that some installed reader decodes (TIFF, WebP) is named only where that reader is missing.
struct Signature {
    // Where in the head the run must start; the entries at 8 count only in a file that begins with
    // RIFF.
    qsizetype at;
    std::string_view bytes;
    const char* name;
    // Goes into ContentName::picture: a picture format merely not read here, as opposed to a
    // document, video, sound or archive.
    bool picture;
};

constexpr Signature kSignatures[] = {
    {0, "%PDF-"sv, "a PDF document", false},
    {0, "%!PS"sv, "a PostScript document", false},
    {0, "{\\rtf"sv, "an RTF document", false},
    {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "an old Microsoft Office document (DOC, XLS or PPT)",
     false},
    {0, "\xFF\x0A"sv, "a JPEG XL picture", true},
    {0, "\0\0\0\x0CJXL \r\n\x87\n"sv, "a JPEG XL picture", true},
    {0, "\0\0\0\x0CjP  \r\n\x87\n"sv, "a JPEG 2000 picture", true},
    {0, "\xFF\x4F\xFF\x51"sv, "a JPEG 2000 picture", true},
    {0, "8BPS"sv, "a Photoshop document (PSD)", true},
    {0, "gimp xcf"sv, "a GIMP picture (XCF)", true},
    {0, "v/1\x01"sv, "an OpenEXR picture", true},
    {0, "qoif"sv, "a QOI picture", true},
    {0, "FUJIFILMCCD-RAW"sv, "a Fujifilm camera RAW photo (RAF)", true},
    {0, "II\x1A\0\0\0HEAPCCDR"sv, "a Canon camera RAW photo (CRW)", true},
    {0, "II*\0\x10\0\0\0CR"sv, "a Canon camera RAW photo (CR2)", true},
    {0, "IIRO"sv, "an Olympus camera RAW photo (ORF)", true},
    {0, "IIRS"sv, "an Olympus camera RAW photo (ORF)", true},
    {0, "MMOR"sv, "an Olympus camera RAW photo (ORF)", true},
    {0, "IIU\0"sv, "a Panasonic camera RAW photo (RW2)", true},
    {0, "FOVb"sv, "a Sigma camera RAW photo (X3F)", true},
    {0, "\0MRM"sv, "a Minolta camera RAW photo (MRW)", true},
    {0, "II*\0"sv, "a TIFF picture or camera RAW photo", true},
    {0, "MM\0*"sv, "a TIFF picture or camera RAW photo", true},
    {8, "WEBP"sv, "a WebP picture", true},
    {8, "AVI "sv, "an AVI video", false},
    {8, "WAVE"sv, "a WAV sound file", false},
    {0, "\x1A\x45\xDF\xA3"sv, "a Matroska or WebM video", false},
    {0, "\0\0\1\xBA"sv, "an MPEG video", false},
    {0, "OggS"sv, "an Ogg sound or video file", false},
    {0, "ID3"sv, "an MP3 sound file", false},
    {0, "fLaC"sv, "a FLAC sound file", false},
    {0, "\x1F\x8B"sv, "a gzip archive", false},
    {0, "7z\xBC\xAF\x27\x1C"sv, "a 7-Zip archive", false},
    {0, "Rar!\x1A\x07"sv, "a RAR archive", false},
    {0, "\177ELF"sv, "a program (ELF)", false},
};

// False when the head is too short to hold the run at that offset, so no entry reads past the end.
bool holds(const QByteArray& head, qsizetype at, std::string_view bytes) {
    return head.size() >= at + qsizetype(bytes.size()) &&
           std::equal(bytes.begin(), bytes.end(), head.constData() + at);
}

// Big-endian; the caller must make sure four bytes are there, as isoBrands does with its 12-byte
// minimum.
std::uint32_t be32(const QByteArray& b, qsizetype at) {
    auto byte = [&](qsizetype i) { return std::uint32_t(static_cast<unsigned char>(b[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The first brand hit wins, from the picture kinds down: "avif" with "mif1" gives AVIF. Only
// without a picture or QuickTime brand does the major brand choose. isoBrands puts that brand
// first, so the list is never empty here: {"M4A ", "isom"} gives an MP4 sound file.
ContentName isoName(const QByteArrayList& brands) {
    auto has = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (brands.contains(QByteArray(n))) return true;
        return false;
    };
    if (has({"avif"})) return {QStringLiteral("an AVIF picture"), true};
    if (has({"avis"})) return {QStringLiteral("an AVIF animation"), true};
    if (has({"heic", "heix", "heim", "heis"})) return {QStringLiteral("a HEIC picture"), true};
    if (has({"hevc", "hevx", "hevm", "hevs"}))
        return {QStringLiteral("a HEIC picture sequence"), true};
    if (has({"mif1", "mif2"})) return {QStringLiteral("a HEIF picture"), true};
    if (has({"msf1"})) return {QStringLiteral("a HEIF picture sequence"), true};
    if (has({"crx "})) return {QStringLiteral("a Canon camera RAW photo (CR3)"), true};
    if (has({"qt  "})) return {QStringLiteral("a QuickTime video (MOV)"), false};
    const QByteArray& major = brands.front();
    if (major.startsWith("M4A") || major.startsWith("M4B"))
        return {QStringLiteral("an MP4 sound file"), false};
    if (major.startsWith("3g")) return {QStringLiteral("a 3GP video"), false};
    return {QStringLiteral("an MP4 video"), false};
}

// An OpenDocument file stores its type uncompressed as the first entry; an Office Open XML one
// starts with its content list or its relations.
ContentName zipName(const QByteArray& head) {
    // Offset 30 is where a ZIP's first local header ends and the first entry's name begins; an
    // uncompressed "mimetype" entry is followed straight by its text.
    if (holds(head, 30, "mimetypeapplication/vnd.oasis.opendocument"sv))
        return {QStringLiteral("an OpenDocument file (ODT, ODS or ODP)"), false};
    if (holds(head, 30, "mimetypeapplication/epub+zip"sv))
        return {QStringLiteral("an EPUB e-book"), false};
    // The content list may be any entry, so it is looked for anywhere in the head; the folder
    // names are checked only as the first entry's name.
    if (head.contains("[Content_Types].xml") || holds(head, 30, "_rels/"sv) ||
        holds(head, 30, "word/"sv) || holds(head, 30, "xl/"sv) || holds(head, 30, "ppt/"sv))
        return {QStringLiteral("an Office document (DOCX, XLSX or PPTX)"), false};
    return {QStringLiteral("a ZIP archive"), false};
}

// Text: valid UTF-8 (a character cut by the end of the head aside) without control characters
// other than tabs, line and page ends.
bool isText(QByteArray head, bool cutShort) {
    if (head.isEmpty()) return false;
    // Every byte is checked before UTF-8 validity, so a NUL or other control character anywhere
    // rules text out even if the rest decodes.
    for (const char c : head) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != '\v') ||
            u == 0x7F)
            return false;
    }
    // Only a head cut at kContentHeadBytes may end mid-character, so only then are up to three
    // trailing bytes dropped, one per try: two bytes of a three-byte character fail twice, then
    // pass. The head is a copy, so the caller's bytes stay whole.
    for (int drop = 0; drop <= (cutShort ? 3 : 0) && !head.isEmpty(); ++drop) {
        if (QUtf8StringView(head).isValidUtf8()) return true;
        head.chop(1);
    }
    return false;
}

ContentName textName(const QByteArray& head) {
    // Only the first 1024 bytes count, with surrounding whitespace and a UTF-8 byte order mark
    // taken off; the lowered copy makes "<SVG" and "<!DOCTYPE svg" match too.
    QByteArray start = head.left(1024).trimmed();
    if (start.startsWith("\xEF\xBB\xBF")) start = start.mid(3).trimmed();
    const QByteArray lower = start.toLower();
    // An XML prolog counts as SVG only when "<svg" appears within those 1024 bytes; other XML
    // falls through to plain text.
    if (lower.startsWith("<svg") || lower.startsWith("<!doctype svg") ||
        (lower.startsWith("<?xml") && lower.contains("<svg")))
        return {QStringLiteral("an SVG drawing"), true};
    if (lower.startsWith("<!doctype html") || lower.startsWith("<html"))
        return {QStringLiteral("a web page (HTML)"), false};
    return {QStringLiteral("plain text"), false};
}

}  // namespace

QByteArrayList isoBrands(const QByteArray& head) {
    if (head.size() < 12 || !holds(head, 4, "ftyp"sv)) return {};
    // The box length must cover at least the size, type, major brand and minor version (16 bytes)
    // and come in whole four-byte brands.
    const qsizetype boxSize = be32(head, 0);
    if (boxSize < 16 || boxSize % 4 != 0) return {};
    QByteArrayList brands{head.mid(8, 4)};
    // Compatible brands follow the minor version and stop at the box's or the head's end: a
    // 24-byte box gives the major brand plus the brands at 16 and 20.
    for (qsizetype at = 16; at + 4 <= std::min(boxSize, head.size()); at += 4)
        brands << head.mid(at, 4);
    return brands;
}

ContentName contentName(const QByteArray& head) {
    const QByteArrayList brands = isoBrands(head);
    if (!brands.isEmpty()) return isoName(brands);
    for (const Signature& s : kSignatures) {
        // Those entries name a RIFF form type, so they count only inside a RIFF container.
        if (s.at == 8 && !holds(head, 0, "RIFF"sv)) continue;  // the RIFF kinds
        if (holds(head, s.at, s.bytes)) return {QString::fromLatin1(s.name), s.picture};
    }
    if (holds(head, 0, "PK\x03\x04"sv)) return zipName(head);
    if (isText(head, head.size() >= kContentHeadBytes)) return textName(head);
    return {};
}

}  // namespace pv
