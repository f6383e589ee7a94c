// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A control of the window, reached by its designer name (its object name); a benchmark that
// misses one stops at once instead of timing nothing.

#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace pvbench {

template <typename W>
W* control(const QWidget& form, const char* objectName) {
    W* widget = form.findChild<W*>(QLatin1String(objectName));
    if (!widget) {
        std::fprintf(stderr, "the window has no control %s of that type\n", objectName);
        std::abort();
    }
    return widget;
}

}  // namespace pvbench
