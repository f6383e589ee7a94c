// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/bookrow.h"

#include "app/designname.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>

namespace pv {

QString paperName(Paper paper) {
    switch (paper) {
        case Paper::A4: break;
        case Paper::Letter: return QStringLiteral("Letter");
    }
    return QStringLiteral("A4");
}

// The book check is the only control enabled here; each other control is enabled later, the svg
// check by setOutlinesChosen and the rest by controlChanged. A restore that leaves the book check
// unchecked emits no toggled, so those controls correctly stay disabled.
BookRow::BookRow(QWidget* parent) : QWidget(parent) {
    bookCheck_ =
        named(new QCheckBox(QStringLiteral("Also make a printable book (PDF)")), "BookCheck");
    bookCheck_->setToolTip(QStringLiteral("Every page of the run, in list order, one per sheet, in %1 "
                                          "beside the pages")
                               .arg(QLatin1String(kBookFileName)));
    paperCombo_ = named(new QComboBox, "PaperCombo");
    // Each item carries its Paper as int data, which choice() casts back. This list sets only the
    // display order, and each item's text is what setPaperNamed and paperName() match and report.
    for (const Paper paper : {Paper::A4, Paper::Letter})
        paperCombo_->addItem(pv::paperName(paper), static_cast<int>(paper));
    // The default is selected by its data rather than its index, so it holds wherever that paper
    // sits in the list.
    paperCombo_->setCurrentIndex(paperCombo_->findData(static_cast<int>(defaultPaper())));
    paperCombo_->setToolTip(QStringLiteral("The paper the book is printed on"));
    oneSidedCheck_ = named(new QCheckBox(QStringLiteral("One-sided")), "OneSidedCheck");
    oneSidedCheck_->setToolTip(
        QStringLiteral("For printing on both sides: every page on a right-hand sheet with a "
                       "blank back, so markers never bleed into the next picture"));
    coverCheck_ = named(new QCheckBox(QStringLiteral("Cover")), "CoverCheck");
    coverCheck_->setToolTip(QStringLiteral("A first sheet with the title and the book's pages, small"));
    titleEdit_ = named(new QLineEdit, "TitleEdit");
    titleEdit_->setPlaceholderText(QLatin1String(kDefaultBookTitle));
    titleEdit_->setToolTip(QStringLiteral("The title on the cover"));
    svgCheck_ = named(new QCheckBox(QStringLiteral("SVG pages")), "SvgCheck");
    svgCheck_->setToolTip(QStringLiteral("Outlines: also write each page's lines as vector "
                                         "paths, NAME-grayscale.svg beside the page"));
    // Changing enabled states emits nothing, so these lines never reach controlChanged or the
    // changed signal.
    svgCheck_->setEnabled(false);  // until Outlines is the style
    paperCombo_->setEnabled(false);  // until a book is wanted
    oneSidedCheck_->setEnabled(false);
    coverCheck_->setEnabled(false);
    titleEdit_->setEnabled(false);

    // A row of the save options' grid: its margins are the grid's.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(bookCheck_);
    row->addWidget(paperCombo_);
    row->addSpacing(12);
    row->addWidget(oneSidedCheck_);
    row->addSpacing(12);
    row->addWidget(coverCheck_);
    row->addWidget(titleEdit_, 1);
    row->addSpacing(12);
    row->addWidget(svgCheck_);

    // Every control, the svg check and the title included, goes through controlChanged. That
    // method re-derives the enabled states and emits one complete BookChoice, so a restore through
    // the setters is heard exactly like a user's change.
    connect(bookCheck_, &QCheckBox::toggled, this, &BookRow::controlChanged);
    connect(paperCombo_, &QComboBox::currentIndexChanged, this, &BookRow::controlChanged);
    connect(oneSidedCheck_, &QCheckBox::toggled, this, &BookRow::controlChanged);
    connect(coverCheck_, &QCheckBox::toggled, this, &BookRow::controlChanged);
    connect(titleEdit_, &QLineEdit::textChanged, this, &BookRow::controlChanged);
    connect(svgCheck_, &QCheckBox::toggled, this, &BookRow::controlChanged);
}

// Every control is read whether or not it is enabled. Paper, sheets, cover, title and svg
// therefore keep and report their last values while no book is wanted.
BookChoice BookRow::choice() const {
    BookChoice c;
    c.wanted = bookCheck_->isChecked();
    // The cast back relies on the int item data that the constructor stored for each paper.
    c.paper = static_cast<Paper>(paperCombo_->currentData().toInt());
    c.oneSided = oneSidedCheck_->isChecked();
    c.cover = coverCheck_->isChecked();
    c.title = titleEdit_->text();
    c.svg = svgCheck_->isChecked();
    return c;
}

// The svg flag is deliberately left out of BookOptions: Form1::choices copies it into the page
// settings on its own, whether or not a book is wanted.
std::optional<BookOptions> BookChoice::book() const {
    if (!wanted) return std::nullopt;
    BookOptions options;
    options.paper = paper;
    options.oneSided = oneSided;
    options.cover = cover;
    options.title = title;
    return options;
}

// Each item was added with paperName(paper) as its text, so this equals the free paperName of the
// selected paper.
QString BookRow::paperName() const { return paperCombo_->currentText(); }

void BookRow::setWanted(bool on) { bookCheck_->setChecked(on); }
void BookRow::setOneSided(bool on) { oneSidedCheck_->setChecked(on); }
void BookRow::setCover(bool on) { coverCheck_->setChecked(on); }
void BookRow::setTitle(const QString& title) { titleEdit_->setText(title); }
void BookRow::setSvg(bool on) { svgCheck_->setChecked(on); }
// Only the enabled state changes; the check mark is kept, and choice().svg still reports it while
// the check is disabled.
void BookRow::setOutlinesChosen(bool outlines) { svgCheck_->setEnabled(outlines); }

bool BookRow::setPaperNamed(const QString& name) {
    // The name is trimmed first, and MatchFixedString compares case-insensitively. For example, "
    // letter " becomes "letter" and matches "Letter" at index 1, while an unknown name yields -1
    // and leaves the selection as it was.
    const int index = paperCombo_->findText(name.trimmed(), Qt::MatchFixedString);
    if (index < 0) return false;
    // If this changes the index, currentIndexChanged runs controlChanged, which emits changed.
    paperCombo_->setCurrentIndex(index);
    return true;
}

void BookRow::controlChanged() {
    // The paper, sheets and cover matter only for a book; the title only with a cover.
    const bool wanted = bookCheck_->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{paperCombo_, oneSidedCheck_, coverCheck_})
        w->setEnabled(wanted);
    // For example, with the book wanted and the cover unchecked, the title is disabled but keeps
    // its text for a later cover.
    titleEdit_->setEnabled(wanted && coverCheck_->isChecked());
    // The enabled states are settled before emitting, so a listener sees the controls already in
    // their new state.
    emit changed(choice());
}

}  // namespace pv
