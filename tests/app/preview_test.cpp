// SPDX-License-Identifier: GPL-3.0-or-later
// The live preview of the selected row: the engine's own result on the full picture, kept up
// with the filter sliders, out of the way of the run, and its 100 % view.

#include "app/filelistview.h"
#include "app/picturebox.h"
#include "app/previewcontroller.h"
#include "engine/pixels/filterpicture.h"
#include "engine/run/conversion.h"
#include "engine/run/page.h"
#include "engine/formats/loader/pictureloader.h"
#include "formfixture.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <cstring>
#include <vector>

using pvtest::control;

namespace {

// The preview's picture is the engine's page, pixel for pixel.
::testing::AssertionResult samePixels(const QImage& got, const pv::GrayImage& want) {
    // The sizes are compared first, so the row loop below only runs when both pictures have the
    // same width and height and each row index is valid in both.
    if (got.size() != QSize(want.width, want.height))
        return ::testing::AssertionFailure() << "the preview is " << got.width() << " x "
                                             << got.height() << ", the page " << want.width
                                             << " x " << want.height;
    // Each row is compared as width bytes from the start of its own line. The page's rows start
    // stride bytes apart, so any padding past the width is skipped. Only width bytes are read from
    // the QImage too, so a match means equal pixels only when the preview stores one byte per
    // pixel. For example, a 333-pixel-wide page compares 333 bytes per row, whatever its stride.
    for (int y = 0; y < want.height; ++y)
        if (std::memcmp(got.constScanLine(y), want.pixels.get() + y * want.stride(),
                        std::size_t(want.width)) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    // This is reached only when every row matched.
    return ::testing::AssertionSuccess();
}

using pv::FilterSettings;
using pv::Form1;
using pv::PictureBox;

// Brace initialisation fills FilterSettings' members in the order they are declared. The tests
// take the three sliders in this order to stand for black, gradient and gray.
FilterSettings slidersOf(Form1& f) {
    return {control<QSlider>(f, "Slider2")->value(), control<QSlider>(f, "Slider3")->value(),
            control<QSlider>(f, "Slider4")->value()};
}

// FilterSettings gets its equality here, in the anonymous namespace, so the frame and request
// comparisons below can use ==. Two values are equal when black, gradient and gray all match.
bool operator==(const FilterSettings& a, const FilterSettings& b) {
    return a.black == b.black && a.gradient == b.gradient && a.gray == b.gray;
}

// Each test gets a fresh form from FormTest and a scratch folder that holds the pictures it
// writes. The prompts used in some tests also come from the fixture.
class PreviewTest : public pvtest::FormTest {
protected:
    // The window is shown and exposed before anything is measured, because the box sizes, the
    // fitted picture sizes and grab() all depend on a laid-out, visible window.
    Form1& openShown() {
        Form1& f = open();
        f.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&f));
        return f;
    }

    // Each picture is seeded from the hash of its name, so two names in one test give pictures of
    // their own. The save result is checked, so a failed write shows up here rather than as a
    // missing preview later.
    QString picture(const QString& name, int w, int h) {
        const QString path = scratch.path(name);
        EXPECT_TRUE(pvtest::makeTestPicture(w, h, qHash(name)).save(path, "PNG"));
        return path;
    }

    // A picture made for the test, added to the list as its only row and selected.
    QString selectNewPicture(Form1& f, const QString& name, int w, int h) {
        const QString path = picture(name, w, h);
        control<pv::FileListView>(f, "ListView1")->AppendToFileList(path);
        select(f, 0);
        return path;
    }

    // Changing the current item is what the tests rely on to start a preview of that row. No click
    // or key press is needed.
    static void select(Form1& f, int row) {
        control<pv::FileListView>(f, "ListView1")
            ->setCurrentItem(control<pv::FileListView>(f, "ListView1")->topLevelItem(row));
    }
    // This returns waitUntil's answer, so callers can ASSERT on it and stop, rather than check a
    // frame that is still being made.
    static bool settle(Form1& f) { return pvtest::waitUntil([&] { return f.preview().isIdle(); }); }

