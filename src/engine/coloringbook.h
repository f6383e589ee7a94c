#pragma once
// A printable book: coloring pages laid one per sheet into a single PDF.

#include "engine/types.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

namespace pv {

enum class Paper { A4, Letter };

// Letter where the locale measures in inches (US, imperial), A4 everywhere else.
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

// Streams pages into one PDF: each page is drawn into the file as it comes and not kept, so
// memory stays flat however long the book is. The PDF goes to a temporary file beside the
// target and replaces it only at close(), so a failure leaves no partial file and an earlier
// book whole.
class ColoringBook {
public:
    ColoringBook(const QString& path, Paper paper);
    ~ColoringBook();  // without a successful close() the target is left as it was
    ColoringBook(const ColoringBook&) = delete;
    ColoringBook& operator=(const ColoringBook&) = delete;

    // False when the page cannot be added (the file cannot be written, the picture is empty);
    // close() then reports why.
    bool addPage(const GrayImage& page);
    int pageCount() const;
    // Finishes the PDF and puts it in place. False, with the reason in error, when the book has
    // no pages or anything failed; the target is then untouched.
    bool close(QString* error = nullptr);

private:
    struct State;
    std::unique_ptr<State> d_;
};

}  // namespace pv
