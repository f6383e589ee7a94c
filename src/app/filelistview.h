// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ListView1: the list of input files, one row per path, in display order. Rows are reordered
// by dragging a row inside the list; the Delete key and a double-click remove the selected
// row, unless the window is busy. Files and folders dropped from a file manager are handed to
// the window as local paths.

#include <QPersistentModelIndex>
#include <QStringList>
#include <QTreeWidget>

#include <functional>

namespace pv {

class FileListView : public QTreeWidget {
    Q_OBJECT
public:
    // The column's width: 7000 twips at 15 twips a pixel.
    static constexpr int kColumnWidth = (7000 + 15 / 2) / 15;

    explicit FileListView(QWidget* parent = nullptr);

    // Adds one row at the end with exactly this text; no test of any kind.
    void AppendToFileList(const QString& path);
    // The same for many paths at once, in order (one model update instead of one per row).
    void appendRows(const QStringList& paths);
    int count() const { return topLevelItemCount(); }
    QString rowText(int row) const;  // row counts from 1
    QStringList rows() const;

    // The window's busy test (a run or a folder scan in progress): removals do nothing then.
    void setBusyTest(std::function<bool()> isBusy) { isBusy_ = std::move(isBusy); }
    // The picture shown as the list's pointer while a row is dragged (drag.ico).
    void setDragIconPath(const QString& path) { dragIconPath_ = path; }

    void RemoveSelectedFile();
    void ClearFileList();

signals:
    // The mouse moved over the list: the window resets its own pointer (unless busy).
    void pointerMoved();
    // Local files and folders were dropped on the list, in the dropped order.
    void pathsDropped(const QStringList& paths);
    // An in-list drag exchanged the texts of two rows.
    void rowsExchanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(
        const QModelIndex& index, const QEvent* event = nullptr) const override;

private:
    bool busy() const { return isBusy_ && isBusy_(); }
    void endRowDrag();

    std::function<bool()> isBusy_;
    QString dragIconPath_;
    bool listMouseDown_ = false;
    QPersistentModelIndex dragItem_;  // the row holding the moved text; invalid: none
};

// Whether some row's text equals path exactly (case-sensitive). Reads every row.
bool IsInFileList(const FileListView& list, const QString& path);

}  // namespace pv