    // The preview of path is shown, and its result is, pixel for pixel, what the engine makes of
    // the whole picture with the sliders as they stand.
    static ::testing::AssertionResult showsEngineOutput(Form1& f, const QString& path) {
        // The checks run in order: path, slider values, pixels, then the boxes. The first
        // difference found is the one reported.
        const pv::PreviewFrame& frame = f.preview().current();
        if (frame.path != path)
            return ::testing::AssertionFailure() << "shows \"" << frame.path.toStdString() << "\"";
        const FilterSettings s = slidersOf(f);
        // A frame made for older slider values fails here even if its pixels happen to match the
        // current ones.
        if (!(frame.filter == s)) return ::testing::AssertionFailure() << "older slider values";
        // The expected page is made again from the file on disk with the sliders as they stand
        // now, independently of the controller.
        const pv::GrayImage want = pv::filterPicture(pv::loadPicture(path), s);
        const QImage got = f.preview().currentResult();
        if (got.width() != want.width || got.height() != want.height)
            return ::testing::AssertionFailure() << "size " << got.width() << "x" << got.height();
        // Pixels are compared one by one instead of with memcmp, so a failure names the first
        // differing pixel and both values, for example "pixel 5,3 is 0, the engine made 255".
        for (int y = 0; y < want.height; ++y) {
            const uchar* a = got.constScanLine(y);
            const std::uint8_t* b = want.pixels.get() + y * want.stride();
            for (int x = 0; x < want.width; ++x)
                if (a[x] != b[x])
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is "
                                                         << int(a[x]) << ", the engine made " << int(b[x]);
        }
        // An equal cacheKey means Picture2 holds the controller's own result image, not a copy
        // with equal pixels. Both boxes must also have a scaled picture to show.
        if (control<pv::PictureBox>(f, "Picture2")->fullPicture().cacheKey() != got.cacheKey() ||
            control<pv::PictureBox>(f, "Creator")->picture().isNull() ||
            control<pv::PictureBox>(f, "Picture2")->picture().isNull())
            return ::testing::AssertionFailure() << "not in the picture boxes";
        return ::testing::AssertionSuccess();
    }

    pvtest::ScratchDir scratch;
};

// Moving the sliders and switching rows each bring a new engine result. Resizing the window
// rescales the pictures shown.
TEST_F(PreviewTest, SelectedRowShowsTheEnginesResultAndFollowsTheFilterSliders) {
    Form1& f = openShown();
    const QString wide = picture("wide.png", 1280, 960);  // several times the box
    const QString odd = picture("odd.png", 333, 517);
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(wide);
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(odd);
    // The sliders are moved before any row is selected, so the very first preview must already use
    // the changed values.
    control<QSlider>(f, "Slider2")
        ->setValue(35);  // away from the design values before anything is shown
    control<QSlider>(f, "Slider3")->setValue(120);
    select(f, 0);
    ASSERT_TRUE(settle(f));
    EXPECT_TRUE(showsEngineOutput(f, wide));
    // QSize::scaled gives the largest 4:3 size that fits the box. For example, a 500 x 300 box
    // fits 400 x 300, since 300 * 1280 / 960 = 400.
    const QSize fit = QSize(1280, 960).scaled(f.pictureBoxSize(), Qt::KeepAspectRatio);
    EXPECT_EQ(control<pv::PictureBox>(f, "Picture2")->picture().size(), fit);
    EXPECT_EQ(control<pv::PictureBox>(f, "Creator")->picture().size(), fit);
    // The page as shown is the result scaled down, not some other picture: each sixteenth of
    // it is as dark as that part of the result (scalers differ in phase, not in means).
    const QImage full = f.preview().currentResult();
    // The shown picture is converted to Grayscale8 so that mean() can read one byte per pixel from
    // either image.
    const QImage shown = control<pv::PictureBox>(f, "Picture2")
                             ->picture()
                             .convertToFormat(QImage::Format_Grayscale8);
    // The 16 cells form a 4 x 4 grid: cell % 4 is the column and cell / 4 is the row. Cell 5 of
    // the 1280-wide result covers x 320 to 640 and y 240 to 480. Integer division keeps
    // neighbouring cells exactly adjacent at any size. A difference of up to 4 gray levels is
    // accepted.
    for (int cell = 0; cell < 16; ++cell) {
        auto mean = [&](const QImage& g) {
            const int x0 = g.width() * (cell % 4) / 4, x1 = g.width() * (cell % 4 + 1) / 4;
            const int y0 = g.height() * (cell / 4) / 4, y1 = g.height() * (cell / 4 + 1) / 4;
            double sum = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) sum += g.constScanLine(y)[x];
            return sum / ((x1 - x0) * (y1 - y0));
        };
        EXPECT_NEAR(mean(shown), mean(full), 4.0) << "cell " << cell;
    }

    QSlider* black = control<QSlider>(f, "Slider2");
    QSlider* gradient = control<QSlider>(f, "Slider3");
    QSlider* gray = control<QSlider>(f, "Slider4");
    // Each slider moves twice, to values up and down, and the preview settles after every move.
    // That way each move's own frame is checked against the engine.
    const struct { QSlider* slider; int value; } moves[] = {
        {black, 0}, {gradient, 70}, {gray, 70}, {black, 80}, {gradient, 200}, {gray, 10}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.slider->objectName().toStdString() + " " + std::to_string(m.value));
        m.slider->setValue(m.value);
        ASSERT_TRUE(settle(f));
        EXPECT_TRUE(showsEngineOutput(f, wide));
    }

    // The slider values from the last move carry over to the second row. showsEngineOutput checks
    // odd.png with them.
    select(f, 1);
    ASSERT_TRUE(settle(f));
    EXPECT_TRUE(showsEngineOutput(f, odd));

    // A larger window brings pictures scaled for the larger boxes.
    f.resize(f.width() + 300, f.height() + 200);
    // Both idle and the new fitted size are waited for. Only waiting for idle could end before the
    // resize has started new work. 333 x 517 is taller than wide, so it is usually the box height
    // that limits it.
    ASSERT_TRUE(pvtest::waitUntil([&] {
        return f.preview().isIdle() &&
               control<pv::PictureBox>(f, "Picture2")->picture().size() ==
                   QSize(333, 517).scaled(f.pictureBoxSize(), Qt::KeepAspectRatio);
    }));
}

