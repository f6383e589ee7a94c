// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/filelistview.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QUrl>

namespace pv {

namespace {

// Only a file list is taken: URLs that all name local files or folders.
bool offersFileList(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty()) return false;
    for (const QUrl& url : urls)
        if (!url.isLocalFile()) return false;
    return true;
}

// The list only reads the dropped paths and never takes the files, so it reports a copy
// whenever the source allows one: a "move" result would let the source delete its files.
void acceptAsCopy(QDropEvent* event) {
    if (event->possibleActions() & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace

FileListView::FileListView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("ListView1"));
    // The column's header and width are set by the window's start-up.
    setColumnCount(1);
    // The user widens the column past the view to read long paths.
    header()->setStretchLastSection(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | "
                              "line to right and out of window to reveal full names."));

    // Rows are reordered by our own mouse handling; nothing is ever dragged out of the list.
    setDragEnabled(false);
    setDropIndicatorShown(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Mouse moves without a button still reset the window's pointer.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::ArrowCursor);
}

namespace {
QTreeWidgetItem* rowItem(const QString& path) {
    auto* item = new QTreeWidgetItem(QStringList{path});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren);
    return item;
}
}  // namespace

void FileListView::AppendToFileList(const QString& path) { addTopLevelItem(rowItem(path)); }

void FileListView::appendRows(const QStringList& paths) {
    QList<QTreeWidgetItem*> items;
    items.reserve(paths.size());
    for (const QString& p : paths) items << rowItem(p);
    addTopLevelItems(items);
}

QString FileListView::rowText(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row - 1);
    return item ? item->text(0) : QString();
}

QStringList FileListView::rows() const {
    QStringList out;
    const int n = count();
    out.reserve(n);
    for (int i = 0; i < n; ++i) out << topLevelItem(i)->text(0);
    return out;
}

void FileListView::RemoveSelectedFile() {
    if (busy() || count() == 0) return;
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) return;
    delete takeTopLevelItem(indexOfTopLevelItem(selected.first()));
}

void FileListView::ClearFileList() {
    if (busy()) return;
    clear();
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        RemoveSelectedFile();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    listMouseDown_ = true;
    QTreeWidget::mousePressEvent(event);
    QTreeWidgetItem* row = itemAt(event->position().toPoint());
    if (!row) return;
    // Without a readable drag icon the arrow stays.
    const QPixmap icon(dragIconPath_);
    viewport()->setCursor(icon.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(icon));
    dragItem_ = indexFromItem(row);
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    emit pointerMoved();
    // The release can be lost (a dialog opened while the button was held): a move with no
    // button held ends the drag instead of moving rows.
    if (listMouseDown_ && event->buttons() == Qt::NoButton) endRowDrag();
    if (!listMouseDown_) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    // While the button is down the base class is kept out: its drag selection would fight
    // the exchange of texts below.
    const QPoint pos = event->position().toPoint();
    // Outside the viewport the pointer is over no row (the hit test would still answer one).
    QTreeWidgetItem* hover = viewport()->rect().contains(pos) ? itemAt(pos) : nullptr;
    QTreeWidgetItem* dragged = dragItem_.isValid() ? topLevelItem(dragItem_.row()) : nullptr;
    if (!hover || !dragged) return;
    const QString moved = dragged->text(0);
    if (hover->text(0) == moved) return;

    dragged->setText(0, hover->text(0));
    hover->setText(0, moved);
    // Selecting must not scroll on its own; the scroll below decides.
    const bool autoScroll = hasAutoScroll();
    setAutoScroll(false);
    setCurrentItem(hover, 0, QItemSelectionModel::ClearAndSelect);
    setAutoScroll(autoScroll);
    dragItem_ = indexFromItem(hover);

    // Near the list's own top or bottom edge, bring the next row in the direction of travel
    // into view so the drag can go on past the visible rows.
    const int row = indexOfTopLevelItem(hover);
    const int band = visualItemRect(hover).height();
    if (pos.y() < band && row > 0)
        scrollToItem(topLevelItem(row - 1));
    else if (pos.y() >= viewport()->height() - band && row + 1 < count())
        scrollToItem(topLevelItem(row + 1));

    emit rowsExchanged();
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    endRowDrag();
    QTreeWidget::mouseReleaseEvent(event);
}

void FileListView::endRowDrag() {
    listMouseDown_ = false;
    viewport()->setCursor(Qt::ArrowCursor);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    RemoveSelectedFile();
    event->accept();
}

QItemSelectionModel::SelectionFlags FileListView::selectionCommand(const QModelIndex& index,
                                                                  const QEvent* event) const {
    // A click beside the rows keeps the selected row, so that a double-click there removes
    // the row the user still sees selected.
    if (!index.isValid() && event && event->isPointerEvent()) return QItemSelectionModel::NoUpdate;
    return QTreeWidget::selectionCommand(index, event);
}

void FileListView::dragEnterEvent(QDragEnterEvent* event) {
    if (offersFileList(event->mimeData()))
        acceptAsCopy(event);
    else
        event->ignore();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    if (offersFileList(event->mimeData()))
        acceptAsCopy(event);
    else
        event->ignore();
}

void FileListView::dropEvent(QDropEvent* event) {
    if (!offersFileList(event->mimeData())) {
        event->ignore();
        return;
    }
    acceptAsCopy(event);
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) paths << url.toLocalFile();
    // The walk runs after the drop has returned, so the source is not held up meanwhile.
    emit pathsDropped(paths);
}

bool IsInFileList(const FileListView& list, const QString& path) {
    bool found = false;
    const int n = list.count();
    // No early exit: a lookup costs the same whether or not the path is listed.
    for (int i = 0; i < n; ++i)
        if (list.topLevelItem(i)->text(0) == path) found = true;
    return found;
}

}  // namespace pv
