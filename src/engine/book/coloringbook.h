// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A printable book: coloring pages laid one per sheet into a single PDF.

#include "engine/book/booklayout.h"
#include "engine/base/types.h"

#include <QString>

#include <memory>

namespace pv {

// What a book is made of beyond its pages. All off by default: then a book is its pages alone.
struct BookOptions {
    Paper paper = Paper::A4;
    // Every page on a right-hand sheet with a blank back, so a printer printing both sides
    // never puts a picture on the back of another.
    bool oneSided = false;
    // A first sheet with the title and the book's first pages, small.
    bool cover = false;
    QString title;  // the cover's; empty (or only spaces) for kDefaultBookTitle
    // The cover's font (TrueType); empty for the Liberation Sans among the program's resources.
    QString fontFile;
};

inline const char kDefaultBookTitle[] = "My coloring book";
// A cover shows at most this many pages: more would be too small to tell apart.
inline constexpr int kCoverPages = 12;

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
    ColoringBook(const QString& path, const BookOptions& options);
    ~ColoringBook();  // without a successful close() the target is left as it was
    ColoringBook(const ColoringBook&) = delete;
    ColoringBook& operator=(const ColoringBook&) = delete;

    // False when the page cannot be added (the file cannot be written, the picture is empty);
    // close() then reports why. An Outline page is traced into vector paths.
    bool addPage(const GrayImage& page, PageStyle style = PageStyle::Filter);
    // The same with a sheet made beforehand for this book's paper.
    bool addSheet(const BookSheet& sheet);
    int pageCount() const;  // the coloring pages, without the cover and blank sheets
    Paper paper() const;
    const BookOptions& options() const;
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
