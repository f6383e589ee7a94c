// SPDX-License-Identifier: GPL-3.0-or-later
// The file list widget: reordering by dragging a row, removal, lookups and drops, driven by
// synthetic mouse, key and drag events on the offscreen platform.

#include "app/filelistview.h"
#include "testsupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Failures name rows as text, not as code units.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using pv::FileListView;

// Joins the rows with '|' so a whole list compares as one string, e.g. {"a","b","c"} gives
// "a|b|c"; an empty list and a list of one empty row both give "".
std::string show(const QStringList& rows) { return rows.join(u'|').toStdString(); }

// Opens the drop handler so a drop can be tried without an accepted drag-enter before it.
class ProbeList : public FileListView {
public:
    using FileListView::dropEvent;
};

// A shown 300×200 list with the given rows, the mouse and keys to drive it, and counters of
// what it emitted.
class Harness {
public:
    // The signals are connected only after the rows are appended, so anything emitted while the
    // list is filled is not counted.
    explicit Harness(const QStringList& texts = {}) {
        for (const QString& t : texts) list.AppendToFileList(t);
        // A fixed size and a shown widget give real row rectangles, so positions computed from
        // them land on the intended rows.
        list.resize(300, 200);
        list.show();
        QObject::connect(&list, &FileListView::rowsExchanged, [this] { ++exchanges; });
        QObject::connect(&list, &FileListView::pointerMoved, [this] { ++pointerMoves; });
        QObject::connect(&list, &FileListView::pathsDropped,
                         [this](const QStringList& paths) { drops << paths; });
    }

    // Mouse events go to the viewport because a scroll area's items are drawn and hit-tested
    // there, and row rectangles are in its coordinates.
    QWidget* viewport() const { return list.viewport(); }
    QRect rect(int row) const { return list.visualItemRect(list.topLevelItem(row)); }
    // A point inside the row (0-based), near the left end so it is inside the column.
    QPoint on(int row) const { return {20, rect(row).center().y()}; }
    // Ten pixels under the last row's bottom edge, which is empty space while the rows do not fill
    // the 200-pixel height; it needs at least one row.
    QPoint belowLastRow() const { return {20, rect(list.count() - 1).bottom() + 10}; }

    // A press carries the left button both as the button that changed and as the one held.
    void press(QPoint pos) { mouse(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton); }
    // Qt's own helpers do not carry a held button on a move, so the event is built here.
    void dragTo(QPoint pos) { mouse(QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton); }
    // A move with no button held, which is what arrives when a release was never delivered.
    void hoverTo(QPoint pos) { mouse(QEvent::MouseMove, pos, Qt::NoButton, {}); }
    void release(QPoint pos) { mouse(QEvent::MouseButtonRelease, pos, Qt::LeftButton, {}); }
    void click(QPoint pos) {
        press(pos);
        release(pos);
    }
    // Press, release, double-click, release is the sequence a real double click produces, so the
    // handler sees it in the usual order.
    void doubleClick(QPoint pos) {
        click(pos);
        mouse(QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton);
        release(pos);
    }
    // Key events go to the list itself, not the viewport, since the list is the widget that takes
    // focus.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
        QKeyEvent ev(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(&list, &ev);
    }
    // Gives -1 both for no selection and for several selected rows, so one integer checks
    // "nothing" and "exactly this row".
    int selectedRow() const {
        const auto sel = list.selectedItems();
        return sel.size() == 1 ? list.indexOfTopLevelItem(sel.first()) : -1;
    }

    // Declared as ProbeList so the drop test can call dropEvent directly.
    ProbeList list;
    int exchanges = 0;
    int pointerMoves = 0;
    QList<QStringList> drops;

private:
    // Both the local and the global position are filled in, the global one mapped from the
    // viewport, so a handler reading either sees the same point; sendEvent is synchronous, so the
    // effect is visible when this returns.
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent ev(type, QPointF(pos), QPointF(viewport()->mapToGlobal(pos)), button, buttons,
                       Qt::NoModifier);
        QApplication::sendEvent(viewport(), &ev);
    }
};

// ---- reordering by dragging a row ----