// A photo rewritten on disk after it was shown (other pixels, a later time) is read again when
// it is shown next, instead of the picture kept from before.
TEST_F(PreviewTest, AFileChangedOnDiskIsReadAgainWhenShownNext) {
    // A bare controller, without a window, is enough here: show() takes the path, the filter
    // values and the box size directly.
    pv::PreviewController preview;
    const QString path = picture("changing.png", 120, 90);
    const QSize box(60, 45);
    auto showAndSettle = [&] {
        preview.show(path, FilterSettings{}, box);
        return pvtest::waitUntil([&] { return preview.isIdle(); });
    };
    ASSERT_TRUE(showAndSettle());
    const QImage before = pv::loadPicture(path);
    // The first frame's source must be exactly what the loader reads from the file as it is now.
    ASSERT_EQ(preview.current().source, before);

    // A different seed is used and ASSERT_NE is checked, so the rewritten file really holds other
    // pixels.
    QImage other = pvtest::makeTestPicture(120, 90, 4242).convertToFormat(QImage::Format_RGB32);
    ASSERT_NE(other, before);
    ASSERT_TRUE(other.save(path, "PNG"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The modification time is moved a minute ahead. The file's time then differs from the first
    // read's even when the rewrite lands within the same second, or on a file system with coarse
    // times.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                 QFileDevice::FileModificationTime));
    file.close();

    ASSERT_TRUE(showAndSettle());
    const QImage after = pv::loadPicture(path);
    EXPECT_EQ(preview.current().source, after);
    EXPECT_NE(preview.current().source, before);
    // The new result must come from the new source with the same default filter values.
    const pv::GrayImage page = pv::filterPicture(after, FilterSettings{});
    EXPECT_TRUE(samePixels(preview.current().result, page));
}

TEST_F(PreviewTest, RapidSliderMovesEndWithTheLastValuesAndNeverGoBack) {
    Form1& f = openShown();
    const QString path = selectNewPicture(f, "big.png", 1600, 1200);
    ASSERT_TRUE(settle(f));

    // asked holds every request in the order it was made. shown holds the filter values of each
    // frame as frameReady fires.
    std::vector<FilterSettings> asked;
    std::vector<FilterSettings> shown;
    QObject::connect(&f.preview(), &pv::PreviewController::frameReady,
                     [&] { shown.push_back(f.preview().current().filter); });
    // v runs 0, 2, …, 80, which is 41 steps with two requests each, 82 in all. Slider4 gets 10 +
    // (v * 3) % 61, which stays in 10..70: v = 0 gives 10, v = 20 gives 70, v = 22 gives 15.
    // Events are processed at v = 0, 10, …, 80, nine times, so some frames finish while later
    // requests are still coming.
    for (int v = 0; v <= 80; v += 2) {
        control<QSlider>(f, "Slider2")->setValue(v);
        asked.push_back(slidersOf(f));
        control<QSlider>(f, "Slider4")->setValue(10 + (v * 3) % 61);
        asked.push_back(slidersOf(f));
        if (v % 10 == 0) QCoreApplication::processEvents();  // some frames arrive meanwhile
    }
    ASSERT_TRUE(settle(f));
    EXPECT_TRUE(showsEngineOutput(f, path));
    ASSERT_FALSE(shown.empty());
    // The last frame shown must answer the last request, whatever was dropped in between.
    EXPECT_TRUE(shown.back() == asked.back());
    // Each frame shown answers a request no older than the one shown before it.
    std::size_t at = 0;
    // at only moves forward and stops on a match without passing it. So two frames in a row with
    // the same values pass, but a frame whose values appear only before the previous frame's match
    // runs at past the end. For example, frames matching requests 5 and then 3 fail.
    for (const FilterSettings& s : shown) {
        while (at < asked.size() && !(asked[at] == s)) ++at;
        ASSERT_LT(at, asked.size()) << "a frame for values asked before the previous frame's";
    }
}

// Moving the quality slider and dragging one row below another must change neither the preview's
// generation nor its result.
TEST_F(PreviewTest, QualitySliderAndRowExchangeLeaveThePreviewAlone) {
    Form1& f = openShown();
    const QString first = picture("first.png", 320, 240);
    const QString second = picture("second.png", 240, 320);
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(first);
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(second);
    QWidget* viewport = control<pv::FileListView>(f, "ListView1")->viewport();
    // The press point is 20 pixels into the row, at the row's vertical centre. The global position
    // is mapped from the viewport, as a real press would carry.
    auto mouse = [&](QEvent::Type type, int row, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QRect r =
            control<pv::FileListView>(f, "ListView1")
                ->visualItemRect(control<pv::FileListView>(f, "ListView1")->topLevelItem(row));
        const QPointF pos(20, r.center().y());
        QMouseEvent ev(type, pos, viewport->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &ev);
    };
    // The first picture is selected by a real press, so the same press handling is used as for the
    // drag that follows.
    mouse(QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);  // selects the first
    ASSERT_TRUE(settle(f));
    ASSERT_TRUE(showsEngineOutput(f, first));
    // The generation and the result's cacheKey are kept, so any new preview work or any new result
    // image would show up as a change.
    const std::uint64_t generation = f.preview().generation();
    const qint64 result = f.preview().currentResult().cacheKey();

    int exchanges = 0;
    QObject::connect(control<pv::FileListView>(f, "ListView1"), &pv::FileListView::rowsExchanged,
                     [&] { ++exchanges; });
    // The move keeps the left button held, which makes it a drag onto the second row. The release
    // ends it with no button down.
    mouse(QEvent::MouseMove, 1, Qt::NoButton, Qt::LeftButton);  // drags it below the second
    mouse(QEvent::MouseButtonRelease, 1, Qt::LeftButton, {});
    // 40 is chosen unless the slider already stands there, in which case 41 is used, so the value
    // always changes.
    control<QSlider>(f, "Slider1")
        ->setValue(control<QSlider>(f, "Slider1")->value() == 40 ? 41 : 40);
    ASSERT_TRUE(settle(f));
    EXPECT_EQ(exchanges, 1);
    // Exactly one exchange must have happened, and it swaps the two rows.
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->rows(), (QStringList{second, first}));
    EXPECT_EQ(f.preview().generation(), generation);
    EXPECT_EQ(f.preview().currentResult().cacheKey(), result);
    EXPECT_EQ(control<pv::PictureBox>(f, "Picture2")->fullPicture().cacheKey(), result);
}

// Four kinds of unloadable row are tried: text with a .jpg name, a PNG cut off after 120 bytes, a
// file that does not exist, and a folder named like a picture.
TEST_F(PreviewTest, APictureThatCannotBeLoadedShowsAMessageInstead) {
    Form1& f = openShown();
    const QString good = picture("good.png", 200, 150);
    const QString text = scratch.path("text.jpg");
    ASSERT_TRUE(pvtest::writeBytes(text, "this is no picture"));
    const QString truncated = scratch.path("truncated.png");
    ASSERT_TRUE(pvtest::writeBytes(truncated, pvtest::readBytes(good).left(120)));
    QDir(scratch.path()).mkdir("folder.jpg");
    const QString bad[] = {text, truncated, scratch.path("missing.jpg"), scratch.path("folder.jpg")};

    control<pv::FileListView>(f, "ListView1")->AppendToFileList(good);
    for (const QString& path : bad)
        control<pv::FileListView>(f, "ListView1")->AppendToFileList(path);
    // The good picture is previewed first each time, so the message must also replace a picture
    // that was already shown.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(bad[i].toStdString());
        select(f, 0);
        ASSERT_TRUE(settle(f));
        ASSERT_TRUE(showsEngineOutput(f, good));
        select(f, i + 1);
        ASSERT_TRUE(settle(f));
        // The message is checked for a fixed opening and for the path in the platform's own
        // separators. The full message goes into the failure output.
        EXPECT_TRUE(control<pv::PictureBox>(f, "Picture2")
                        ->message()
                        .startsWith(QStringLiteral("Cannot load")))
            << control<pv::PictureBox>(f, "Picture2")->message().toStdString();
        EXPECT_TRUE(control<pv::PictureBox>(f, "Picture2")
                        ->message()
                        .contains(QDir::toNativeSeparators(bad[i])));
        EXPECT_TRUE(control<pv::PictureBox>(f, "Picture2")->picture().isNull());
        EXPECT_TRUE(control<pv::PictureBox>(f, "Creator")->picture().isNull());
        // All five rows stay: a row that cannot be loaded is not dropped from the list.
        EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->count(), 5);
    }
    EXPECT_TRUE(prompts.messages().isEmpty());  // no report: the preview is no run
}

