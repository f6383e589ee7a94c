// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every control of the window carries its designer name as its object name: tests, the
// skin's style sheet and the pointer feedback reach it by that name.

#include <QLabel>
#include <QLatin1String>
#include <QString>

namespace pv {

template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

inline QLabel* namedLabel(const char* name, const QString& text) {
    return named(new QLabel(text), name);
}

}  // namespace pv