TEST(FileListViewDrag, PressedRowTravelsWithThePointer) {
    Harness h({"a", "b", "c", "d"});
    // Pressing row 0 picks up "a".
    h.press(h.on(0));
    // Each move swaps the held row with the hovered one: abcd, bacd, bcad, bcda, three exchanges,
    // with the selection following "a" to row 3.
    for (int row : {1, 2, 3}) h.dragTo(h.on(row));
    EXPECT_EQ(show(h.list.rows()), "b|c|d|a");
    EXPECT_EQ(h.selectedRow(), 3);
    EXPECT_EQ(h.exchanges, 3);

    // Moving back over row 2 swaps "a" with "d", giving b|c|a|d.
    h.dragTo(h.on(2));  // back up over the third row
    EXPECT_EQ(show(h.list.rows()), "b|c|a|d");
    EXPECT_EQ(h.selectedRow(), 2);
    // Every move so far emits pointerMoved, exchange or not: four moves, four signals.
    EXPECT_EQ(h.pointerMoves, 4);

    // After the button comes up, moving the pointer reorders nothing.
    h.release(h.on(2));
    // This move still reports the left button held, yet the release has ended the drag; only
    // pointerMoved fires, making five.
    h.dragTo(h.on(0));
    EXPECT_EQ(show(h.list.rows()), "b|c|a|d");
    EXPECT_EQ(h.pointerMoves, 5);
}

TEST(FileListViewDrag, OneExchangePerMoveBetweenTheDraggedAndTheHoveredRow) {
    const struct {
        const char* name;
        QStringList rows;
        int pressed;
        std::vector<int> over;  // rows moved over in turn
        const char* expected;
        int exchanges;
    } cases[] = {
        {"a skipped stretch keeps its places", {"a", "b", "c", "d"}, 0, {3}, "d|b|c|a", 1},
        {"same text as the dragged row", {"a", "b", "b", "c"}, 1, {2}, "a|b|b|c", 0},
        {"past a same-text row to another", {"a", "b", "b", "c"}, 1, {2, 3}, "a|c|b|b", 1},
    };
    // Case one: jumping from row 0 straight to row 3 swaps only a and d, leaving b and c in place.
    // Case two: a hovered row with the dragged row's text gives no exchange. Case three: after
    // that skipped same-text row, reaching row 3 swaps the dragged row, still at index 1, with
    // "c", giving a|c|b|b.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.rows);
        h.press(h.on(c.pressed));
        for (int row : c.over) h.dragTo(h.on(row));
        EXPECT_EQ(show(h.list.rows()), c.expected);
        EXPECT_EQ(h.exchanges, c.exchanges);
    }
}

TEST(FileListViewDrag, PointerOutsideTheListIsOverNoRow) {
    QStringList texts;
    for (int i = 0; i < 50; ++i) texts << QStringLiteral("row %1").arg(i);
    Harness h(texts);
    // With the list scrolled, the heights just above and below the viewport belong to rows that
    // exist but are not visible.
    h.list.verticalScrollBar()->setValue(20);  // rows above and below the visible ones
    h.press(h.on(21));
    // Each of these three points lies outside the viewport: above it, below it, and to the right
    // at row 22's height. None of them counts as being over a row.
    h.dragTo({20, -4});
    h.dragTo({20, h.viewport()->height() + 4});
    h.dragTo({h.viewport()->width() + 4, h.rect(22).center().y()});
    EXPECT_EQ(h.list.rows(), texts);
    EXPECT_EQ(h.exchanges, 0);
}

