// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a book holds, as poppler-utils read it back: its sheets' paper and its pictures.

#include "testsupport.h"

#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

namespace pvtest {

struct BookInfo {
    int pages = -1;             // "Pages:" of pdfinfo; -1 when it says none
    std::vector<QSizeF> sheets; // every sheet's size in points, in order
    QStringList pictures;       // every embedded picture as "WIDTHxHEIGHT COLOR", in order
};

inline BookInfo readBook(const QString& pdf) {
    BookInfo book;
    const QString summary = pdfInfo(pdf);
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)\\n")).match(summary);
    if (!pages.hasMatch()) return book;
    book.pages = pages.captured(1).toInt();
    const QString sizes = runTool(QStringLiteral("pdfinfo"),
                                  {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                   QString::number(book.pages), pdf});
    const QRegularExpression sizeLine(
        QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    for (auto it = sizeLine.globalMatch(sizes); it.hasNext();) {
        const auto m = it.next();
        book.sheets.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    // Rows of "page num type width height color ...", after two heading lines.
    const QStringList rows = pdfImages(pdf).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 2; i < rows.size(); ++i) {
        const QStringList f = rows[i].split(u' ', Qt::SkipEmptyParts);
        if (f.size() > 5) book.pictures << f[3] + u'x' + f[4] + u' ' + f[5];
    }
    return book;
}

}  // namespace pvtest
