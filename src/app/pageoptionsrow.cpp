// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pageoptionsrow.h"

#include "app/designname.h"
#include "engine/base/settingbounds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

namespace pv {

// Any style other than Outlines gets the name "Filter". These names are also the combo's item
// texts, which setStyleNamed matches against.
QString styleName(PageStyle style) {
    return style == PageStyle::Outlines ? QStringLiteral("Outlines") : QStringLiteral("Filter");
}

QString lineWidthName(LineWidth width) {
    switch (width) {
        case LineWidth::Thin: return QStringLiteral("Thin");
        // Medium leaves the switch to share the final return, which also answers for any value
        // outside the three enumerators.
        case LineWidth::Medium: break;
        case LineWidth::Bold: return QStringLiteral("Bold");
    }
    return QStringLiteral("Medium");
}

PageOptionsRow::PageOptionsRow(QWidget* parent) : QGroupBox(QStringLiteral("Page"), parent) {
    setObjectName(QStringLiteral("PageFrame"));
    // Pages a child can color: all off by default, so the sliders alone make the page.
    styleCombo_ = named(new QComboBox, "StyleCombo");
    // Filter is added first, so the combo starts on Filter. Each item's data holds the enum as an
    // int, which options() casts back.
    for (const PageStyle style : {PageStyle::Filter, PageStyle::Outlines})
        styleCombo_->addItem(pv::styleName(style), int(style));
    styleCombo_->setToolTip(
        QStringLiteral("Filter: the sliders' gray page. Outlines: closed black outlines "
                       "a paint bucket fills"));
    detailSpin_ = named(new QSpinBox, "DetailSpin");
    // The range and starting value come from setting::Detail, the same bounds setDetail checks, so
    // a restored value is never silently clamped by the spin box.
    detailSpin_->setRange(setting::Detail.min, setting::Detail.max);
    detailSpin_->setValue(setting::Detail.fallback);
    detailSpin_->setToolTip(QStringLiteral("From a young child's page (1): the subject's outline and its features, to an adult's (5): every detail"));
    lineWidthCombo_ = named(new QComboBox, "LineWidthCombo");
    for (const LineWidth width : {LineWidth::Thin, LineWidth::Medium, LineWidth::Bold})
        lineWidthCombo_->addItem(pv::lineWidthName(width), int(width));
    // Medium is selected by its item data, not by its position in the list.
    lineWidthCombo_->setCurrentIndex(lineWidthCombo_->findData(int(LineWidth::Medium)));
    lineWidthCombo_->setToolTip(QStringLiteral("How heavy the outlines print, at any page size"));
    autoCheck_ = named(new QCheckBox(QStringLiteral("Auto")), "AutoCheck");
    autoCheck_->setToolTip(
        QStringLiteral("Choose the black, gradient and gray values for each "
                       "photo from its own edges"));
    pageSizeCombo_ = named(new QComboBox, "PageSizeCombo");
    // A side of 0 is labelled "Original", but its item data is still the number itself. options()
    // reads that data as maxSide, and setMaxSide looks it up.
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
    row->addWidget(namedLabel("StyleLabel", QStringLiteral("Style")));
    row->addWidget(styleCombo_);
    row->addWidget(namedLabel("DetailLabel", QStringLiteral("Detail")));
    row->addWidget(detailSpin_);
    row->addWidget(lineWidthCombo_);
    row->addSpacing(16);
    row->addWidget(autoCheck_);
    row->addWidget(autoValuesLabel_);
    row->addSpacing(16);
    row->addWidget(namedLabel("PageSizeLabel", QStringLiteral("Page size")));
    row->addWidget(pageSizeCombo_);
    row->addSpacing(16);
    row->addWidget(despeckleCheck_);
    row->addStretch(1);

    // Every control leads to controlChanged, which updates the enabled states and the Auto label
    // and then emits changed with a fresh options().
    connect(styleCombo_, &QComboBox::currentIndexChanged, this, &PageOptionsRow::controlChanged);
    connect(detailSpin_, &QSpinBox::valueChanged, this, &PageOptionsRow::controlChanged);
    connect(lineWidthCombo_, &QComboBox::currentIndexChanged, this,
            &PageOptionsRow::controlChanged);
    connect(autoCheck_, &QCheckBox::toggled, this, &PageOptionsRow::controlChanged);
    // This sets the enabled states for the starting Filter style: Auto enabled, detail and line
    // width disabled.
    enableForStyle();
    connect(pageSizeCombo_, &QComboBox::currentIndexChanged, this,
            &PageOptionsRow::controlChanged);
    connect(despeckleCheck_, &QCheckBox::toggled, this, &PageOptionsRow::controlChanged);
}

// Every control is read afresh and nothing is cached, so the result is current even inside a
// changed handler.
PageOptions PageOptionsRow::options() const {
    PageOptions page;
    page.autoValues = autoCheck_->isChecked();
    page.maxSide = pageSizeCombo_->currentData().toInt();
    page.despeckle = despeckleCheck_->isChecked();
    page.style = PageStyle(styleCombo_->currentData().toInt());
    page.detail = detailSpin_->value();
    page.lineWidth = LineWidth(lineWidthCombo_->currentData().toInt());
    return page;
}

bool PageOptionsRow::outlines() const {
    return PageStyle(styleCombo_->currentData().toInt()) == PageStyle::Outlines;
}

// True only for Filter with Auto off. For example, Filter with Auto on gives false, because Auto
// picks the values itself.
bool PageOptionsRow::usesFilterSliders() const { return !outlines() && !autoCheck_->isChecked(); }

bool PageOptionsRow::setStyleNamed(const QString& name) {
    // The name is trimmed, then matched exactly and case-insensitively against the item texts, so
    // " outlines " finds "Outlines". "Outline" finds nothing and leaves the combo as it was.
    const int index = styleCombo_->findText(name.trimmed(), Qt::MatchFixedString);
    if (index < 0) return false;
    // QComboBox emits currentIndexChanged only when the index actually differs, so restoring the
    // style already shown emits no changed.
    styleCombo_->setCurrentIndex(index);
    return true;
}

bool PageOptionsRow::setDetail(int detail) {
    // A detail outside setting::Detail is refused instead of being clamped by the spin box.
    if (!setting::Detail.holds(detail)) return false;
    detailSpin_->setValue(detail);
    return true;
}

bool PageOptionsRow::setLineWidthNamed(const QString& name) {
    const int index = lineWidthCombo_->findText(name.trimmed(), Qt::MatchFixedString);
    if (index < 0) return false;
    lineWidthCombo_->setCurrentIndex(index);
    return true;
}

// The current item's text, the same string the free styleName gives for its style, so the stored
// name can be restored by setStyleNamed.
QString PageOptionsRow::styleName() const { return styleCombo_->currentText(); }
QString PageOptionsRow::lineWidthName() const { return lineWidthCombo_->currentText(); }

// Outlines need no filter values, so Auto has nothing to choose; detail and line width are
// the Outlines' own.
void PageOptionsRow::enableForStyle() {
    const bool drawn = outlines();
    // Disabling Auto does not uncheck it. options() still reports autoValues, and Auto takes
    // effect again once Filter is chosen.
    autoCheck_->setEnabled(!drawn);
    detailSpin_->setEnabled(drawn);
    lineWidthCombo_->setEnabled(drawn);
}

// toggled fires only on a real change, and that runs controlChanged.
void PageOptionsRow::setAutoValues(bool on) { autoCheck_->setChecked(on); }

bool PageOptionsRow::setMaxSide(int side) {
    // The size is found by item data, so only a side listed in setting::OfferedPageSides can be
    // set.
    const int index = pageSizeCombo_->findData(side);
    if (index < 0) return false;
    pageSizeCombo_->setCurrentIndex(index);
    return true;
}

void PageOptionsRow::setDespeckle(bool on) { despeckleCheck_->setChecked(on); }

void PageOptionsRow::showChosenValues(const FilterSettings& used) {
    // While Auto is not making the page, this does nothing, so values delivered late cannot refill
    // the label that controlChanged hid and cleared.
    if (!autoCheck_->isChecked() || outlines()) return;
    // Only the text is set here; controlChanged decides whether the label is visible.
    autoValuesLabel_->setText(QStringLiteral("black %1, gradient %2, gray %3")
                                  .arg(used.black)
                                  .arg(used.gradient)
                                  .arg(used.gray));
}

void PageOptionsRow::controlChanged() {
    // This runs on every control's change, not only the style's, and it is cheap to repeat.
    enableForStyle();
    // The values Auto chose are shown beside it, and only while it makes the page.
    const bool automatic = autoCheck_->isChecked() && !outlines();
    autoValuesLabel_->setVisible(automatic);
    // Because the label is cleared, turning Auto on again shows it empty until showChosenValues is
    // next called.
    if (!automatic) autoValuesLabel_->clear();
    // One emission per control signal, so a restore that changes three controls emits three times.
    emit changed(options());
}

}  // namespace pv
