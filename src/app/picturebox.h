// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture box: shows a picture scaled to fit, or a short message in its place. With the
// full-resolution picture at hand, a click shows it at 100 % around the clicked point and
// dragging moves it (line thickness and speckles can only be judged at 1:1); another click
// fits it again. While the right mouse button is held the compare picture (the original
// photo) is shown instead, at the same place.

#include <QFrame>
#include <QImage>
#include <QPointF>

namespace pv {

class PictureBox : public QFrame {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    // fitted: the picture already scaled to fit the box (drawn as it is when it fits exactly);
    // full: the same picture at full resolution, or none (then there is no 100 % view). The
    // view stays where it is while the full picture keeps its size.
    void setPicture(const QImage& fitted, const QImage& full = {});
    // What the right mouse button shows: the same scene, the same size as the picture.
    void setComparePicture(const QImage& fitted, const QImage& full = {});
    void setMessage(const QString& text);
    void clear();

    QImage picture() const { return main_.fitted; }
    QImage fullPicture() const { return main_.full; }
    QString message() const { return message_; }
    bool isComparing() const { return comparing_; }

    // The 100 % view: whether it is on, the picture point at its centre, and the part of the
    // full picture it shows (in picture pixels).
    bool isZoomed() const { return zoomed_; }
    QPointF zoomCenter() const { return center_; }
    QRect viewRect() const;
    // Sets the view without emitting viewChanged (for a box that follows another).
    void setView(bool zoomed, QPointF center);

signals:
    // The user changed the view by a click or a drag.
    void viewChanged(bool zoomed, QPointF center);
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Picture {
        QImage fitted;
        QImage full;
    };

    bool canZoom() const { return !main_.full.isNull() && message_.isEmpty(); }
    QSizeF viewSize() const;  // the contents in device pixels
    QRect fitRect(const QSize& picture) const;
    QPointF clamped(QPointF center) const;
    void updateCursor();

    Picture main_;
    Picture compare_;
    QString message_;
    bool comparing_ = false;
    bool zoomed_ = false;
    QPointF center_;
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressPos_;
    QPointF pressCenter_;
};

}  // namespace pv
