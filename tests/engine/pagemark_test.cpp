// SPDX-License-Identifier: GPL-3.0-or-later
// Which files are ours: a page only while its bytes are those it was written with, an earlier
// page only in the shape this program gave it, a book only with our name near its start.

#include "engine/base/types.h"
#include "engine/formats/jpeg/jpegwriter.h"
#include "engine/formats/png/pngwriter.h"
#include "engine/formats/pagemark/pagemark.h"
#include "jpegfixtures.h"
#include "testsupport.h"

#include <turbojpeg.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <vector>

namespace {

using pv::OwnFile;

// A width × height gray page whose values x × 9 + y × 5 wrap past 255 (23 × 9 + 15 × 5 = 282
// becomes 26); pixels are written through the stride.
pv::GrayImage smallGray(int width = 24, int height = 16) {
    pv::GrayImage g = pv::GrayImage::allocate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            g.pixels[std::size_t(y) * std::size_t(g.stride()) + std::size_t(x)] = std::uint8_t(x * 9 + y * 5);
    return g;
}

// Saves smallGray in the given format and style with default extra settings and returns the file's
// bytes.
QByteArray savedPage(pv::OutputFormat format, pv::PageStyle style = pv::PageStyle::Filter) {
    pvtest::ScratchDir dir;
    const QString path = dir.path(format == pv::OutputFormat::Png ? "p.png" : "p.jpg");
    if (format == pv::OutputFormat::Png)
        pv::SavePNG(smallGray(), path, {}, style);
    else
        pv::SaveJPG(smallGray(), path, 85, {}, nullptr, style);
    return pvtest::readBytes(path);
}

// ownFileKind takes a path, so the bytes go to a scratch file first; a failed write fails the
// test, but the kind is still asked for.
OwnFile kindOf(const QByteArray& bytes) {
    pvtest::ScratchDir dir;
    const QString path = dir.path("file");
    EXPECT_TRUE(pvtest::writeBytes(path, bytes));
    return pv::ownFileKind(path);
}

// --- JPEG ------------------------------------------------------------------------------------

QByteArray segment(unsigned char marker, const QByteArray& body) {
    // A JPEG marker segment: 0xFF, the marker, then a big-endian length that counts its own two
    // bytes and the body but not the marker; a body of 5006 bytes gives 5008, bytes 0x13 0x90.
    const qsizetype length = body.size() + 2;
    return QByteArray("\xFF", 1) + char(marker) + char(length >> 8) + char(length & 0xFF) + body;
}

// The encoders' files start with SOI and an 18-byte JFIF header.
constexpr qsizetype kAfterJfif = 20;

QByteArray afterJfif(const QByteArray& jpeg, const QByteArray& segments) {
    // Puts the segments right after the JFIF header, ahead of the encoder's other segments.
    return jpeg.left(kAfterJfif) + segments + jpeg.mid(kAfterJfif);
}

// The comment segment whose text starts with `text`, as it stands in the file.
QByteArray commentIn(const QByteArray& jpeg, const QByteArray& text) {
    // The text is taken to start the body, so the FF FE marker sits four bytes before it with the
    // length between; the result is empty when the text is missing (indexOf gives −1) or is not in
    // a comment.
    const qsizetype body = jpeg.indexOf(text);
    if (body < 4 || jpeg.mid(body - 4, 2) != "\xFF\xFE") return {};
    const int length = static_cast<unsigned char>(jpeg[body - 2]) << 8 | static_cast<unsigned char>(jpeg[body - 1]);
    // The segment is the marker plus the length it names: length + 2 bytes.
    return jpeg.mid(body - 4, length + 2);
}

QByteArray without(QByteArray bytes, const QByteArray& part) {
    // Removes only the first match; an empty part, as when a segment was not found, removes
    // nothing.
    return part.isEmpty() ? bytes : bytes.remove(bytes.indexOf(part), part.size());
}

QImage colourPicture() { return pvtest::makeTestPicture(24, 16, 7); }

QByteArray grayJpeg() {
    // A gray JPEG made directly by the encoder, carrying no marks.
    return pvtest::turboJpeg(colourPicture().convertToFormat(QImage::Format_Grayscale8), TJSAMP_GRAY);
}

struct FileCase {
    const char* name;
    QByteArray bytes;
    OwnFile kind;
};

// Each JPEG a page's name may hold: ours while it is as written, whatever its colours; an
// earlier page only as the encoder made it with nothing but our marks; a user's picture never,
// even gray or carrying our comments.
TEST(PageMark, JpegPagesAreOursOnlyAsWritten) {
    const QByteArray page = savedPage(pv::OutputFormat::Jpeg);
    // The page mark and the digest record, each as a whole comment segment.
    const QByteArray mark = commentIn(page, pv::kPageMark);
    const QByteArray digest = commentIn(page, pv::kPageDigestKey);
    ASSERT_FALSE(mark.isEmpty());
    ASSERT_FALSE(digest.isEmpty());
    const QByteArray earlier = without(page, digest);  // marked, from before the digest
    const QByteArray colour = pvtest::turboJpeg(colourPicture(), TJSAMP_420);
    QByteArray changed = page;
    // Flips one bit ten bytes before the end, inside the coded picture rather than the headers.
    changed[changed.size() - 10] = char(changed[changed.size() - 10] ^ 0x10);
    // 5000 bytes of EXIF move the frame header past the first 4 KB; smallExif keeps it near the
    // start.
    const QByteArray exif = segment(0xE1, QByteArray("Exif\0\0", 6) + QByteArray(5000, '\0'));
    const QByteArray smallExif = segment(0xE1, QByteArray("Exif\0\0", 6) + QByteArray(40, '\0'));
    // An ICC profile segment with 300 bytes of profile data.
    const QByteArray icc = segment(0xE2, QByteArray("ICC_PROFILE\0", 12) + QByteArray(300, '\1'));
    QByteArray otherSize = page;
    // The digest text ends with the byte count, so its last character is the count's last digit;
    // swapping it for another digit names another size while the CRC stays as it was.
    const qsizetype sizeDigit = page.indexOf(digest) + digest.size() - 1;
    otherSize[sizeDigit] = otherSize[sizeDigit] == '9' ? '8' : '9';
    // A colour page by design: marked, and its digest over every other byte.
    const QByteArray colourHead = colour.left(kAfterJfif), colourRest = colour.mid(kAfterJfif);
    // The digest covers head, mark and rest, every byte but its own segment, and sits right after
    // the mark.
    const QByteArray colourPage =
        colourHead + mark + pv::jpegDigestSegment(pv::pageDigest({colourHead, mark, colourRest})) + colourRest;

    // Fill bytes 0xFF before a marker are allowed in JPEG and must not hide the mark, while a mark
    // length of 0x7FFF runs past the end of the file and must not count as a mark.
    const std::vector<FileCase> cases = {
        {"a page as written", page, OwnFile::Page},
        {"an Outline page as written", savedPage(pv::OutputFormat::Jpeg, pv::PageStyle::Outlines), OwnFile::Page},
        {"a page with colours by design and its digest", colourPage, OwnFile::Page},
        {"a page coloured by an editor that keeps its comments", afterJfif(colour, mark + digest), OwnFile::None},
        {"a page with one bit of its picture changed", changed, OwnFile::None},
        {"a page cut short", page.left(page.size() - 100), OwnFile::None},
        {"a page whose digest names another size", otherSize, OwnFile::None},
        {"a page without its mark", without(page, mark), OwnFile::None},
        {"an earlier marked gray page", earlier, OwnFile::Page},
        {"an earlier page from before the mark", grayJpeg(), OwnFile::Page},
        {"an earlier marked page with fill bytes before the mark",
         QByteArray(earlier).insert(kAfterJfif, "\xFF\xFF\xFF"), OwnFile::Page},
        {"a marked colour picture without a digest", afterJfif(colour, mark), OwnFile::None},
        {"a user's gray picture with EXIF", afterJfif(grayJpeg(), smallExif), OwnFile::None},
        {"a user's gray picture with an ICC profile", afterJfif(grayJpeg(), icc), OwnFile::None},
        {"a user's gray picture with a comment", afterJfif(grayJpeg(), segment(0xFE, "by me")), OwnFile::None},
        {"a marked gray picture whose EXIF pushes the frame header past 4 KB", afterJfif(grayJpeg(), mark + exif),
         OwnFile::None},
        {"a marked gray picture cut within its mark", afterJfif(grayJpeg(), mark).left(kAfterJfif + 12),
         OwnFile::None},
        {"a mark whose length runs past the file",
         grayJpeg().left(kAfterJfif) + QByteArray(mark).replace(2, 2, "\x7F\xFF"), OwnFile::None},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kindOf(c.bytes), c.kind);
    }
}