TEST_F(PreviewTest, ARemovedRowsPictureGoesAtOnce) {
    // These lambdas capture nothing, so they convert to plain function pointers. Each action
    // starts from a two-row list whose first row is shown.
    const struct { const char* name; void (*act)(Form1&); } actions[] = {
        {"Delete key", [](Form1& f) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
             QApplication::sendEvent(control<pv::FileListView>(f, "ListView1"), &key);
         }},
        {"Clear List", [](Form1& f) { control<QPushButton>(f, "PushButton4")->click(); }},
    };
    Form1& f = openShown();
    const QString removed = picture("removed.png", 300, 200);
    const QString other = picture("other.png", 30, 20);
    for (const auto& a : actions) {
        SCOPED_TRACE(a.name);
        control<pv::FileListView>(f, "ListView1")->AppendToFileList(removed);
        control<pv::FileListView>(f, "ListView1")->AppendToFileList(other);
        select(f, 0);
        ASSERT_TRUE(settle(f));
        ASSERT_TRUE(showsEngineOutput(f, removed));
        a.act(f);
        // The boxes are checked right after the action, without settling, so the removed picture
        // must already be gone.
        ASSERT_FALSE(IsInFileList(*control<pv::FileListView>(f, "ListView1"), removed));
        EXPECT_TRUE(control<pv::PictureBox>(f, "Creator")->picture().isNull());
        EXPECT_TRUE(control<pv::PictureBox>(f, "Picture2")->picture().isNull());
        EXPECT_TRUE(control<pv::PictureBox>(f, "Picture2")->fullPicture().isNull());
        // What follows is the row the list selects next, if any.
        ASSERT_TRUE(settle(f));
        const auto selected = control<pv::FileListView>(f, "ListView1")->selectedItems();
        if (selected.isEmpty()) {
            EXPECT_TRUE(f.preview().requestedPath().isEmpty());
            EXPECT_TRUE(f.preview().currentResult().isNull());
            EXPECT_TRUE(control<pv::PictureBox>(f, "Picture2")->picture().isNull());
        } else {
            EXPECT_TRUE(showsEngineOutput(f, selected.first()->text(0)));
        }
        // The list is emptied so the next action starts again from the same two rows.
        control<pv::FileListView>(f, "ListView1")->ClearFileList();
    }
    // After the last clear, the controller must hold no path to preview.
    EXPECT_TRUE(f.preview().requestedPath().isEmpty());
}

