// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/booksheets.h"

#include "testsupport.h"

#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace pvtest {

QImage renderSheet(const QString& pdf, int number, const QString& prefix) {
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QString::number(kRenderDpi), QStringLiteral("-gray"),
             QStringLiteral("-f"), QString::number(number), QStringLiteral("-l"),
             QString::number(number), QStringLiteral("-singlefile"), pdf, prefix});
    return QImage(prefix + QStringLiteral(".pgm")).convertToFormat(QImage::Format_Grayscale8);
}

namespace {

QImage asQImage(const pv::GrayImage& g) {
    return QImage(g.pixels.get(), g.width, g.height, g.stride(), QImage::Format_Grayscale8)
        .copy();
}

}  // namespace

QImage expectedSheet(const pv::GrayImage& page, const pv::BookPlacement& place, QSize size) {
    QImage sheet(size, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double unit = kRenderDpi / 25.4;
    const QRectF area(place.area.x() * unit, place.area.y() * unit, place.area.width() * unit,
                      place.area.height() * unit);
    p.translate(area.center());
    if (place.rotated) p.rotate(90);
    const double w = place.rotated ? area.height() : area.width();
    const double h = place.rotated ? area.width() : area.height();
    p.drawImage(QRectF(-w / 2, -h / 2, w, h), asQImage(page));
    p.end();
    return sheet.convertToFormat(QImage::Format_Grayscale8);
}

double meanAbsDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* rb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) sum += std::abs(int(ra[x]) - int(rb[x]));
    }
    return sum / (double(a.width()) * a.height());
}

}  // namespace pvtest
