// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a book's sheets back for the book tests: rendered with poppler-utils and compared with
// the page drawn where the book should have put it.

#include "engine/book/booklayout.h"

#include <QImage>
#include <QString>

namespace pvtest {

inline constexpr int kRenderDpi = 150;

// Sheet number (from 1) of the PDF as pdftoppm prints it in gray, at kRenderDpi.
QImage renderSheet(const QString& pdf, int number, const QString& prefix);
// The sheet drawn here the way the book should have drawn it, at the rendering's size.
QImage expectedSheet(const pv::GrayImage& page, const pv::BookPlacement& place, QSize size);
double meanAbsDifference(const QImage& a, const QImage& b);

}  // namespace pvtest
