// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/picturebox.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pv {

PictureBox::PictureBox(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    // With Base as the background role and auto-fill on, the box is painted in the palette's base
    // colour behind the picture or message.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PictureBox::setPicture(const QImage& fitted, const QImage& full) {
    // The 100 % view survives only when the new full picture has the old one's size. A null full
    // picture or any other size returns to the fitted view.
    if (full.isNull() || full.size() != main_.full.size()) zoomed_ = false;
    main_ = {fitted, full};
    // A new picture replaces any message, which would otherwise be painted instead and would block
    // zooming through canZoom.
    message_.clear();
    updateCursor();
    update();
}

void PictureBox::setComparePicture(const QImage& fitted, const QImage& full) {
    compare_ = {fitted, full};
    if (comparing_) update();
}

void PictureBox::setMessage(const QString& text) {
    // clear() drops both pictures and the zoom first. Its update() is deferred, so the repaint
    // already sees the new text.
    clear();
    message_ = text;
}

void PictureBox::clear() {
    main_ = {};
    compare_ = {};
    message_.clear();
    zoomed_ = false;
    updateCursor();
    update();
}

void PictureBox::setView(bool zoomed, QPointF center) {
    // A zoom request is dropped when no full picture exists or a message shows. When unzoomed, the
    // centre is reset to a null point.
    zoomed = zoomed && canZoom();
    center = zoomed ? clamped(center) : QPointF();
    if (zoomed == zoomed_ && center == center_) return;
    zoomed_ = zoomed;
    center_ = center;
    updateCursor();
    update();
}

QSizeF PictureBox::viewSize() const {
    // contentsRect is in logical pixels. For example, 800x600 at ratio 2 is 1600x1200 device
    // pixels, each showing one picture pixel at 100 %.
    return QSizeF(contentsRect().size()) * devicePixelRatioF();
}

// A picture smaller than the view stays centred; a larger one cannot be moved past its edges.
QPointF PictureBox::clamped(QPointF c) const {
    const QSizeF view = viewSize();
    const QSizeF pic = main_.full.size();
    auto clamp1 = [](qreal v, qreal viewLen, qreal picLen) {
        // For example, with a view 1000 wide and a picture 3000 wide, x stays within [500, 2500].
        // With a picture 600 wide, x is always 300.
        return picLen <= viewLen ? picLen / 2 : std::clamp(v, viewLen / 2, picLen - viewLen / 2);
    };
    return {clamp1(c.x(), view.width(), pic.width()), clamp1(c.y(), view.height(), pic.height())};
}

QRect PictureBox::viewRect() const {
    if (!zoomed_) return {};
    const QSizeF view = viewSize();
    const QPointF c = clamped(center_);
    const QRect pic = main_.full.rect();
    // For example, a picture 600 wide in a view 1000 wide gives a left edge of -200. Intersecting
    // trims the rectangle to 0..600.
    const QRect wanted(int(std::lround(c.x() - view.width() / 2)),
                       int(std::lround(c.y() - view.height() / 2)), int(view.width()),
                       int(view.height()));
    return wanted.intersected(pic);
}

