// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/progressbar.h"

#include <algorithm>
#include <cmath>

namespace pv {

namespace {
constexpr int kSteps = 10000;  // hundredths of a percent
}

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    // Ten thousand steps let the bar move by hundredths of a percent.
    setRange(0, kSteps);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
}

void ProgressBar::setPercent(double percent) {
    percent_ = percent;
    // percent() keeps the value as given; the bar gets it clamped and rounded, so 12.5 becomes
    // 1250 and 150 becomes 10000.
    setValue(static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0) * kSteps / 100.0)));
}

void ProgressBar::setCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    update();
    emit captionChanged(caption_);
}

}  // namespace pv
