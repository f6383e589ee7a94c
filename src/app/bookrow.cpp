// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/bookrow.h"

#include "app/designname.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>

namespace pv {

QString paperName(Paper paper) {
    switch (paper) {
        case Paper::A4: break;
        case Paper::Letter: return QStringLiteral("Letter");
    }
    return QStringLiteral("A4");
}

BookRow::BookRow(QWidget* parent) : QWidget(parent) {
    bookCheck_ =
        named(new QCheckBox(QStringLiteral("Also make a printable book (PDF)")), "BookCheck");
    bookCheck_->setToolTip(QStringLiteral("Every page of the run, in list order, one per sheet, in %1 "
                                          "beside the pages")
                               .arg(QLatin1String(kBookFileName)));
    paperCombo_ = named(new QComboBox, "PaperCombo");
    for (const Paper paper : {Paper::A4, Paper::Letter})
        paperCombo_->addItem(pv::paperName(paper), static_cast<int>(paper));
    paperCombo_->setCurrentIndex(paperCombo_->findData(static_cast<int>(defaultPaper())));
    paperCombo_->setToolTip(QStringLiteral("The paper the book is printed on"));
    paperCombo_->setEnabled(false);  // until a book is wanted

    // A row of the save options' grid: its margins are the grid's.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(bookCheck_);
    row->addWidget(paperCombo_);
    row->addStretch(1);

    connect(bookCheck_, &QCheckBox::toggled, this, &BookRow::controlChanged);
    connect(paperCombo_, &QComboBox::currentIndexChanged, this, &BookRow::controlChanged);
}

BookChoice BookRow::choice() const {
    BookChoice c;
    c.wanted = bookCheck_->isChecked();
    c.paper = static_cast<Paper>(paperCombo_->currentData().toInt());
    return c;
}

QString BookRow::paperName() const { return paperCombo_->currentText(); }

void BookRow::setWanted(bool on) { bookCheck_->setChecked(on); }

bool BookRow::setPaperNamed(const QString& name) {
    const int index = paperCombo_->findText(name.trimmed(), Qt::MatchFixedString);
    if (index < 0) return false;
    paperCombo_->setCurrentIndex(index);
    return true;
}

void BookRow::controlChanged() {
    paperCombo_->setEnabled(bookCheck_->isChecked());  // the paper matters only for a book
    emit changed(choice());
}

}  // namespace pv
