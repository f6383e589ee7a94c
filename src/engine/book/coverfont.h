// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The font a book's cover sets its title in: text shaped into glyphs (HarfBuzz), and the font
// embedded in the PDF cut down to those glyphs, as a Type0 font with Identity-H encoding and a
// ToUnicode map, so any text the font can draw prints and can be searched and copied.

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>

namespace pv {

class PdfWriter;

class CoverFont {
public:
    // Reads a TrueType font file; error() says why when it cannot.
    explicit CoverFont(const QString& fontFile);
    ~CoverFont();
    CoverFont(const CoverFont&) = delete;
    CoverFont& operator=(const CoverFont&) = delete;

    const QString& error() const { return error_; }

    struct Line {
        QByteArray show;   // the operands of TJ: an array of glyph ids and kerning
        double width = 0;  // in ems
        double ascent = 0;  // of the font, in ems
        bool isEmpty() const { return width <= 0; }
    };
    // The text as one line. Characters the font has no glyph for are left out.
    Line shape(const QString& text);
    // The width of that line in ems, its glyphs not kept for the font written.
    double width(const QString& text);

    // Writes the font's objects for the glyphs shaped so far; the Type0 font's object number,
    // 0 on failure (the writer then holds the reason).
    int write(PdfWriter& pdf);

private:
    Line shape(const QString& text, bool keep);

    struct Fonts;
    std::unique_ptr<Fonts> hb_;
    QString error_;
    std::map<unsigned, QString> used_;  // glyph id -> the text it stands for
};

}  // namespace pv