// A report opened while the button was held swallows the release; the next plain move must not
// go on reordering rows.
TEST(FileListViewDrag, AMoveWithNoButtonHeldEndsADragWhoseReleaseWasLost) {
    Harness h({"a", "b", "c", "d"});
    h.press(h.on(0));
    h.dragTo(h.on(1));
    ASSERT_EQ(show(h.list.rows()), "b|a|c|d");
    // A plain move with no button ends the drag, so neither this move nor the next one reorders
    // anything.
    h.hoverTo(h.on(2));
    h.hoverTo(h.on(3));
    EXPECT_EQ(show(h.list.rows()), "b|a|c|d");
    EXPECT_EQ(h.exchanges, 1);
    // Ending the drag this way also puts the arrow cursor back.
    EXPECT_EQ(h.viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST(FileListViewDrag, PressOnNoRowDragsTheRowClickedLastUnlessItWasRemoved) {
    Harness h({"a", "b", "c", "d"});
    // Clicking row 1 makes "b" the row a press on empty space will drag.
    h.click(h.on(1));
    h.press(h.belowLastRow());
    // A press below the rows picks up "b", and moving over row 3 swaps it with "d".
    h.dragTo(h.on(3));
    EXPECT_EQ(show(h.list.rows()), "a|d|c|b");
    h.release(h.on(3));

    // The row holding the dragged text (now d's old place) is removed: nothing is dragged.
    h.key(Qt::Key_Delete);
    ASSERT_EQ(show(h.list.rows()), "a|d|c");
    // With the remembered row gone, a press on empty space holds nothing, and the moves below
    // leave the order alone.
    h.press(h.belowLastRow());
    for (int row : {2, 1, 0}) h.dragTo(h.on(row));
    EXPECT_EQ(show(h.list.rows()), "a|d|c");

    h.release(h.on(0));
    h.click(h.on(0));
    // "a" was clicked last, but Clear and the new rows "x" and "y" leave nothing to drag; the
    // exchange count stays at the single one from the first drag.
    h.list.ClearFileList();
    for (const char* t : {"x", "y"}) h.list.AppendToFileList(t);
    h.press(h.belowLastRow());
    h.dragTo(h.on(1));
    h.dragTo(h.on(0));
    EXPECT_EQ(show(h.list.rows()), "x|y");
    EXPECT_EQ(h.exchanges, 1);
}

TEST(FileListViewDrag, ListPointerShowsTheDragIconWhileARowIsHeld) {
    pvtest::ScratchDir dir;
    // A valid 16×16 ICO is written for the first case, and a file of non-image bytes for the
    // third.
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    ASSERT_TRUE(icon.save(dir.path("drag.ico"), "ICO"));
    ASSERT_TRUE(pvtest::writeBytes(dir.path("broken.ico"), "not a picture"));

    const struct {
        const char* name;
        QString iconPath;
        Qt::CursorShape whileHeld;
    } cases[] = {
        {"icon present", dir.path("drag.ico"), Qt::BitmapCursor},
        {"icon missing", dir.path("missing.ico"), Qt::ArrowCursor},
        {"icon unreadable", dir.path("broken.ico"), Qt::ArrowCursor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h({"a", "b"});
        h.list.setDragIconPath(c.iconPath);
        // A press below the rows with no earlier click holds no row, so the cursor stays an arrow.
        h.press(h.belowLastRow());
        EXPECT_EQ(h.viewport()->cursor().shape(), Qt::ArrowCursor);
        h.release(h.belowLastRow());

        h.press(h.on(0));
        // Only an icon that loads gives a bitmap cursor while a row is held; a missing or
        // unreadable file falls back to the arrow.
        EXPECT_EQ(h.viewport()->cursor().shape(), c.whileHeld);
        h.dragTo(h.on(1));
        h.release(h.on(1));
        // Releasing the button restores the arrow in every case.
        EXPECT_EQ(h.viewport()->cursor().shape(), Qt::ArrowCursor);
    }
}

// ---- scrolling while a row is dragged past the visible ones ----

enum class Edge { Top, Middle, Bottom };

struct ScrollCase {
    const char* name;
    int firstVisible;  // -1: scrolled to the end
    Edge pointer;
    bool sameText;     // the hovered row holds the dragged row's text
    int scrolls;       // -1 up, 0 not at all, +1 down
};

// Lets gtest name a failing parameter by its description instead of dumping its bytes.
void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }

class FileListViewScroll : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(FileListViewScroll, FollowsTheListsOwnEdges) {
    const ScrollCase& c = GetParam();
    QStringList texts;
    for (int i = 0; i < 50; ++i) texts << QStringLiteral("row %1").arg(i);
    Harness h(texts);
    QScrollBar* bar = h.list.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);
    // -1 sets the bar to its maximum, which scrolls the list to the end.
    bar->setValue(c.firstVisible < 0 ? bar->maximum() : c.firstVisible);

    const int height = h.viewport()->height();
    int y = 0;
    switch (c.pointer) {
        case Edge::Top: y = 0; break;
        case Edge::Middle: y = height / 2; break;
        case Edge::Bottom:
            y = height - 1;
            // When scrolled to the end, the last pixel may lie below the last row, so the pointer
            // goes to that row's bottom edge instead.
            if (!h.list.itemAt(20, y)) y = h.rect(h.list.count() - 1).bottom();
            break;
    }
    const int hover = h.list.indexOfTopLevelItem(h.list.itemAt(20, y));
    ASSERT_GE(hover, 0);
    // The dragged row starts one step away from the hovered row: below it for the top edge, above
    // it otherwise. One move then carries it towards the pointer's edge.
    const int from = c.pointer == Edge::Top ? hover + 1 : hover - 1;
    // Copying the hovered row's text into the dragged row makes the move exchange nothing.
    if (c.sameText) h.list.topLevelItem(from)->setText(0, h.list.topLevelItem(hover)->text(0));
    const QString moved = h.list.topLevelItem(from)->text(0);
    const int before = bar->value();

    h.press(h.on(from));
    h.dragTo({20, y});
    ASSERT_EQ(h.list.topLevelItem(hover)->text(0), moved);
    EXPECT_EQ(h.exchanges, c.sameText ? 0 : 1);

    const int after = bar->value();
    // After scrolling up, the row above the hovered one must be in view: its top is at or below
    // the viewport's top. Scrolling down checks the row below the same way.
    if (c.scrolls < 0) {
        EXPECT_LT(after, before);
        EXPECT_GE(h.rect(hover - 1).top(), 0);
    } else if (c.scrolls > 0) {
        EXPECT_GT(after, before);
        EXPECT_LE(h.rect(hover + 1).bottom(), height - 1);
    } else {
        EXPECT_EQ(after, before);
    }
}

// Scrolling happens only when an exchange took place at an edge with rows beyond it: row 0 at the
// top or the last row at the bottom leaves nothing to bring into view.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileListViewScroll,
    ::testing::Values(ScrollCase{"near the top: the row above", 20, Edge::Top, false, -1},
                      ScrollCase{"near the bottom: the row below", 20, Edge::Bottom, false, +1},
                      ScrollCase{"in between: nothing", 20, Edge::Middle, false, 0},
                      ScrollCase{"no exchange: nothing", 20, Edge::Top, true, 0},
                      ScrollCase{"first row at the top: nothing", 0, Edge::Top, false, 0},
                      ScrollCase{"last row at the bottom: nothing", -1, Edge::Bottom, false, 0}));

