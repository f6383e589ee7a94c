// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What tells this program's own files from anyone else's: every page carries a mark (a JPEG
// comment, a PNG text chunk, an SVG page's opening comment) and every book names the program as its creator. Only such a file
// is ever replaced by a page or a book, or left out of a folder walk as one of ours; any other
// file at that name keeps its bytes.

#include <QByteArray>
#include <QString>

#include <cstddef>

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

enum class OwnFile { None, Page, Book };

// What the open file holds, from its first 4 KB: a page of ours (marked, or from before the
// mark a one-channel gray JPEG or PNG, which is all this program ever wrote; an SVG page only
// marked), a book of ours,
// or anything else. Reads from the start of fd, whatever its offset.
OwnFile ownFileKind(int fd);

// The same for a path, opened without following a link (a link is nobody's page) and only when
// it is a regular file.
OwnFile ownFileKind(const QString& path);

// A JPEG with the page mark as a comment segment after its JFIF header: where to cut the
// encoder's bytes and what to put there.
qsizetype pageMarkOffset(const unsigned char* jpeg, std::size_t size);
QByteArray jpegPageMarkSegment();
QByteArray jpegOutlineMarkSegment();

// Whether the open file is a JPEG or PNG page of ours marked as an Outline page, from its first
// 4 KB. Reads from the start of fd, whatever its offset.
bool isOutlinePage(int fd);

// For AtomicFile: refuses anything at the target but a page of ours, or a book of ours.
QString refuseAllButOurPage(int fd);
QString refuseAllButOurBook(int fd);

}  // namespace pv
