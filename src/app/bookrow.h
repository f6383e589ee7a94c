// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The book row under the save options: whether a run also makes a printable book, its paper,
// one-sided sheets and a cover with its title, and whether Outline pages are also written as
// SVG, which prints at any size as the book does. It owns its controls; the window reads one
// BookChoice from it and hears one signal whenever that changes.

#include "engine/book/coloringbook.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace pv {

struct BookChoice {
    bool wanted = false;           // also make a printable book (PDF)
    Paper paper = Paper::A4;       // its paper, kept while no book is wanted
    bool oneSided = false;         // each page on a right-hand sheet with a blank back
    bool cover = false;            // a first sheet with the title and the pages, small
    QString title;                 // the cover's, as typed; empty for the default
    bool svg = false;              // Outline pages also written as SVG beside each page

    // The book a run makes, none when no book is wanted.
    std::optional<BookOptions> book() const;
};

// A paper's name as the row offers it.
QString paperName(Paper paper);

class BookRow : public QWidget {
    Q_OBJECT
public:
    explicit BookRow(QWidget* parent = nullptr);

    // The choice as the controls stand now.
    BookChoice choice() const;
    // The paper's name as the list shows it (and the settings store it).
    QString paperName() const;

    // Restoring stored choices. setPaperNamed refuses (false) a paper the row does not offer;
    // case and blanks around the name do not matter.
    void setWanted(bool on);
    void setOneSided(bool on);
    void setCover(bool on);
    void setTitle(const QString& title);
    void setSvg(bool on);
    // SVG pages are traced Outline pages: the choice counts only while Outlines is the style.
    void setOutlinesChosen(bool outlines);
    bool setPaperNamed(const QString& name);

signals:
    // One control changed, by the user or by a restore.
    void changed(const BookChoice& choice);

private:
    void controlChanged();

    QCheckBox* bookCheck_ = nullptr;   // also make a printable book (PDF)
    QComboBox* paperCombo_ = nullptr;  // the book's paper (item data: Paper)
    QCheckBox* oneSidedCheck_ = nullptr;
    QCheckBox* coverCheck_ = nullptr;
    QLineEdit* titleEdit_ = nullptr;   // the cover's title
    QCheckBox* svgCheck_ = nullptr;    // Outline pages also as SVG
};

}  // namespace pv