// ---- removal ----

TEST(FileListViewRemoval, DeleteDoubleClickAndClear) {
    enum Action { Delete, ShiftDelete, DoubleClickRow, DoubleClickBelow, Clear };
    const struct {
        const char* name;
        QStringList rows;
        int selected;  // -1: none
        bool busy;
        Action action;
        const char* expected;
    } cases[] = {
        {"Delete removes the selected row", {"a", "b", "c"}, 1, false, Delete, "a|c"},
        {"Shift+Delete too", {"a", "b", "c"}, 2, false, ShiftDelete, "a|b"},
        {"double-click on a row", {"a", "b", "c"}, 0, false, DoubleClickRow, "b|c"},
        {"double-click below the rows", {"a", "b", "c"}, 1, false, DoubleClickBelow, "a|c"},
        {"Delete, nothing selected", {"a", "b"}, -1, false, Delete, "a|b"},
        {"double-click below, nothing selected", {"a", "b"}, -1, false, DoubleClickBelow, "a|b"},
        {"Delete on an empty list", {}, -1, false, Delete, ""},
        {"double-click on an empty list", {}, -1, false, DoubleClickBelow, ""},
        {"Clear", {"a", "b"}, 0, false, Clear, ""},
        {"busy: Delete", {"a", "b", "c"}, 1, true, Delete, "a|b|c"},
        {"busy: double-click", {"a", "b", "c"}, 1, true, DoubleClickRow, "a|b|c"},
        {"busy: Clear", {"a", "b", "c"}, 1, true, Clear, "a|b|c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.rows);
        // The busy test is captured by value; when it returns true, Delete, double-click and Clear
        // all leave the rows alone.
        h.list.setBusyTest([busy = c.busy] { return busy; });
        if (c.selected >= 0) h.list.setCurrentItem(h.list.topLevelItem(c.selected));
        ASSERT_EQ(h.selectedRow(), c.selected);
        switch (c.action) {
            case Delete: h.key(Qt::Key_Delete); break;
            case ShiftDelete: h.key(Qt::Key_Delete, Qt::ShiftModifier); break;
            case DoubleClickRow: h.doubleClick(h.on(c.selected)); break;
            case DoubleClickBelow:
                // An empty list has no last row to measure from, so a fixed point in the empty
                // viewport is used.
                h.doubleClick(h.list.count() ? h.belowLastRow() : QPoint(20, 20));
                break;
            case Clear: h.list.ClearFileList(); break;
        }
        EXPECT_EQ(show(h.list.rows()), c.expected);
    }
}

TEST(FileListViewRemoval, OtherKeysKeepTheirUsualMeaning) {
    Harness h({"a", "b", "c"});
    h.list.setCurrentItem(h.list.topLevelItem(0));
    // Down still moves the selection to row 1, and Backspace removes nothing.
    h.key(Qt::Key_Down);
    h.key(Qt::Key_Backspace);
    EXPECT_EQ(h.selectedRow(), 1);
    EXPECT_EQ(show(h.list.rows()), "a|b|c");
}

// ---- rows and lookups ----

TEST(FileListViewRows, KeepsEveryAppendedTextAsGiven) {
    Harness h;
    // An empty list contains no path.
    EXPECT_FALSE(pv::IsInFileList(h.list, QStringLiteral("C:\\a.jpg")));

    // Duplicates, an empty string and non-ASCII text are all kept as given and in order.
    const QStringList texts{"C:\\a.jpg", "/photos/b c.png", "", "C:\\a.jpg", "fotó.jpg"};
    for (const QString& t : texts) h.list.AppendToFileList(t);
    EXPECT_EQ(h.list.rows(), texts);
    EXPECT_EQ(h.list.count(), 5);
    // rowText counts from 1: 1 is the first row and 5 the last; 0 and 6 fall outside and give "".
    EXPECT_EQ(h.list.rowText(1), "C:\\a.jpg");
    EXPECT_EQ(h.list.rowText(5), "fotó.jpg");
    EXPECT_EQ(h.list.rowText(0), "");
    EXPECT_EQ(h.list.rowText(6), "");

    const struct {
        const char* path;
        bool listed;
    } lookups[] = {
        {"C:\\a.jpg", true},  {"C:\\A.JPG", false}, {"C:/a.jpg", false},
        {"C:\\a.jpg ", false}, {"", true},           {"fotó.jpg", true},
        {"b c.png", false},
    };
    // Lookups match whole texts exactly: case, separators and trailing spaces all count, and a
    // partial name is not found; "" is found because an empty row was appended.
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.path);
        EXPECT_EQ(pv::IsInFileList(h.list, QString::fromUtf8(l.path)), l.listed);
    }
}