TEST_F(PreviewTest, TheRunsPicturesShowDuringARunAndThePreviewReturnsAfterIt) {
    Form1& f = openShown();
    // The run writes into an empty folder of its own inside the scratch folder.
    QDir(scratch.path()).mkdir("out");
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    const QString a = picture("a.png", 120, 90);
    const QString b = picture("b.png", 90, 120);
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(a);
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(b);
    select(f, 0);
    ASSERT_TRUE(settle(f));

    bool runPicturesAtDone = false;
    // The callback runs while "Done." is shown, so it sees the boxes as the run left them. A
    // scaled picture with no full picture means the run's pictures are shown, not the preview's.
    prompts.onMessage = [&](const pvtest::FakePrompts::Shown& s) {
        // The run's pictures come scaled, without the full picture the preview brings.
        if (s.text == QLatin1String("Done."))
            runPicturesAtDone = !control<pv::PictureBox>(f, "Picture2")->picture().isNull() &&
                                control<pv::PictureBox>(f, "Picture2")->fullPicture().isNull();
    };
    // Clicking starts the run, and isConverting is asserted at once: the changes below must land
    // while it is still going.
    control<QPushButton>(f, "PushButton2")->click();
    ASSERT_TRUE(f.isConverting());
    const std::uint64_t generation = f.preview().generation();
    // 25 is chosen when the slider stands at 20, and 20 otherwise, so the move is a real change.
    control<QSlider>(f, "Slider2")
        ->setValue(control<QSlider>(f, "Slider2")->value() == 20
                       ? 25
                       : 20);  // not while the run has the boxes
    select(f, 1);
    // Neither the slider move nor the row change starts preview work while the run holds the
    // boxes.
    EXPECT_EQ(f.preview().generation(), generation);
    ASSERT_TRUE(pvtest::waitUntil([&] { return !f.isConverting(); }));
    EXPECT_EQ(prompts.messages(), QStringList{"Done."});
    EXPECT_TRUE(runPicturesAtDone);
    ASSERT_TRUE(settle(f));
    // After the run, the preview comes back for the row chosen during it, using the slider value
    // set during it.
    EXPECT_TRUE(showsEngineOutput(f, b));
}

