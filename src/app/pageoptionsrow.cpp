// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pageoptionsrow.h"

#include "app/designname.h"
#include "engine/base/settingbounds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace pv {

PageOptionsRow::PageOptionsRow(QWidget* parent) : QGroupBox(QStringLiteral("Page"), parent) {
    setObjectName(QStringLiteral("PageFrame"));
    // Pages a child can color: all off by default, so the sliders alone make the page.
    autoCheck_ = named(new QCheckBox(QStringLiteral("Auto")), "AutoCheck");
    autoCheck_->setToolTip(
        QStringLiteral("Choose the black, gradient and gray values for each "
                       "photo from its own edges"));
    pageSizeCombo_ = named(new QComboBox, "PageSizeCombo");
    for (const int side : setting::OfferedPageSides)
        pageSizeCombo_->addItem(side == 0 ? QStringLiteral("Original") : QString::number(side),
                                side);
    pageSizeCombo_->setToolTip(
        QStringLiteral("Reduce each photo so its long edge is at most this "
                       "many pixels: heavier lines, less texture"));
    despeckleCheck_ = named(new QCheckBox(QStringLiteral("Remove specks")), "DespeckleCheck");
    despeckleCheck_->setToolTip(QStringLiteral("Turn tiny dots of ink white"));
    autoValuesLabel_ = namedLabel("AutoValuesLabel", QString());
    autoValuesLabel_->setVisible(false);  // Auto starts off

    auto* row = new QHBoxLayout(this);
    row->addWidget(autoCheck_);
    row->addWidget(autoValuesLabel_);
    row->addSpacing(16);
    row->addWidget(namedLabel("PageSizeLabel", QStringLiteral("Page size")));
    row->addWidget(pageSizeCombo_);
    row->addSpacing(16);
    row->addWidget(despeckleCheck_);
    row->addStretch(1);

    connect(autoCheck_, &QCheckBox::toggled, this, &PageOptionsRow::controlChanged);
    connect(pageSizeCombo_, &QComboBox::currentIndexChanged, this,
            &PageOptionsRow::controlChanged);
    connect(despeckleCheck_, &QCheckBox::toggled, this, &PageOptionsRow::controlChanged);
}

PageOptions PageOptionsRow::options() const {
    PageOptions page;
    page.autoValues = autoCheck_->isChecked();
    page.maxSide = pageSizeCombo_->currentData().toInt();
    page.despeckle = despeckleCheck_->isChecked();
    return page;
}

bool PageOptionsRow::usesFilterSliders() const { return !autoCheck_->isChecked(); }

void PageOptionsRow::setAutoValues(bool on) { autoCheck_->setChecked(on); }

bool PageOptionsRow::setMaxSide(int side) {
    const int index = pageSizeCombo_->findData(side);
    if (index < 0) return false;
    pageSizeCombo_->setCurrentIndex(index);
    return true;
}

void PageOptionsRow::setDespeckle(bool on) { despeckleCheck_->setChecked(on); }

void PageOptionsRow::showChosenValues(const FilterSettings& used) {
    if (!autoCheck_->isChecked()) return;
    autoValuesLabel_->setText(QStringLiteral("black %1, gradient %2, gray %3")
                                  .arg(used.black)
                                  .arg(used.gradient)
                                  .arg(used.gray));
}

void PageOptionsRow::controlChanged() {
    // The values Auto chose are shown beside it, and only while it is on.
    const bool automatic = autoCheck_->isChecked();
    autoValuesLabel_->setVisible(automatic);
    if (!automatic) autoValuesLabel_->clear();
    emit changed(options());
}

}  // namespace pv