// The record is a comment after the marks, its text the CRC-32 of every other byte and their
// count, so any program can check a page.
TEST(PageMark, AJpegPageRecordsTheDigestOfItsOtherBytes) {
    // Both styles must record the digest the same way.
    for (const pv::PageStyle style : {pv::PageStyle::Filter, pv::PageStyle::Outlines}) {
        const QByteArray page = savedPage(pv::OutputFormat::Jpeg, style);
        const QByteArray digest = commentIn(page, pv::kPageDigestKey);
        const QByteArray rest = without(page, digest);
        // zlib's CRC-32 from an initial 0, over the page with its digest segment removed.
        const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(rest.constData()), uInt(rest.size()));
        // The body is the key, a space, the CRC as eight lowercase hex digits padded with zeros, a
        // space, and the byte count in decimal.
        EXPECT_EQ(digest.mid(4), QByteArray(pv::kPageDigestKey) + ' ' +
                                     QByteArray::number(qulonglong(crc), 16).rightJustified(8, '0') + ' ' +
                                     QByteArray::number(rest.size()));
        // Right after the marks, where a walk's first read finds it.
        const QByteArray outline = style == pv::PageStyle::Outlines ? commentIn(page, pv::kOutlinePageMark)
                                                                    : QByteArray();
        // After the 20-byte JFIF header come the page mark, then the outline mark on Outlines
        // pages, then the digest.
        EXPECT_EQ(page.indexOf(digest), kAfterJfif + commentIn(page, pv::kPageMark).size() + outline.size());
    }
}

