// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What tells this program's own files from anyone else's: every page carries a mark (a JPEG
// comment, a PNG text chunk, an SVG page's opening comment) and a digest of its own bytes, and
// every book names the program as its creator. A page is ours only while it is as it was
// written: edited in any way, even by a program that keeps the mark, it is the user's. Only a
// file of ours is ever replaced by a page or a book, or left out of a folder walk as one of
// ours; any other file at that name keeps its bytes.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <initializer_list>

namespace pv {

// The JPEG comment and the PNG "Software" text of every page.
inline constexpr char kPageMark[] = "Pencilvane coloring page";

// What an Outline page adds to it (a second JPEG comment, a PNG "Comment" text), so a book bound
// from it later draws its lines as paths rather than pixels.
inline constexpr char kOutlinePageMark[] = "Pencilvane outline page";
inline constexpr char kOutlinePngKey[] = "Comment";

// How every SVG page of ours starts: the mark is the comment right after the XML declaration.
inline constexpr char kSvgPageHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- Pencilvane coloring page -->\n";

// The record of a page's own bytes: "Pencilvane page digest <crc32 in hex> <size>", over every
// byte of the file but the record itself (a JPEG comment after the marks, a PNG text chunk
// before the picture data, an SVG comment after the mark).
inline constexpr char kPageDigestKey[] = "Pencilvane page digest";

struct PageDigest {
    quint32 crc = 0;
    quint64 size = 0;
    void add(QByteArrayView bytes);
};

// The digest of the pieces, one after the other.
PageDigest pageDigest(std::initializer_list<QByteArrayView> pieces);

enum class OwnFile { None, Page, Book };

// What the open file holds: a page of ours, a book of ours, or anything else.
// A page of ours carries its digest and still matches it, whatever its colours. Pages written
// before the digest count only in the shape this program gave them: a one-channel gray JPEG
// holding nothing but its JFIF header, its tables and our marks, a gray PNG holding nothing but
// its size, resolution and our marks, an SVG page exactly as written. (A user's picture in that
// very shape cannot be told from such a page; a camera's or an editor's EXIF, ICC profile or
// texts can.) Reads from the start of fd, whatever its offset: the headers from the first 4 KB,
// the whole file only to check a digest or an earlier SVG page.
OwnFile ownFileKind(int fd);

// The same for a path, opened without following a link (a link is nobody's page) and only when
// it is a regular file.
OwnFile ownFileKind(const QString& path);

// A JPEG with the page mark as a comment segment after its JFIF header: where to cut the
// encoder's bytes and what to put there.
qsizetype pageMarkOffset(const unsigned char* jpeg, std::size_t size);
QByteArray jpegPageMarkSegment();
QByteArray jpegOutlineMarkSegment();
// The digest record, written after the marks.
QByteArray jpegDigestSegment(const PageDigest& digest);

// A PNG's digest record goes right before its picture data: where that starts (the encoder's
// bytes), or -1 when it has none.
qsizetype pngDigestOffset(QByteArrayView png);
QByteArray pngDigestChunk(const PageDigest& digest);

// An SVG page's digest record, the line right after kSvgPageHead.
QByteArray svgDigestLine(const PageDigest& digest);

// Whether the open file is a JPEG or PNG page of ours marked as an Outline page, from its first
// 4 KB. Reads from the start of fd, whatever its offset.
bool isOutlinePage(int fd);

// For AtomicFile: refuses anything at the target but a page of ours, or a book of ours.
QString refuseAllButOurPage(int fd);
QString refuseAllButOurBook(int fd);

}  // namespace pv