TEST_F(PreviewTest, AClickShowsBothBoxesAt100PercentAndTheyMoveTogether) {
    Form1& f = openShown();
    const QString path = selectNewPicture(f, "large.png", 1200, 900);
    ASSERT_TRUE(settle(f));
    const QImage photo = pv::loadPicture(path);
    const QImage result = f.preview().currentResult();

    // Each box's pixels are the full picture's pixels of its view rectangle, 1:1.
    auto showsAt100 = [](PictureBox* box, const QImage& full) -> ::testing::AssertionResult {
        const QImage shot = box->grab().toImage();
        const QRect view = box->viewRect();
        if (view.isEmpty()) return ::testing::AssertionFailure() << "no view";
        const QPoint origin = box->contentsRect().topLeft();
        for (QPoint d : {QPoint(0, 0), QPoint(view.width() - 1, view.height() - 1),
                         QPoint(view.width() / 2, view.height() / 3), QPoint(17, 91)}) {
            const QRgb want = full.pixel(view.topLeft() + d);
            const QRgb got = shot.pixel(origin + d);
            if (qRed(got) != qRed(want) || qGreen(got) != qGreen(want) || qBlue(got) != qBlue(want))
                return ::testing::AssertionFailure() << "at " << d.x() << "," << d.y();
        }
        return ::testing::AssertionSuccess();
    };

    // A click in the middle zooms to 100 % around the picture's centre, (600, 450) for 1200 x 900,
    // within 4 pixels.
    const QPoint middle = control<pv::PictureBox>(f, "Picture2")->rect().center();
    QTest::mouseClick(control<pv::PictureBox>(f, "Picture2"), Qt::LeftButton, {}, middle);
    ASSERT_TRUE(control<pv::PictureBox>(f, "Picture2")->isZoomed());
    ASSERT_TRUE(control<pv::PictureBox>(f, "Creator")->isZoomed());
    EXPECT_NEAR(control<pv::PictureBox>(f, "Picture2")->zoomCenter().x(), 600, 4);
    EXPECT_NEAR(control<pv::PictureBox>(f, "Picture2")->zoomCenter().y(), 450, 4);
    // The page box is compared with the engine's result, and the photo box with the loaded photo.
    EXPECT_TRUE(showsAt100(control<pv::PictureBox>(f, "Picture2"), result));
    EXPECT_TRUE(showsAt100(control<pv::PictureBox>(f, "Creator"), photo));

    // Dragging left and up brings the picture's right and lower parts into view, in both boxes.
    const QPointF before = control<pv::PictureBox>(f, "Picture2")->zoomCenter();
    // Dragging by (-40, -25) must move the centre by exactly (+40, +25): at 100 %, one screen
    // pixel is one picture pixel. The page box then follows to the same centre.
    QTest::mousePress(control<pv::PictureBox>(f, "Creator"), Qt::LeftButton, {}, middle);
    QMouseEvent move(
        QEvent::MouseMove, QPointF(middle - QPoint(40, 25)),
        control<pv::PictureBox>(f, "Creator")->mapToGlobal(QPointF(middle - QPoint(40, 25))),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(control<pv::PictureBox>(f, "Creator"), &move);
    QTest::mouseRelease(control<pv::PictureBox>(f, "Creator"), Qt::LeftButton, {},
                        middle - QPoint(40, 25));
    EXPECT_EQ(control<pv::PictureBox>(f, "Creator")->zoomCenter(), before + QPointF(40, 25));
    EXPECT_EQ(control<pv::PictureBox>(f, "Picture2")->zoomCenter(),
              control<pv::PictureBox>(f, "Creator")->zoomCenter());
    EXPECT_TRUE(control<pv::PictureBox>(f, "Creator")->isZoomed());  // a drag is no click
    EXPECT_TRUE(showsAt100(control<pv::PictureBox>(f, "Picture2"), result));

    // Holding the right button on the page shows the photo at the same place.
    QTest::mousePress(control<pv::PictureBox>(f, "Picture2"), Qt::RightButton, {}, middle);
    EXPECT_TRUE(control<pv::PictureBox>(f, "Picture2")->isComparing());
    EXPECT_TRUE(showsAt100(control<pv::PictureBox>(f, "Picture2"), photo));
    QTest::mouseRelease(control<pv::PictureBox>(f, "Picture2"), Qt::RightButton, {}, middle);
    EXPECT_TRUE(showsAt100(control<pv::PictureBox>(f, "Picture2"), result));

    // A slider move keeps the view; another click fits both again.
    control<QSlider>(f, "Slider2")->setValue(10);
    ASSERT_TRUE(settle(f));
    EXPECT_TRUE(control<pv::PictureBox>(f, "Picture2")->isZoomed());
    EXPECT_TRUE(showsAt100(control<pv::PictureBox>(f, "Picture2"), f.preview().currentResult()));
    // A second click leaves 100 % in both boxes together.
    QTest::mouseClick(control<pv::PictureBox>(f, "Picture2"), Qt::LeftButton, {}, middle);
    EXPECT_FALSE(control<pv::PictureBox>(f, "Picture2")->isZoomed());
    EXPECT_FALSE(control<pv::PictureBox>(f, "Creator")->isZoomed());
}

}  // namespace