// ---- drops from a file manager ----

TEST(FileListViewDrop, TakesOnlyListsOfLocalFiles) {
    const struct {
        const char* name;
        QList<QUrl> urls;  // empty: plain text
        bool accepted;
    } cases[] = {
        {"plain text", {}, false},
        {"local files and a folder in order",
         {QUrl::fromLocalFile("/photos/b.jpg"), QUrl::fromLocalFile("/photos/trip"),
          QUrl::fromLocalFile("/photos/a b#1.png")},
         true},
        {"a web address", {QUrl("https://example.com/a.jpg")}, false},
        {"local and web mixed",
         {QUrl::fromLocalFile("/photos/b.jpg"), QUrl("https://example.com/a.jpg")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // The busy test says true, yet drops are still taken.
        h.list.setBusyTest([] { return true; });  // a drop is taken during a run too
        QMimeData data;
        // Without URLs, the data carries only text that looks like a path.
        if (c.urls.isEmpty())
            data.setText(QStringLiteral("/photos/b.jpg"));
        else
            data.setUrls(c.urls);
        const QPoint pos(20, 20);
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;

        QDragEnterEvent enter(pos, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h.viewport(), &enter);
        // The enter event is accepted only when every URL is local, so a single web address
        // rejects the whole list.
        EXPECT_EQ(enter.isAccepted(), c.accepted);

        if (c.accepted) {
            QDragMoveEvent move(pos, offered, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(h.viewport(), &move);
            EXPECT_TRUE(move.isAccepted());
            // Shift is held on the drop, a modifier commonly used to ask for a move.
            QDropEvent drop(pos, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
            QApplication::sendEvent(h.viewport(), &drop);
            EXPECT_TRUE(drop.isAccepted());
            // The files stay where they are: a move would let the source delete them.
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
            // One signal per drop, with the local paths in dropped order, the folder included.
            ASSERT_EQ(h.drops.size(), 1);
            QStringList expected;
            for (const QUrl& u : c.urls) expected << u.toLocalFile();
            EXPECT_EQ(h.drops.first(), expected);
        } else {
            QDropEvent drop(pos, offered, &data, Qt::LeftButton, Qt::NoModifier);
            // The refused drop is sent straight to dropEvent through ProbeList, to show that the
            // drop handler refuses it on its own.
            h.list.dropEvent(&drop);
            EXPECT_FALSE(drop.isAccepted());
            EXPECT_TRUE(h.drops.isEmpty());
        }
        EXPECT_EQ(h.list.count(), 0);  // the window appends; the list only hands paths over
    }
}

}  // namespace
