// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/previewpanel.h"

#include "app/designname.h"
#include "app/filelistview.h"
#include "app/pageoptionsrow.h"
#include "app/picturebox.h"
#include "app/previewcontroller.h"

#include <QHBoxLayout>
#include <QSlider>

namespace pv {
namespace {

PictureBox* pictureBox(const char* name, const QString& toolTip) {
    auto* box = named(new PictureBox, name);
    box->setMinimumSize(220, 160);
    box->setToolTip(toolTip);
    return box;
}

}  // namespace

// The controller belongs to controller_ rather than to a Qt parent; frameReady is connected last,
// once both boxes exist for showFrame to fill.
PreviewPanel::PreviewPanel(QWidget* parent)
    : QWidget(parent), controller_(std::make_unique<PreviewController>()) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);  // as the boxes themselves
    const QString zoomTip = QStringLiteral("Click to see the picture at 100 %, drag to move it");
    photoBox_ = pictureBox("Creator", zoomTip);
    pageBox_ = pictureBox("Picture2", zoomTip + QStringLiteral("; hold the right mouse button "
                                                               "to see the original"));
    auto* boxes = new QHBoxLayout(this);
    boxes->setContentsMargins(0, 0, 0, 0);
    boxes->addWidget(photoBox_, 1);
    boxes->addWidget(pageBox_, 1);

    // The boxes zoom and move together, so the photo and its page show the same place.
    connect(photoBox_, &PictureBox::viewChanged, pageBox_, &PictureBox::setView);
    connect(pageBox_, &PictureBox::viewChanged, photoBox_, &PictureBox::setView);
    connect(controller_.get(), &PreviewController::frameReady, this, &PreviewPanel::showFrame);
}

// Source connections are cut first: their lambdas use controller_ and sources_, which are
// destroyed before the QObject base would drop the connections itself.
PreviewPanel::~PreviewPanel() { unfollow(); }

void PreviewPanel::follow(Sources sources) {
    // Dropping earlier connections first means a second follow() never hears a source twice.
    unfollow();
    sources_ = std::move(sources);
    auto keep = [this](QMetaObject::Connection c) { followed_.append(c); };
    for (QSlider* s : sources_.filterSliders) {
        keep(connect(s, &QSlider::valueChanged, this, [this] {
            // The request reads every setting through settings(), not just this slider's value;
            // during a run the change is dropped and runEnded's sync(true) catches up.
            if (!sources_.runUnderWay()) controller_->setFilter(sources_.settings().filter);
        }));
    }
    keep(connect(sources_.pageRow, &PageOptionsRow::changed, this, [this](const PageOptions& page) {
        if (!sources_.runUnderWay()) controller_->setPage(page);
    }));
    // The selected row decides. An in-list drag carries the selection along with the moved
    // path, so it finds the same file and starts nothing.
    keep(connect(sources_.list, &QTreeWidget::itemSelectionChanged, this, [this] { sync(); }));
    keep(connect(sources_.list->model(), &QAbstractItemModel::rowsRemoved, this,
                 &PreviewPanel::rowsRemoved));
    keep(connect(sources_.list->model(), &QAbstractItemModel::modelReset, this,
                 &PreviewPanel::rowsRemoved));
    for (PictureBox* box : {photoBox_, pageBox_}) {
        keep(connect(box, &PictureBox::resized, this, [this] {
            if (!sources_.runUnderWay()) controller_->setFitSize(fitSize());
        }));
    }
}

void PreviewPanel::unfollow() {
    for (const QMetaObject::Connection& c : followed_) disconnect(c);
    followed_.clear();
}

QSize PreviewPanel::boxSize() const {
    // Width and height are bounded separately: boxes of 400x300 and 380x320 give 380x300, so one
    // scaled picture fits both.
    return photoBox_->contentsRect().size().boundedTo(pageBox_->contentsRect().size());
}

// Device pixels, not logical ones: at a ratio of 2, a 380x300 box asks the controller for 760x600.
QSize PreviewPanel::fitSize() const { return boxSize() * devicePixelRatioF(); }

void PreviewPanel::clearBoxes() {
    // With shown_ empty, the next frame, even of the same file, resets zoom and position in
    // showFrame.
    shown_.clear();
    photoBox_->clear();
    pageBox_->clear();
}

void PreviewPanel::showRunPictures(const QImage& photo, const QImage& result) {
    // The run's pictures carry no path, so shown_ is emptied; the page box compares with the run's
    // photo.
    shown_.clear();
    photoBox_->setPicture(photo);
    pageBox_->setPicture(result);
    pageBox_->setComparePicture(photo);
}

void PreviewPanel::sync(bool again) {
    if (sources_.runUnderWay()) return;  // the run's pictures have the boxes until it ends
    const QList<QTreeWidgetItem*> selected = sources_.list->selectedItems();
    const QString path = selected.isEmpty() ? QString() : selected.first()->text(0);
    if (path.isEmpty()) {
        if (controller_->requestedPath().isEmpty()) return;
        controller_->clear();
        clearBoxes();
        return;
    }
    // The same path is ignored unless again is set, so reselecting the shown row makes no new
    // page.
    if (path == controller_->requestedPath() && !again) return;
    const ConversionSettings now = sources_.settings();
    controller_->show(path, now.filter, fitSize(), now.page);
}

// The list selects another row in place of a removed one; until that row's preview is ready
// the boxes show nothing rather than the removed file.
void PreviewPanel::rowsRemoved() {
    // A removal of another row keeps the current pictures; sync then asks for whatever row is
    // selected now.
    if (!shown_.isEmpty() && !IsInFileList(*sources_.list, shown_)) clearBoxes();
    sync();
}

void PreviewPanel::showFrame() {
    // Unlike the lambdas, this checks that runUnderWay is set: frameReady is connected in the
    // constructor, before follow(), and calling an empty std::function throws.
    if (sources_.runUnderWay && sources_.runUnderWay()) return;
    const PreviewFrame& frame = controller_->current();
    // Another file resets both views so it does not open at the old one's zoom; a frame of the
    // same file, as after a slider move, keeps it.
    if (frame.path != shown_) {
        photoBox_->setView(false, {});
        pageBox_->setView(false, {});
        shown_ = frame.path;
    }
    if (!frame.error.isEmpty()) {
        photoBox_->clear();
        pageBox_->setMessage(frame.error);
        return;
    }
    if (sources_.pageRow) sources_.pageRow->showChosenValues(frame.used);
    photoBox_->setPicture(frame.sourceFitted, frame.source);
    pageBox_->setPicture(frame.resultFitted, frame.result);
    pageBox_->setComparePicture(frame.sourceFitted, frame.source);
}

void PreviewPanel::runStarting() {
    // The controller lets go of its pictures and its requested path, so once the run ends sync
    // asks for the selected row afresh.
    controller_->clear();
    clearBoxes();
}

// Settings moved during the run were not passed on, so the selected row is requested again with
// the current ones even if it is unchanged.
void PreviewPanel::runEnded() { sync(true); }

}  // namespace pv