namespace {

// The page options show live, exactly as the engine makes the page, and Auto's values are shown.
TEST_F(PreviewTest, PageOptionsShowLiveAndAutoTellsItsValues) {
    // Auto starts off, so the label that tells its values is hidden.
    Form1& f = openShown();
    const QString path = selectNewPicture(f, "photo.png", 300, 200);
    ASSERT_TRUE(settle(f));
    EXPECT_FALSE(control<QLabel>(f, "AutoValuesLabel")->isVisible());

    // Auto, a page size of 1200 and Despeckle are all set before settling, so the preview shows
    // all three options together.
    control<QCheckBox>(f, "AutoCheck")->click();
    control<QComboBox>(f, "PageSizeCombo")
        ->setCurrentIndex(control<QComboBox>(f, "PageSizeCombo")->findData(1200));
    control<QCheckBox>(f, "DespeckleCheck")->click();
    ASSERT_TRUE(settle(f));
    const pv::PageOptions options = f.pageOptions();
    const pv::StoredPicture stored = pv::loadStoredPicture(path);
    // The expected page is made from the stored picture and its stored turn, with the sliders and
    // the form's own options. It is then compared pixel for pixel.
    const pv::Page want = pv::makePage(stored.image, stored.turn, slidersOf(f), options);
    EXPECT_TRUE(samePixels(f.preview().currentResult(), want.gray));
    EXPECT_TRUE(control<QLabel>(f, "AutoValuesLabel")->isVisible());
    // The label shows the values Auto chose for this page, taken from want.used, not the slider
    // positions.
    EXPECT_EQ(control<QLabel>(f, "AutoValuesLabel")->text(),
              QStringLiteral("black %1, gradient %2, gray %3")
                  .arg(want.used.black)
                  .arg(want.used.gradient)
                  .arg(want.used.gray));

    // A smaller page is still shown over the whole box, like the photo.
    control<QComboBox>(f, "PageSizeCombo")
        ->setCurrentIndex(control<QComboBox>(f, "PageSizeCombo")->findData(0));
    // With Original and Auto off, the 300 x 200 photo comes back at its own size and the label
    // hides.
    control<QCheckBox>(f, "AutoCheck")->click();
    ASSERT_TRUE(settle(f));
    EXPECT_FALSE(control<QLabel>(f, "AutoValuesLabel")->isVisible());
    EXPECT_EQ(f.preview().currentResult().size(), QSize(300, 200));
}

}  // namespace

namespace {

// A photo larger than the Page size chosen is shown as the run would make its page: reduced to
// that size, pixel for pixel the engine's page with only that option; Original shows it whole.
TEST_F(PreviewTest, PageSizeReducesAPhotoLargerThanIt) {
    // The longest side 1500 is reduced to 1200, a factor of 0.8, so 1000 becomes 800. That gives
    // the expected 1200 x 800.
    Form1& f = openShown();
    const QString path = selectNewPicture(f, "large.png", 1500, 1000);
    ASSERT_TRUE(settle(f));
    auto* sizes = control<QComboBox>(f, "PageSizeCombo");
    // The index is checked before use. If 1200 were missing, findData would give -1 and
    // setCurrentIndex(-1) would clear the combo.
    ASSERT_GE(sizes->findData(1200), 0);
    sizes->setCurrentIndex(sizes->findData(1200));
    ASSERT_TRUE(settle(f));

    // The default PageOptions are kept with only maxSide set. The preview matches them only while
    // the form's other options are still at their defaults.
    pv::PageOptions only1200;
    only1200.maxSide = 1200;
    const pv::StoredPicture stored = pv::loadStoredPicture(path);
    const pv::Page want = pv::makePage(stored.image, stored.turn, slidersOf(f), only1200);
    ASSERT_EQ(QSize(want.gray.width, want.gray.height), QSize(1200, 800));
    EXPECT_TRUE(samePixels(f.preview().currentResult(), want.gray));

    // Data 0 is the entry that keeps the photo whole: 1500 x 1000.
    sizes->setCurrentIndex(sizes->findData(0));
    ASSERT_TRUE(settle(f));
    EXPECT_EQ(f.preview().currentResult().size(), QSize(1500, 1000));
}

}  // namespace

