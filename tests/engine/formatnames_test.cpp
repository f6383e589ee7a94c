// SPDX-License-Identifier: GPL-3.0-or-later
// What a file no reader takes is named in the loader's message, from its first bytes.

#include "engine/formats/formatnames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <ostream>

#include "engine/formats/loader/pictureloader.h"
#include "engine/base/types.h"
#include "testsupport.h"

namespace {

// Takes an explicit length so that bytes after a zero byte stay in the array; a plain literal
// turned into a QByteArray ends at its first zero byte.
QByteArray bytes(const char* data, qsizetype size) { return QByteArray(data, size); }

// An ISO media file's first box: 'ftyp', a major brand, a version, compatible brands.
QByteArray ftyp(const QByteArray& major, const QByteArray& compatible) {
    // The box counts its 4-byte size, 'ftyp', the 4-byte major brand and the 4-byte version before
    // the compatible brands: e.g. 12 bytes of brands give 28.
    const qsizetype size = 16 + compatible.size();
    QByteArray b(4, '\0');
    // Only the lowest byte of the big-endian size is set, so the compatible brands must stay under
    // 240 bytes, and major must be four bytes long for the fields to line up.
    b[3] = char(size);
    // The 64 trailing bytes lie past the end that the box's size states.
    return b + "ftyp" + major + QByteArray(4, '\0') + compatible + QByteArray(64, '\x11');
}

// A ZIP's first local file header, its entry name at offset 30.
QByteArray zipEntry(const QByteArray& name, const QByteArray& content = {}) {
    QByteArray b("PK\x03\x04", 4);
    // The 22 zero bytes cover the version, flags, method, time, date, CRC and both sizes, which
    // puts the name length at offset 26.
    b += QByteArray(22, '\0');
    // The name length goes in its low byte only, followed by a zero extra-field length, so the
    // name starts at offset 30 and the content follows it directly.
    b += char(name.size()) + QByteArray(1, '\0') + QByteArray(2, '\0');
    return b + name + content + QByteArray(40, '\x01');
}

struct Case {
    const char* what;
    QByteArray head;
    const char* name;  // empty: unknown
    bool picture;
};
// Lets gtest show each parameter by its description rather than by its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// picture is true for content that holds a picture even when no reader here takes it, as with JPEG
// XL or the camera RAW formats.
const Case kCases[] = {
    {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj", "a PDF document", false},
    {"PostScript", "%!PS-Adobe-3.0\n", "a PostScript document", false},
    {"JPEG XL codestream", bytes("\xFF\x0A\xFA\x7F\x01\x90", 6), "a JPEG XL picture", true},
    {"JPEG XL container", bytes("\0\0\0\x0CJXL \r\n\x87\n\0\0\0\x14", 16), "a JPEG XL picture",
     true},
    {"JPEG 2000", bytes("\0\0\0\x0CjP  \r\n\x87\n\0\0\0\x14", 16), "a JPEG 2000 picture", true},
    {"Photoshop", bytes("8BPS\0\x01\0\0\0\0\0\0\0\x03", 14), "a Photoshop document (PSD)", true},
    {"GIMP", "gimp xcf v011\0", "a GIMP picture (XCF)", true},
    {"HEIC", ftyp("heic", "mif1heic"), "a HEIC picture", true},
    {"HEIF, HEVC named only among the compatible brands", ftyp("mif1", "heicmiaf"),
     "a HEIC picture", true},
    {"AVIF", ftyp("avif", "mif1miafMA1B"), "an AVIF picture", true},
    {"HEIF of another coding", ftyp("mif1", "mif1"), "a HEIF picture", true},
    {"HEIC sequence without a still picture", ftyp("hevc", "msf1hevc"), "a HEIC picture sequence",
     true},
    {"AVIF animation without a still picture", ftyp("avis", "msf1avis"), "an AVIF animation", true},
    {"Canon CR3", ftyp("crx ", "crx isom"), "a Canon camera RAW photo (CR3)", true},
    {"Canon CR2", bytes("II*\0\x10\0\0\0CR\x02\0", 12), "a Canon camera RAW photo (CR2)", true},
    {"Fujifilm RAF", "FUJIFILMCCD-RAW 0201", "a Fujifilm camera RAW photo (RAF)", true},
    {"Olympus ORF", bytes("IIRO\x08\0\0\0", 8), "an Olympus camera RAW photo (ORF)", true},
    {"Panasonic RW2", bytes("IIU\0\x08\0\0\0", 8), "a Panasonic camera RAW photo (RW2)", true},
    {"TIFF-based RAW (NEF, ARW, DNG)", bytes("MM\0*\0\0\0\x08", 8),
     "a TIFF picture or camera RAW photo", true},
    {"MP4", ftyp("isom", "isomiso2avc1mp41"), "an MP4 video", false},
    {"QuickTime", ftyp("qt  ", "qt  "), "a QuickTime video (MOV)", false},
    {"3GP", ftyp("3gp4", "isom3gp4"), "a 3GP video", false},
    {"M4A", ftyp("M4A ", "M4A mp42isom"), "an MP4 sound file", false},
    {"Matroska", bytes("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01", 9), "a Matroska or WebM video",
     false},
    {"AVI", bytes("RIFF\x10\0\0\0AVI LIST", 16), "an AVI video", false},
    {"WAV", bytes("RIFF\x10\0\0\0WAVEfmt ", 16), "a WAV sound file", false},
    {"ZIP", zipEntry("notes.txt"), "a ZIP archive", false},
    {"ODT", zipEntry("mimetype", "application/vnd.oasis.opendocument.text"),
     "an OpenDocument file (ODT, ODS or ODP)", false},
    {"DOCX", zipEntry("[Content_Types].xml"), "an Office document (DOCX, XLSX or PPTX)", false},
    {"DOCX, relations first", zipEntry("_rels/.rels"), "an Office document (DOCX, XLSX or PPTX)",
     false},
    {"old Word", bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10),
     "an old Microsoft Office document (DOC, XLS or PPT)", false},
    {"gzip", bytes("\x1F\x8B\x08\0", 4), "a gzip archive", false},
    {"program",
     bytes("\x7F"
           "ELF\x02\x01\x01",
           7),
     "a program (ELF)", false},
    {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "an SVG drawing", true},
    {"SVG after an XML declaration",
     "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<svg width=\"10\"/>",
     "an SVG drawing", true},
    {"HTML", "<!DOCTYPE html>\n<html><body>hi</body></html>", "a web page (HTML)", false},
    {"plain text", "Shopping list:\n\teggs\r\n\tcaf\xC3\xA9 au lait\n", "plain text", false},
    {"plain text cut inside a character", QByteArray(pv::kContentHeadBytes - 1, 'a') + "\xC3",
     "plain text", false},
    // Unknown: today's message stays.
    {"binary noise", bytes("\x01\x02\x03\x04\xFE\xFD\x00\x10", 8), "", false},
    {"text with a control character",
     "abc\x01"
     "def",
     "", false},
    {"Latin-1 text (not UTF-8)", "caf\xE9 au lait", "", false},
    {"short ftyp box",
     bytes("\0\0\0\x08"
           "ftyp",
           8),
     "", false},
};

class ContentNames : public ::testing::TestWithParam<Case> {};

// contentName sees only the head bytes, never a file name, so the result must come from the
// content alone.
TEST_P(ContentNames, NamedFromTheFirstBytes) {
    const Case& c = GetParam();
    const pv::ContentName n = pv::contentName(c.head);
    // An empty expected name means contentName must return an empty name.
    EXPECT_EQ(n.name.toStdString(), c.name);
    EXPECT_EQ(n.picture, c.picture);
}

INSTANTIATE_TEST_SUITE_P(FormatNames, ContentNames, ::testing::ValuesIn(kCases));

// The loader's message keeps its shape and number, and adds the name; unknown content keeps
// the message as it was. These are files no reader here takes, whatever their names.
TEST(FormatNames, LoaderMessageNamesWhatTheFileIs) {
    pvtest::ensureCoreApplication();
    pvtest::ScratchDir dir;
    // Every file has a picture suffix that its content does not match.
    const struct {
        const char* file;
        QByteArray bytes;
        const char* reason;
    } files[] = {
        {"scan.jpg", "%PDF-1.4\n1 0 obj\n", "not a picture file (it is a PDF document)"},
        {"holiday.jpg", ftyp("isom", "isomiso2avc1mp41"),
         "not a picture file (it is an MP4 video)"},
        {"photo.jxl", bytes("\xFF\x0A\xFA\x7F\x01\x90", 6),
         "not a picture format this program reads (it is a JPEG XL picture)"},
        {"letter.png", zipEntry("[Content_Types].xml"),
         "not a picture file (it is an Office document (DOCX, XLSX or PPTX))"},
        {"notes.jpg", "just some words\n", "not a picture file (it is plain text)"},
        {"noise.jpg", bytes("\x01\x02\x03\x04\xFE\xFD\x00\x10", 8), "not a picture file"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const QString path = dir.path(QString::fromLatin1(f.file));
        ASSERT_TRUE(pvtest::writeBytes(path, f.bytes));
        try {
            pv::loadPicture(path);
            ADD_FAILURE() << "loaded";
        } catch (const pv::EngineError& e) {
            // Every refusal here, whether the content is named or not, carries the same error
            // number.
            EXPECT_EQ(e.number(), pv::errnum::InvalidPicture);
            // The reason follows the content's picture flag: JPEG XL, a picture, gets "not a
            // picture format this program reads", and the others get "not a picture file". A named
            // content adds "(it is ...)", while the unknown noise adds nothing.
            EXPECT_EQ(e.description(),
                      QStringLiteral("Cannot load \"%1\": %2.")
                          .arg(QDir::toNativeSeparators(path), QString::fromLatin1(f.reason)));
        }
    }
}

}  // namespace
