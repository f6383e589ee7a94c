// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Page row: what makes a page easier to color beyond the filter sliders (the style, filter
// or Outlines with their detail and line width, Auto, the page size, removing specks). It owns
// its controls; the window reads one PageOptions value from it and hears one signal whenever
// that value changes.

#include "engine/base/types.h"

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace pv {

// A style's and a line width's names as the row offers them, which is how the settings store
// them.
QString styleName(PageStyle style);
QString lineWidthName(LineWidth width);

class PageOptionsRow : public QGroupBox {
    Q_OBJECT
public:
    explicit PageOptionsRow(QWidget* parent = nullptr);

    // The options as the controls stand now.
    PageOptions options() const;
    // Whether the black, gradient and gray sliders make the page; Auto chooses them itself and
    // Outlines do without them.
    bool usesFilterSliders() const;
    // Whether Outlines is the style.
    bool outlines() const;

    // Restoring stored choices. setMaxSide refuses (false) a size the row does not offer.
    void setAutoValues(bool on);
    bool setMaxSide(int side);
    void setDespeckle(bool on);
    // setStyleNamed and setLineWidthNamed refuse (false) a name the row does not offer, as
    // setDetail does a detail out of its bounds.
    bool setStyleNamed(const QString& name);
    bool setDetail(int detail);
    bool setLineWidthNamed(const QString& name);

    // The values Auto chose for the photo shown; nothing is shown while Auto is off.
    void showChosenValues(const FilterSettings& used);

    // The names the row shows, as the settings store them.
    QString styleName() const;
    QString lineWidthName() const;

signals:
    // One control changed, by the user or by a restore.
    void changed(const PageOptions& options);

private:
    void controlChanged();
    void enableForStyle();

    QComboBox* styleCombo_ = nullptr;      // the filter, or Outlines (item data: PageStyle)
    QSpinBox* detailSpin_ = nullptr;       // Outlines: a young child's page to an adult's
    QComboBox* lineWidthCombo_ = nullptr;  // Outlines: the lines' weight (item data: LineWidth)
    QCheckBox* autoCheck_ = nullptr;       // values chosen per photo
    QLabel* autoValuesLabel_ = nullptr;    // the values Auto chose for the photo shown
    QComboBox* pageSizeCombo_ = nullptr;   // the page's long edge (item data: pixels, 0 original)
    QCheckBox* despeckleCheck_ = nullptr;  // remove specks
};

}  // namespace pv