namespace {

// With Outlines the preview is the engine's Outline page, made off the window's thread; the
// filter sliders and Auto, which Outlines do without, are disabled, and come back with Filter.
TEST_F(PreviewTest, OutlinesShowLiveAndSetTheFilterControlsAside) {
    Form1& f = openShown();
    const QString path = selectNewPicture(f, "photo.png", 300, 200);
    ASSERT_TRUE(settle(f));
    // Under the Filter style the detail spin box starts disabled.
    EXPECT_FALSE(control<QSpinBox>(f, "DetailSpin")->isEnabled());

    // The entries are chosen by their shown text. The form's options must then report the same
    // style, detail and width.
    auto* style = control<QComboBox>(f, "StyleCombo");
    style->setCurrentIndex(style->findText(QStringLiteral("Outlines")));
    control<QSpinBox>(f, "DetailSpin")->setValue(4);
    auto* width = control<QComboBox>(f, "LineWidthCombo");
    width->setCurrentIndex(width->findText(QStringLiteral("Bold")));
    ASSERT_TRUE(settle(f));
    const pv::PageOptions options = f.pageOptions();
    EXPECT_EQ(options.style, pv::PageStyle::Outlines);
    EXPECT_EQ(options.detail, 4);
    EXPECT_EQ(options.lineWidth, pv::LineWidth::Bold);
    const pv::StoredPicture stored = pv::loadStoredPicture(path);
    const pv::Page want = pv::makePage(stored.image, stored.turn, slidersOf(f), options);
    EXPECT_TRUE(samePixels(f.preview().currentResult(), want.gray));
    // Each of these four controls is named in the failure output if it is still enabled under
    // Outlines.
    for (const char* name : {"Frame2", "Frame4", "Frame5", "AutoCheck"})
        EXPECT_FALSE(f.findChild<QWidget*>(QLatin1String(name))->isEnabled()) << name;

    // Switching back to Filter enables the controls again, and the preview is once more the filter
    // result for the current sliders.
    style->setCurrentIndex(style->findText(QStringLiteral("Filter")));
    ASSERT_TRUE(settle(f));
    for (const char* name : {"Frame2", "Frame4", "Frame5", "AutoCheck"})
        EXPECT_TRUE(f.findChild<QWidget*>(QLatin1String(name))->isEnabled()) << name;
    EXPECT_TRUE(showsEngineOutput(f, path));
}

}  // namespace

// A picture a pixel or two across, as a spacer GIF in a folder, previews as an Outline page at
// once, and the next row's preview still comes: the thread that makes them is free again.
TEST_F(PreviewTest, TinyPicturesPreviewAsOutlinesAndTheNextRowStillDoes) {
    Form1& f = openShown();
    auto* style = control<QComboBox>(f, "StyleCombo");
    style->setCurrentIndex(style->findText(QStringLiteral("Outlines")));
    auto* list = control<pv::FileListView>(f, "ListView1");
    // The sizes are 1 x 1, 200 x 4, 2 x 600, and a normal 300 x 200 last. That last row shows
    // previews still come after the tiny ones.
    const QStringList rows = {picture("dot.png", 1, 1), picture("strip.png", 200, 4),
                              picture("column.png", 2, 600), picture("photo.png", 300, 200)};
    for (const QString& row : rows) list->AppendToFileList(row);
    // Each row is selected and settled in turn. The Outline result must keep the loaded picture's
    // size, even at one pixel.
    for (int i = 0; i < int(rows.size()); ++i) {
        SCOPED_TRACE(rows[i].toStdString());
        select(f, i);
        ASSERT_TRUE(settle(f));
        EXPECT_EQ(f.preview().current().path, rows[i]);
        const QImage shown = f.preview().currentResult();
        EXPECT_EQ(shown.size(), pv::loadPicture(rows[i]).size());
    }
}
