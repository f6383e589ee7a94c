// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ProgressBar1: a percentage as a real number and a caption drawn exactly as given (a file
// name holding "%" is shown literally, not taken for a placeholder).

#include <QProgressBar>

namespace pv {

class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressBar(QWidget* parent = nullptr);

    void setPercent(double percent);
    double percent() const { return percent_; }
    void setCaption(const QString& caption);
    QString caption() const { return caption_; }

    QString text() const override { return caption_; }

signals:
    void captionChanged(const QString& caption);

private:
    double percent_ = 0;
    QString caption_;
};

}  // namespace pv