// --- PNG -------------------------------------------------------------------------------------

QByteArray chunk(const char* type, const QByteArray& data) {
    // A PNG chunk: a four-byte big-endian data length, the type, the data, then the CRC-32 of type
    // and data, which leaves out the length.
    QByteArray c;
    for (int shift = 24; shift >= 0; shift -= 8) c += char(quint32(data.size()) >> shift & 0xFF);
    c += QByteArray(type) + data;
    const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(c.constData() + 4), uInt(c.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) c += char(quint32(crc) >> shift & 0xFF);
    return c;
}

// The chunk holding `text` (a tEXt key and its value, or any data), as it stands in the file.
QByteArray chunkHolding(const QByteArray& png, const QByteArray& text) {
    // The text must start the chunk's data, with the length eight bytes before it and the type
    // four; text found before offset 8, or not found at all, gives empty.
    const qsizetype data = png.indexOf(text);
    if (data < 8) return {};
    const quint32 length = quint32(static_cast<unsigned char>(png[data - 8])) << 24 |
                           quint32(static_cast<unsigned char>(png[data - 7])) << 16 |
                           quint32(static_cast<unsigned char>(png[data - 6])) << 8 |
                           static_cast<unsigned char>(png[data - 5]);
    // The chunk is length, type, data and CRC: data length + 12 bytes.
    return png.mid(data - 8, qsizetype(length) + 12);
}

QByteArray beforeIdat(const QByteArray& png, const QByteArray& chunks) {
    // Points at the length field of the first IDAT chunk, four bytes before its type, so the new
    // chunks go in front of the picture data.
    const qsizetype idat = png.indexOf("IDAT") - 4;
    return png.left(idat) + chunks + png.mid(idat);
}