QRect PictureBox::fitRect(const QSize& picture) const {
    const QRect area = contentsRect();
    // The picture is scaled to the contents, keeping its aspect ratio and enlarging if needed,
    // then centred using integer division.
    const QSize size = picture.scaled(area.size(), Qt::KeepAspectRatio);
    return {area.x() + (area.width() - size.width()) / 2,
            area.y() + (area.height() - size.height()) / 2, size.width(), size.height()};
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    const QRect area = contentsRect();
    // Clipping keeps the picture and message off the frame drawn just before.
    p.setClipRect(area);
    if (!message_.isEmpty()) {
        p.setPen(palette().color(QPalette::Text));
        p.drawText(area.adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
    }
    // The compare picture is used only while the right button is held and it has at least one
    // image.
    const bool useCompare = comparing_ && !(compare_.fitted.isNull() && compare_.full.isNull());
    const Picture& shown = useCompare ? compare_ : main_;
    if (zoomed_) {
        const QRect part = viewRect();
        // viewRect is in the main picture's pixels, so a compare picture of another full size, or
        // one without a full image, draws nothing while zoomed.
        if (shown.full.size() != main_.full.size() || part.isEmpty()) return;
        // Only the visible part is copied and drawn, one picture pixel per device pixel.
        QImage visible = shown.full.copy(part);
        const qreal dpr = devicePixelRatioF();
        // Giving the copy the device ratio makes the painter draw one picture pixel per device
        // pixel.
        visible.setDevicePixelRatio(dpr);
        const QSizeF view = viewSize();
        // When the picture is smaller than the view, half of the leftover space, converted back to
        // logical pixels, centres it.
        const QPointF margin(std::max(0.0, (view.width() - part.width()) / 2) / dpr,
                             std::max(0.0, (view.height() - part.height()) / 2) / dpr);
        p.drawImage(QPointF(area.topLeft()) + margin, visible);
        return;
    }
    const QImage& image = shown.fitted.isNull() ? shown.full : shown.fitted;
    if (image.isNull()) return;
    // The target is taken from the main full size when there is one, so the compare and main
    // pictures cover the same rectangle.
    const QRect target = fitRect(main_.full.isNull() ? image.size() : main_.full.size());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    emit resized();
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // Holding the right button shows the compare picture until release, zoomed or not. The
        // press is not passed on to QFrame.
        comparing_ = true;
        update();
        return;
    }
    if (event->button() != Qt::LeftButton || !canZoom()) {
        QFrame::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    dragging_ = false;
    pressPos_ = event->position();
    // Drags are measured from this press point and this centre, not from the last move.
    pressCenter_ = clamped(center_);
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !zoomed_) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    const QPointF delta = event->position() - pressPos_;
    // Movement shorter than the platform's drag distance still counts as a click, which toggles
    // the zoom on release.
    if (!dragging_ && delta.manhattanLength() < QApplication::startDragDistance()) return;
    dragging_ = true;
    updateCursor();
    // The mouse delta is in logical pixels, so it is scaled to picture pixels. Subtracting it
    // makes the picture follow the mouse.
    const QPointF center = clamped(pressCenter_ - delta * devicePixelRatioF());
    if (center == center_) return;
    center_ = center;
    update();
    emit viewChanged(zoomed_, center_);
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        comparing_ = false;
        update();
        return;
    }
    if (event->button() != Qt::LeftButton || !pressed_) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    const bool wasDrag = dragging_;
    dragging_ = false;
    // A drag ends without toggling, as does a release after zooming became impossible since the
    // press.
    if (wasDrag || !canZoom()) {
        updateCursor();
        return;
    }
    if (zoomed_) {
        zoomed_ = false;
        center_ = {};
    } else {
        // The clicked point of the fitted picture comes to the middle of the 100 % view.
        const QRect fit = fitRect(main_.full.size());
        const QPointF at = event->position() - QPointF(fit.topLeft());
        // For example, a 4000-wide picture fitted 1000 wide gives a scale of 4. A click at (250,
        // 100) in the fit gives a centre of (1000, 400) before clamping.
        const qreal scale = fit.width() > 0 ? qreal(main_.full.width()) / fit.width() : 1.0;
        zoomed_ = true;
        center_ = clamped(at * scale);
    }
    updateCursor();
    update();
    emit viewChanged(zoomed_, center_);
}

void PictureBox::updateCursor() {
    // No cursor without zoom, a pointing hand to zoom in, and an open or closed hand while
    // panning.
    if (!canZoom())
        unsetCursor();
    else if (!zoomed_)
        setCursor(Qt::PointingHandCursor);
    else
        setCursor(dragging_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
}

}  // namespace pv
