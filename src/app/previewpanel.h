// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The photo box and the page box side by side, and what they show: the live preview of the
// row selected in the list while no run is under way, the run's own pictures while one is.
// It decides which file is previewed and which control changes make the page again.

#include "engine/base/types.h"

#include <QList>
#include <QMetaObject>
#include <QWidget>

#include <functional>
#include <memory>

class QImage;
class QSlider;

namespace pv {

class FileListView;
class PageOptionsRow;
class PictureBox;
class PreviewController;

class PreviewPanel : public QWidget {
    Q_OBJECT
public:
    // What the preview follows.
    struct Sources {
        FileListView* list = nullptr;     // its selected row is the file previewed
        QList<QSlider*> filterSliders;    // moving one makes the page again
        PageOptionsRow* pageRow = nullptr;  // so does any page option; it shows Auto's values
        std::function<ConversionSettings()> settings;  // what a page is made with, now
        std::function<bool()> runUnderWay;  // the run has the boxes: the preview waits
    };

    explicit PreviewPanel(QWidget* parent = nullptr);
    ~PreviewPanel() override;

    // Starts following; changes before this call were restores, not worth a page.
    void follow(Sources sources);
    // Stops hearing the sources, for a window being torn down.
    void unfollow();

    PreviewController& controller() { return *controller_; }

    // A run starts: the preview lets go of its pictures and leaves the boxes to the run.
    void runStarting();
    // The run has ended (or was refused): the selected row is shown again.
    void runEnded();
    // A picture of the run and its page, already scaled to fit.
    void showRunPictures(const QImage& photo, const QImage& result);
    // The size pictures are scaled to for both boxes.
    QSize boxSize() const;

private:
    void sync(bool again = false);
    void rowsRemoved();
    void showFrame();
    void clearBoxes();
    QSize fitSize() const;

    std::unique_ptr<PreviewController> controller_;
    PictureBox* photoBox_ = nullptr;  // the photo
    PictureBox* pageBox_ = nullptr;   // its coloring page
    Sources sources_;
    QList<QMetaObject::Connection> followed_;
    QString shown_;  // the file whose preview the boxes show
};

}  // namespace pv