// Writes the picture to memory with Qt's PNG writer, each pair as a text entry.
QByteArray qtPng(const QImage& picture, const QList<std::pair<QString, QString>>& texts = {}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    for (const auto& [key, value] : texts) writer.setText(key, value);
    EXPECT_TRUE(writer.write(picture));
    return bytes;
}

TEST(PageMark, PngPagesAreOursOnlyAsWritten) {
    const QByteArray page = savedPage(pv::OutputFormat::Png);
    // The mark is the Software text whose value is kPageMark; the key and its NUL separator start
    // the chunk data.
    const QByteArray mark = chunkHolding(page, QByteArray("Software\0", 9) + pv::kPageMark);
    const QByteArray digest = chunkHolding(page, pv::kPageDigestKey);
    ASSERT_FALSE(mark.isEmpty());
    ASSERT_FALSE(digest.isEmpty());
    const QByteArray earlier = without(page, digest);
    const QImage gray = colourPicture().convertToFormat(QImage::Format_Grayscale8);
    const QByteArray marked = qtPng(colourPicture(), {{"Software", pv::kPageMark}});
    QByteArray changed = page;
    const qsizetype idat = page.indexOf("IDAT");
    // Flips the lowest bit ten bytes past the IDAT type, six bytes into the compressed picture
    // data.
    changed[idat + 10] = char(changed[idat + 10] ^ 0x01);
    // An iCCP chunk: profile name icc, its NUL, compression method 0, then 40 bytes of profile.
    const QByteArray icc = chunk("iCCP", QByteArray("icc\0\0", 5) + QByteArray(40, 'x'));
    const QByteArray colourPage = [&] {
        // The digest covers the whole marked file and goes in where pngDigestOffset says, so it
        // covers every byte but its own chunk.
        const qsizetype at = pv::pngDigestOffset(marked);
        return marked.left(at) + pv::pngDigestChunk(pv::pageDigest({marked})) + marked.mid(at);
    }();

    // The cut file keeps bytes only up to the end of the key Software, so it ends inside the
    // mark's chunk.
    const std::vector<FileCase> cases = {
        {"a page as written", page, OwnFile::Page},
        {"an Outline page as written", savedPage(pv::OutputFormat::Png, pv::PageStyle::Outlines), OwnFile::Page},
        {"a page with colours by design and its digest", colourPage, OwnFile::Page},
        {"a page coloured by an editor that keeps its texts", beforeIdat(marked, digest), OwnFile::None},
        {"a page with one bit of its picture changed", changed, OwnFile::None},
        {"an earlier marked gray page", earlier, OwnFile::Page},
        {"an earlier page from before the mark", without(earlier, mark), OwnFile::Page},
        {"a marked colour picture without a digest", marked, OwnFile::None},
        {"a user's gray picture with a text", qtPng(gray, {{"Author", "me"}}), OwnFile::None},
        {"a user's gray picture with an ICC profile", beforeIdat(qtPng(gray), icc), OwnFile::None},
        {"a user's gray picture with EXIF", beforeIdat(qtPng(gray), chunk("eXIf", QByteArray(30, 'e'))),
         OwnFile::None},
        {"a marked gray picture cut within its mark", earlier.left(page.indexOf("Software") + 8), OwnFile::None},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kindOf(c.bytes), c.kind);
    }
}

// --- books -----------------------------------------------------------------------------------

TEST(PageMark, ABookNamesUsNearItsStart) {
    // A document info object naming the creator.
    const QByteArray info = "1 0 obj\n<< /Creator (Pencilvane) >>\nendobj\n";
    // A book needs the %PDF- header and our creator within the first KB; 1100 spaces push the
    // creator past it.
    const std::vector<FileCase> cases = {
        {"our creator right after the header", "%PDF-1.4\n" + info, OwnFile::Book},
        {"our creator past the first KB", "%PDF-1.4\n" + QByteArray(1100, ' ') + info, OwnFile::None},
        {"no PDF header", "% " + info, OwnFile::None},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kindOf(c.bytes), c.kind);
    }
}

}  // namespace
