// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A printable book: coloring pages laid one per sheet into a single PDF.

#include "engine/output/atomicfile.h"
#include "engine/base/types.h"

#include <sys/types.h>

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

namespace pv {

enum class Paper { A4, Letter };

// The paper of the environment's locale (LC_PAPER): Letter where it is Letter (en_US, en_CA,
// es_MX...), A4 everywhere else, the C locale and locales the system lacks included.
Paper defaultPaper();

// The sheet in millimetres, portrait.
QSizeF paperSizeMm(Paper paper);

// The white border kept around every picture, so home printers do not cut it.
inline constexpr double kBookMarginMm = 12.0;
// Pixels finer than this on paper add bytes, not detail.
inline constexpr double kBookMaxDpi = 300.0;

// Where a picture of that size goes on a sheet: turned a quarter clockwise when that prints it
// larger, scaled to fill the area inside the margins with its proportions kept, centred.
struct BookPlacement {
    bool rotated = false;
    QRectF area;  // on the sheet, in millimetres from its top-left corner; the turned extent
    double scale = 0;  // millimetres per picture pixel
};
BookPlacement placeOnSheet(int width, int height, Paper paper);

// A page made ready for the book: placed, reduced to the printed resolution and compressed.
// Making it is most of a page's cost and needs nothing of the book, so the workers that make
// the pages make these too; the book then only writes bytes.
struct BookSheet {
    BookPlacement place;
    int width = 0;  // the pixels embedded, before any turn
    int height = 0;
    QByteArray flate;  // zlib stream of the rows, each led by the PNG "up" filter byte
    // Who may read a page of this photo (permission bits before the umask, as pageModeFor
    // gives): the book is made no more readable than the least readable of its pages.
    mode_t access = 0666;
    // Whose photo it is: a book of one owner's photos is theirs, like its pages.
    std::optional<WriteOptions::Owner> owner;
    bool isNull() const { return flate.isEmpty(); }
};

// Empty when the page is empty. Throws std::bad_alloc.
BookSheet prepareBookSheet(const GrayImage& page, Paper paper);

// The name of the book a run writes into its output folder.
inline const char kBookFileName[] = "Coloring-book-grayscale.pdf";

// Where a run's book goes in that folder: kBookFileName, or where a file that is not one of our
// books (or a link) has that name, the first numbered name ("Coloring-book-grayscale-2.pdf")
// that is free or holds a book of ours.
QString bookPathIn(const QString& folder);

// Streams pages into one PDF: each page is written to the file as it comes and not kept, so
// memory stays flat however long the book is. The PDF goes to an unnamed file in the target's
// folder (opened once, when the book is made) and replaces the target only at close(), so a
// failure leaves no partial file and an earlier book whole. Only a book of ours is ever
// replaced: any other file in the way (a foreign PDF, a page, a link) is left as it is.
class ColoringBook {
public:
    ColoringBook(const QString& path, Paper paper);
    ~ColoringBook();  // without a successful close() the target is left as it was
    ColoringBook(const ColoringBook&) = delete;
    ColoringBook& operator=(const ColoringBook&) = delete;

    // False when the page cannot be added (the file cannot be written, the picture is empty);
    // close() then reports why.
    bool addPage(const GrayImage& page);
    // The same with a sheet made beforehand for this book's paper.
    bool addSheet(const BookSheet& sheet);
    int pageCount() const;
    Paper paper() const;
    QString path() const;
    // Why the book cannot be written; empty while all is well. Known from the start when the
    // file cannot be created.
    QString error() const;
    // Finishes the PDF and puts it in place. False, with the reason in error, when the book has
    // no pages or anything failed; the target is then untouched.
    bool close(QString* error = nullptr);

private:
    struct State;
    std::unique_ptr<State> d_;
};

}  // namespace pv
