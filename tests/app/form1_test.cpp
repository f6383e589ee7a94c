// SPDX-License-Identifier: GPL-3.0-or-later
// The window itself: its controls as the user sees them, and the pointer feedback.

#include "app/filelistview.h"
#include "app/progressbar.h"
#include "formfixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QGroupBox>
#include <QMouseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using pvtest::control;

namespace {

using pv::Form1;

// Form1Test adds nothing to FormTest, so each test starts with cleared settings, the recording
// prompts double, and open() building the window on the resources folder.
class Form1Test : public pvtest::FormTest {};

// The pointer moving over a control, as the window system reports it.
void hover(QWidget* w) {
    // The point is the control's centre in its own coordinates; for a 100x30 button that is (50,
    // 15), and mapToGlobal turns it into the screen position the event also carries.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent delivers the move at once, so the window's pointer state can be checked as soon as
    // hover returns, without running the event loop.
    QApplication::sendEvent(w, &move);
}

// Every control is looked up by object name and type, so a renamed or retyped control fails here
// as well as in the tests that click it.
TEST_F(Form1Test, ControlsCarryTheirNamesCaptionsAndRanges) {
    Form1& f = open();
    struct ButtonCase {
        const char* name;
        const char* caption;
    } buttons[] = {{"PushButton1", "Add Image File(s)"},
                   {"PushButton2", "Start Converting To Grayscale"},
                   {"PushButton3", "Add All Image File(s) In Folder"},
                   {"PushButton4", "Clear List"},
                   {"PushButton5", "Load Sample/Example Files"},
                   {"PushButton6", "Help"},
                   {"PushButton7", "..."}};
    // ASSERT_NE ends the test at the first missing button, before text() is called on a null
    // pointer, and the streamed name tells which one was missing.
    for (const ButtonCase& b : buttons) {
        auto* w = f.findChild<QPushButton*>(QLatin1String(b.name));
        ASSERT_NE(w, nullptr) << b.name;
        EXPECT_EQ(w->text(), QLatin1String(b.caption));
    }
    struct SliderCase {
        const char* name;
        int min, max, small, large;
    } sliders[] = {{"Slider1", 1, 100, 1, 5}, {"Slider2", 0, 80, 5, 10},
                   {"Slider3", 70, 200, 5, 10}, {"Slider4", 10, 70, 5, 10}};
    // small and large are compared with singleStep and pageStep; for example, Slider3 spans 70 to
    // 200 and moves by 5 or by 10.
    for (const SliderCase& s : sliders) {
        auto* w = f.findChild<QSlider*>(QLatin1String(s.name));
        ASSERT_NE(w, nullptr) << s.name;
        EXPECT_EQ(w->minimum(), s.min);
        EXPECT_EQ(w->maximum(), s.max);
        EXPECT_EQ(w->singleStep(), s.small);
        EXPECT_EQ(w->pageStep(), s.large);
    }
    struct LabelCase {
        const char* name;
        const char* text;
    } labels[] = {{"Label1", "0"}, {"Label8", "80"}, {"Label2", "70"}, {"Label3", "200"},
                  {"Label13", "10"}, {"Label4", "70"}};
    // The expected texts equal the sliders' range ends: 0 and 80 for Slider2, 70 and 200 for
    // Slider3, 10 and 70 for Slider4.
    for (const LabelCase& l : labels) {
        auto* w = f.findChild<QLabel*>(QLatin1String(l.name));
        ASSERT_NE(w, nullptr) << l.name;
        EXPECT_EQ(w->text(), QLatin1String(l.text));
    }
    EXPECT_EQ(control<QGroupBox>(f, "Frame1")->title(), QStringLiteral("Image Quality"));
    EXPECT_EQ(control<QGroupBox>(f, "Frame2")->title(), QStringLiteral("Black Filter"));
    EXPECT_EQ(control<QGroupBox>(f, "Frame4")->title(), QStringLiteral("Gradient Filter"));
    EXPECT_EQ(control<QGroupBox>(f, "Frame5")->title(), QStringLiteral("Gray Filter"));
    EXPECT_EQ(control<QGroupBox>(f, "Frame6")->title(), QStringLiteral("Save Option"));
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->headerItem()->text(0),
              QStringLiteral("Image File(s)"));
    // The first column's header section must be exactly 467 pixels wide, checked before the window
    // is ever shown.
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->header()->sectionSize(0), 467);
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->toolTip(),
              QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | "
                             "line to right and out of window to reveal full names."));
    EXPECT_EQ(control<pv::ProgressBar>(f, "ProgressBar1")->text(), QStringLiteral("Progress Bar"));
    // Only the presence of an icon is checked, not its image.
    EXPECT_FALSE(f.windowIcon().isNull());
}

TEST_F(Form1Test, TheHandShowsOverButtonsAndTheHourglassStaysWhileBusy) {
    Form1& f = open();
    f.show();
    // The window must be exposed before pointer events are sent; if it never is, the test stops
    // here.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    hover(control<QPushButton>(f, "PushButton1"));
    // Over a button the window records the Custom pointer, and cursor() reports a bitmap cursor.
    EXPECT_EQ(f.mousePointer(), Form1::Pointer::Custom);
    EXPECT_EQ(f.cursor().shape(), Qt::BitmapCursor);  // the hand from HAND-M.CUR
    // Moving onto a group box, which is not a button, brings the pointer back to Default.
    hover(control<QGroupBox>(f, "Frame1"));
    EXPECT_EQ(f.mousePointer(), Form1::Pointer::Default);
    // Between beginBusy and endBusy, hovering a button gives the Hourglass, which Qt shows as its
    // wait cursor, in place of the hand.
    f.beginBusy();
    hover(control<QPushButton>(f, "PushButton3"));
    EXPECT_EQ(f.mousePointer(), Form1::Pointer::Hourglass);
    EXPECT_EQ(f.cursor().shape(), Qt::WaitCursor);
    // endBusy restores Default at once, with no further hover needed.
    f.endBusy();
    EXPECT_EQ(f.mousePointer(), Form1::Pointer::Default);
}

TEST_F(Form1Test, AMissingCursorOrSkinIsNoError) {
    // The empty scratch folder serves as a program folder with neither a cursor file nor a skin,
    // so open() has to do without both.
    pvtest::ScratchDir empty;
    Form1& f = open(empty.path());
    // No prompt was shown while opening, so neither missing file is reported to the user.
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_TRUE(f.styleSheet().isEmpty());
    f.show();
    hover(control<QPushButton>(f, "PushButton1"));
    // Over a button the state is still Custom, but without the cursor file the shape is not a
    // bitmap.
    EXPECT_EQ(f.mousePointer(), Form1::Pointer::Custom);
    EXPECT_NE(f.cursor().shape(), Qt::BitmapCursor);
}

TEST_F(Form1Test, ClearListEmptiesTheListUnlessBusy) {
    Form1& f = open();
    // Two rows are put into the list directly, without going through the file dialog.
    for (const char* p : {"/a.jpg", "/b.jpg"})
        control<pv::FileListView>(f, "ListView1")->AppendToFileList(QLatin1String(p));
    f.beginBusy();
    // While the window is busy, Clear List is ignored and both rows stay; after endBusy the same
    // click empties the list.
    control<QPushButton>(f, "PushButton4")->click();
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->count(), 2);
    f.endBusy();
    control<QPushButton>(f, "PushButton4")->click();
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->count(), 0);
}

}  // namespace
