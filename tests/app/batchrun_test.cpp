// SPDX-License-Identifier: GPL-3.0-or-later
// The Start button's run as a user sees it: validation, progress, reports, Stop, and the files
// it writes.

#include "app/filelistview.h"
#include "app/progressbar.h"
#include "engine/run/conversion.h"
#include "formfixture.h"
#include "jobwatch.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>

using pvtest::control;

namespace {

using pv::Form1;

// Each test gets a fresh scratch folder with "in" for its source pictures and "out" as the usual
// output folder. The form comes from open(), and prompts records each message the run shows
// instead of asking a person.
class BatchRunTest : public pvtest::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        QDir(scratch.path()).mkpath("in");
        QDir(scratch.path()).mkpath("out");
    }

    // Saves a w by h PNG into in/ and returns its path. The picture is seeded by the name's hash,
    // so a name always gives the same picture; the data is PNG whatever extension the name carries
    // ("scan", "IMG_0001.JPG").
    QString picture(const QString& name, int w = 48, int h = 32) {
        const QString path = scratch.path("in/" + name);
        EXPECT_TRUE(pvtest::makeTestPicture(w, h, qHash(name)).save(path, "PNG"));
        return path;
    }

    // Clicks Start and waits until the run has ended (its last message closed).
    void runToEnd(Form1& f) {
        control<QPushButton>(f, "PushButton2")->click();
        // An ASSERT in a helper returns from the helper only, so a test continues after a run that
        // timed out and fails again on its own checks.
        ASSERT_TRUE(pvtest::waitUntil([&] { return !f.isConverting(); }));
    }

    pvtest::ScratchDir scratch;
};

// The checks run in a fixed order: the empty list is reported first, even with a missing folder. A
// missing folder, a path to a file and an empty field then all get the same message, and none of
// the four clicks starts any work.
TEST_F(BatchRunTest, ValidationComesBeforeAnyWork) {
    Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(scratch.path("missing"));
    control<QPushButton>(f, "PushButton2")
        ->click();  // empty list: told first, even with a missing folder
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(picture("a.png"));
    control<QPushButton>(f, "PushButton2")->click();  // missing folder
    control<QLineEdit>(f, "Text1")->setText(scratch.path("in/a.png"));
    control<QPushButton>(f, "PushButton2")->click();  // a file is no folder
    control<QLineEdit>(f, "Text1")->clear();
    control<QPushButton>(f, "PushButton2")->click();  // nor is nothing
    EXPECT_EQ(prompts.messages(),
              (QStringList{"No files added.",
                           "Folder does not exist. Please select another folder.",
                           "Folder does not exist. Please select another folder.",
                           "Folder does not exist. Please select another folder."}));
    for (const auto& s : prompts.shown) EXPECT_EQ(s.title, QStringLiteral("Pencilvane"));
    EXPECT_FALSE(f.isConverting());
    // The window's state is untouched by refused runs: default pointer, the bar's idle caption and
    // an empty output folder.
    EXPECT_EQ(f.mousePointer(), Form1::Pointer::Default);
    EXPECT_EQ(control<pv::ProgressBar>(f, "ProgressBar1")->caption(),
              QStringLiteral("Progress Bar"));
    EXPECT_TRUE(QDir(scratch.path("out")).isEmpty());

    // With results beside the originals the folder text is not looked at.
    control<QRadioButton>(f, "Option2")->click();
    runToEnd(f);
    EXPECT_EQ(prompts.messages().back(), QStringLiteral("Done."));
    EXPECT_TRUE(QFile::exists(scratch.path("in/a-grayscale.jpg")));
}

TEST_F(BatchRunTest, ProgressFollowsTheRowsAndTheWindowIsIdleBeforeDone) {
    Form1& f = open();
    for (const char* name : {"one.png", "two.png", "100%.png"})
        control<pv::FileListView>(f, "ListView1")->AppendToFileList(picture(name));
    // A folder given with a trailing separator must work as well as one without.
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out") + "/");
    std::vector<double> percents;
    QStringList captions;
    // One recorded percent per file and one for the reset, four in all for three files; the first
    // is 100/3 after one of three files is done.
    QObject::connect(control<pv::ProgressBar>(f, "ProgressBar1"), &QProgressBar::valueChanged, [&] {
        percents.push_back(control<pv::ProgressBar>(f, "ProgressBar1")->percent());
    });
    QObject::connect(control<pv::ProgressBar>(f, "ProgressBar1"), &pv::ProgressBar::captionChanged,
                     [&](const QString& c) { captions << c; });
    bool idleAtDone = false;
    // The check runs while "Done." is being shown: the pointer and the bar must already be idle
    // while isConverting() still holds, so that closing message is the run's last step.
    prompts.onMessage = [&](const pvtest::FakePrompts::Shown& s) {
        if (s.text == QLatin1String("Done."))
            idleAtDone = f.mousePointer() == Form1::Pointer::Default &&
                         control<pv::ProgressBar>(f, "ProgressBar1")->percent() == 0 &&
                         control<pv::ProgressBar>(f, "ProgressBar1")->text() ==
                             QLatin1String("Progress Bar") &&
                         f.isConverting();
    };
    runToEnd(f);
    ASSERT_EQ(percents.size(), 4u);
    EXPECT_DOUBLE_EQ(percents[0], 100.0 / 3.0);
    EXPECT_DOUBLE_EQ(percents[1], 200.0 / 3.0);
    EXPECT_DOUBLE_EQ(percents[2], 100.0);
    EXPECT_EQ(percents[3], 0.0);
    EXPECT_EQ(captions, (QStringList{"Processing: one.png", "Processing: two.png",
                                     "Processing: 100%.png", "Progress Bar"}));
    // A progress bar's format text treats % sequences as placeholders; a caption holding "100%"
    // must come back unchanged.
    control<pv::ProgressBar>(f, "ProgressBar1")->setCaption(QStringLiteral("Processing: 100%.png"));
    EXPECT_EQ(control<pv::ProgressBar>(f, "ProgressBar1")->text(),
              QStringLiteral("Processing: 100%.png"));  // not a placeholder
    EXPECT_EQ(prompts.messages(), QStringList{"Done."});
    EXPECT_TRUE(idleAtDone);
    EXPECT_EQ(QDir(scratch.path("out")).entryList(QDir::Files),
              (QStringList{"100%-grayscale.jpg", "one-grayscale.jpg", "two-grayscale.jpg"}));
}

// The broken file holds text, not a picture; it is reported and the two real pictures on either
// side of it still convert.
TEST_F(BatchRunTest, AFileThatCannotBeReadIsReportedAndTheOthersConvert) {
    Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    const QString bad = scratch.path("in/broken.jpg");
    ASSERT_TRUE(pvtest::writeBytes(bad, "this is no picture"));
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(picture("first.png"));
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(bad);
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(picture("last.png"));
    QString captionAtReport;
    // Only the first message's caption is kept: the report must appear while the bar still names
    // the failing file.
    prompts.onMessage = [&](const pvtest::FakePrompts::Shown&) {
        if (captionAtReport.isEmpty())
            captionAtReport = control<pv::ProgressBar>(f, "ProgressBar1")->text();
    };
    runToEnd(f);
    const QStringList shown = prompts.messages();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("broken.jpg")));
    // The report ends with the program's fixed error trailer, CR LF before it and CR CR inside it,
    // which the Qt prompts turn into line breaks.
    EXPECT_TRUE(shown[0].endsWith(
        QStringLiteral("\r\nin Hatchmere2021/08/31.Form1.PushButton2_Click at line 126\r\r"
                       "Please email screenshot of this message to support@marrowfen.example")))
        << shown[0].toStdString();
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("Application Error"));
    EXPECT_EQ(captionAtReport, QStringLiteral("Processing: broken.jpg"));
    EXPECT_EQ(shown[1], QStringLiteral("Done."));
    // The failed file leaves no page behind.
    EXPECT_EQ(QDir(scratch.path("out")).entryList(QDir::Files),
              (QStringList{"first-grayscale.jpg", "last-grayscale.jpg"}));
}

TEST_F(BatchRunTest, ASecondClickDuringARunIsIgnoredAndRowsCannotBeRemoved) {
    Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    for (int i = 0; i < 6; ++i)
        control<pv::FileListView>(f, "ListView1")
            ->AppendToFileList(picture(QStringLiteral("p%1.png").arg(i), 600, 400));
    f.show();
    // Right after Start the run is under way with the hourglass pointer; the second click, the
    // Delete key on the first row and PushButton4 then all leave the six rows in place.
    control<QPushButton>(f, "PushButton2")->click();
    ASSERT_TRUE(f.isConverting());
    EXPECT_EQ(f.mousePointer(), Form1::Pointer::Hourglass);
    control<QPushButton>(f, "PushButton2")->click();
    control<pv::FileListView>(f, "ListView1")
        ->setCurrentItem(control<pv::FileListView>(f, "ListView1")->topLevelItem(0));
    QTest::keyClick(control<pv::FileListView>(f, "ListView1"), Qt::Key_Delete);
    control<QPushButton>(f, "PushButton4")->click();
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->count(), 6);
    ASSERT_TRUE(pvtest::waitUntil([&] { return !f.isConverting(); }));
    // Only one "Done." and six pages: the second click started no second run.
    EXPECT_EQ(prompts.messages(), QStringList{"Done."});
    EXPECT_EQ(QDir(scratch.path("out")).entryList(QDir::Files).size(), 6);
    EXPECT_EQ(f.mousePointer(), Form1::Pointer::Default);
}

// The doubled trailing separator is accepted. Only the last extension is dropped, whatever its
// case ("Cat.PNG", "a.b.png"), and a name without one ("scan") is kept whole. QStringList::sort is
// case-sensitive, so "Cat" sorts before "a".
TEST_F(BatchRunTest, OutputPathsFollowTheOptionOfEachFile) {
    Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out") + "//");
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(picture("Cat.PNG"));
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(picture("a.b.png"));
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(picture("scan"));
    runToEnd(f);
    QStringList written = QDir(scratch.path("out")).entryList(QDir::Files);
    written.sort();
    EXPECT_EQ(written, (QStringList{"Cat-grayscale.jpg", "a.b-grayscale.jpg", "scan-grayscale.jpg"}));
    control<QRadioButton>(f, "Option2")->click();
    runToEnd(f);
    for (const char* out : {"in/Cat-grayscale.jpg", "in/a.b-grayscale.jpg", "in/scan-grayscale.jpg"})
        EXPECT_TRUE(QFile::exists(scratch.path(out))) << out;
}

// Camera names repeat; a page must never be written over another photo's page or over
// another photo. The same photo listed twice is the same page.
TEST_F(BatchRunTest, TwoPhotosNeverShareAPage) {
    Form1& f = open();
    QDir(scratch.path()).mkpath("in/2019");
    QDir(scratch.path()).mkpath("in/2020");
    // Five rows give four pages: the two IMG_0001 photos from different folders share a name,
    // pic.jpg and pic.png share a base name, and pic.jpg listed twice writes the same page both
    // times, so exactly two pages get numbered names.
    const QStringList rows = {picture("2019/IMG_0001.JPG"), picture("2020/IMG_0001.JPG"),
                              picture("pic.jpg"), picture("pic.png"), picture("pic.jpg")};
    for (const QString& r : rows) control<pv::FileListView>(f, "ListView1")->AppendToFileList(r);
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    const QString line2 = QStringLiteral(
        "Done.\r\n2 pages were given a numbered name (NAME-grayscale-2.jpg and on), as another "
        "photo of this run or a file that is not a page has the same name.");
    runToEnd(f);
    EXPECT_EQ(prompts.messages(), QStringList{line2});
    QStringList written = QDir(scratch.path("out")).entryList(QDir::Files);
    written.sort();
    const QStringList pages = {"IMG_0001-grayscale-2.jpg", "IMG_0001-grayscale.jpg",
                               "pic-grayscale-2.jpg", "pic-grayscale.jpg"};
    EXPECT_EQ(written, pages);
    // Each page is its own photo's: the second 2019/2020 photo differs from the first.
    EXPECT_NE(pvtest::readBytes(scratch.path("out/IMG_0001-grayscale.jpg")),
              pvtest::readBytes(scratch.path("out/IMG_0001-grayscale-2.jpg")));

    // Again: the pages of the first run are replaced, no third name appears.
    prompts.shown.clear();
    // The second run with the same rows reuses the same names, replacing the first run's pages,
    // and reports the same count.
    runToEnd(f);
    EXPECT_EQ(prompts.messages(), QStringList{line2});
    written = QDir(scratch.path("out")).entryList(QDir::Files);
    written.sort();
    EXPECT_EQ(written, pages);

    // A photo that happens to carry a page's name is not written over.
    control<pv::FileListView>(f, "ListView1")->ClearFileList();
    const QString photo = picture("x.png");
    const QString namedLikeAPage = scratch.path("in/x-grayscale.jpg");
    ASSERT_TRUE(pvtest::makeTestPicture(20, 20).save(namedLikeAPage, "JPEG"));
    const QByteArray before = pvtest::readBytes(namedLikeAPage);
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(photo);
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(namedLikeAPage);
    control<QRadioButton>(f, "Option2")->click();
    prompts.shown.clear();
    runToEnd(f);
    EXPECT_EQ(pvtest::readBytes(namedLikeAPage), before);
    EXPECT_TRUE(QFile::exists(scratch.path("in/x-grayscale-2.jpg")));
    EXPECT_TRUE(QFile::exists(scratch.path("in/x-grayscale-grayscale.jpg")));
}

TEST_F(BatchRunTest, AnOutputFolderEmptiedDuringARunFailsTheFilesThatFollow) {
    Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    for (int i = 0; i < 8; ++i)
        control<pv::FileListView>(f, "ListView1")
            ->AppendToFileList(picture(QStringLiteral("p%1.png").arg(i), 600, 400));
    // Emptied once the first file is handed out, however many are handed out with it.
    pvtest::JobWatch watch;
    // Tags count from 1 in list order. Clearing the folder when the first job is dispatched leaves
    // that job its folder, while every job dispatched afterwards finds the field empty.
    watch.onStage = [&](const pv::BatchJob& job, pv::JobStage stage) {
        if (stage == pv::JobStage::Dispatched && job.tag == 1)
            control<QLineEdit>(f, "Text1")->clear();
    };
    control<QPushButton>(f, "PushButton2")->click();
    ASSERT_TRUE(f.isConverting());
    ASSERT_TRUE(pvtest::waitUntil([&] { return !f.isConverting(); }));
    const QStringList shown = prompts.messages();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.back(), QStringLiteral("Done."));
    const int reports = static_cast<int>(shown.size()) - 1;
    // Seven reports and one page, eight files in all: only the first file had a folder.
    EXPECT_EQ(reports, 7);
    for (int i = 0; i < reports; ++i)
        EXPECT_TRUE(shown[i].startsWith(QStringLiteral(
            "Folder does not exist. Please select another folder.\r\nin "
            "Hatchmere2021/08/31.Form1.PushButton2_Click at line 166")))
            << shown[i].toStdString();
    EXPECT_EQ(QDir(scratch.path("out")).entryList(QDir::Files).size() + reports, 8);
    // An empty folder field must not be read as the current directory, so no page lands there.
    EXPECT_TRUE(QDir::current().entryList({"p*-grayscale.jpg"}, QDir::Files).isEmpty());
}

TEST_F(BatchRunTest, SlidersReadAtEachFilesStartApplyToTheFilesThatFollow) {
    Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    control<QSlider>(f, "Slider1")->setValue(100);
    const QString a = picture("a.png", 200, 150), b = picture("b.png", 200, 150);
    // c.png is a byte copy of a.png, so at the same quality both pages must be the same size;
    // quality 5 on the second run must then give a smaller page.
    QFile::copy(a, scratch.path("in/c.png"));
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(a);
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(scratch.path("in/c.png"));
    runToEnd(f);
    const qint64 atHundred = QFileInfo(scratch.path("out/a-grayscale.jpg")).size();
    EXPECT_EQ(atHundred, QFileInfo(scratch.path("out/c-grayscale.jpg")).size());
    control<QSlider>(f, "Slider1")->setValue(5);
    runToEnd(f);
    EXPECT_LT(QFileInfo(scratch.path("out/a-grayscale.jpg")).size(), atHundred);
}

// The controls change while the run is under way, each time just after a file was handed out
// and before the next one is: every page is made with the controls as they stood when its own
// file was handed out, and lands where they said.
TEST_F(BatchRunTest, EachFileTakesTheControlsAsTheyStandWhenItIsHandedOut) {
    Form1& f = open();
    QDir(scratch.path()).mkpath("out2");
    QDir(scratch.path()).mkpath("expected");
    struct Controls {
        int quality, black, gradient, gray;
        bool beside;
        QString folder;
    };
    // The first set is in force at Start. Dispatching tag 1 sets the second set for file b, and
    // dispatching tag 2 sets the third for file c; nothing changes after tag 3.
    const Controls controls[] = {
        {100, 60, 180, 50, false, scratch.path("out")},
        {30, 20, 100, 30, false, scratch.path("out2")},
        {60, 75, 150, 65, true, scratch.path("out")},
    };
    auto set = [&](const Controls& c) {
        control<QSlider>(f, "Slider1")->setValue(c.quality);
        control<QSlider>(f, "Slider2")->setValue(c.black);
        control<QSlider>(f, "Slider3")->setValue(c.gradient);
        control<QSlider>(f, "Slider4")->setValue(c.gray);
        control<QLineEdit>(f, "Text1")->setText(c.folder);
        control<QRadioButton>(f, c.beside ? "Option2" : "Option1")->click();
    };
    const QStringList names = {"a", "b", "c"};
    for (const QString& n : names)
        control<pv::FileListView>(f, "ListView1")->AppendToFileList(picture(n + ".png", 200, 150));
    set(controls[0]);
    pvtest::JobWatch watch;
    watch.onStage = [&](const pv::BatchJob& job, pv::JobStage stage) {
        // controls[job.tag] holds the set for the file after the one just dispatched, since tags
        // start at 1 and controls[0] was set before Start.
        if (stage == pv::JobStage::Dispatched && job.tag < 3) set(controls[job.tag]);
    };
    runToEnd(f);
    EXPECT_EQ(prompts.messages(), QStringList{"Done."});

    // The third set has beside on, so c's page goes into in/ although the folder field says out.
    const QString pages[] = {scratch.path("out/a-grayscale.jpg"), scratch.path("out2/b-grayscale.jpg"),
                             scratch.path("in/c-grayscale.jpg")};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        pv::ConversionSettings settings;
        settings.quality = controls[i].quality;
        settings.filter = {controls[i].black, controls[i].gradient, controls[i].gray};
        const QString expected = scratch.path("expected/" + names[i] + ".jpg");
        // The expected page is made by convertFile directly with the same quality and filter
        // values (Slider2 to Slider4). Byte equality therefore needs the conversion to give
        // identical output for identical input and settings.
        ASSERT_TRUE(pv::convertFile(scratch.path("in/" + names[i] + ".png"), expected, settings).ok());
        ASSERT_TRUE(QFile::exists(pages[i]));
        EXPECT_EQ(pvtest::readBytes(pages[i]), pvtest::readBytes(expected));
    }
    // Each output folder holds only its own file's page: none went to the folder named by the
    // controls of another file.
    EXPECT_EQ(QDir(scratch.path("out")).entryList(QDir::Files), QStringList{"a-grayscale.jpg"});
    EXPECT_EQ(QDir(scratch.path("out2")).entryList(QDir::Files), QStringList{"b-grayscale.jpg"});
}

TEST_F(BatchRunTest, StopFinishesTheFilesInFlightAndStartsNoMore) {
    Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    for (int i = 0; i < 12; ++i)
        control<pv::FileListView>(f, "ListView1")
            ->AppendToFileList(picture(QStringLiteral("s%1.png").arg(i), 900, 700));
    EXPECT_FALSE(control<QPushButton>(f, "StopButton")->isEnabled());
    int handedOut = 0;
    pvtest::JobWatch watch;
    // handedOut counts Dispatched stages, the files already on their way when Stop takes effect.
    watch.onStage = [&](const pv::BatchJob&, pv::JobStage stage) {
        handedOut += stage == pv::JobStage::Dispatched;
    };
    control<QPushButton>(f, "PushButton2")->click();
    EXPECT_TRUE(control<QPushButton>(f, "StopButton")->isEnabled());
    control<QPushButton>(f, "StopButton")->click();
    ASSERT_TRUE(pvtest::waitUntil([&] { return !f.isConverting(); }));
    ASSERT_EQ(prompts.messages().size(), 1);
    const QString message = prompts.messages()[0];
    EXPECT_TRUE(message.startsWith(QStringLiteral("Stopped. "))) << message.toStdString();
    // Hidden entries are listed as well, so a leftover file whose name starts with a dot is
    // counted and caught by the checks below.
    const QStringList written = QDir(scratch.path("out")).entryList(QDir::Files | QDir::Hidden);
    // The files handed out before Stop are finished and written; no other is started.
    EXPECT_GE(handedOut, 1);
    EXPECT_EQ(written.size(), handedOut);
    EXPECT_LT(written.size(), 12);
    // The count in the message equals the pages actually written, which equals the files handed
    // out before Stop.
    EXPECT_EQ(message, QStringLiteral("Stopped. %1 of 12 files converted.").arg(written.size()));
    for (const QString& w : written) EXPECT_FALSE(w.startsWith('.')) << w.toStdString();
    EXPECT_FALSE(control<QPushButton>(f, "StopButton")->isEnabled());
    EXPECT_EQ(f.mousePointer(), Form1::Pointer::Default);
}

TEST_F(BatchRunTest, ClosingTheWindowDuringARunLeavesNoTemporaryFileAndNoReport) {
    Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    for (int i = 0; i < 8; ++i)
        control<pv::FileListView>(f, "ListView1")
            ->AppendToFileList(picture(QStringLiteral("c%1.png").arg(i), 900, 700));
    f.show();
    control<QPushButton>(f, "PushButton2")->click();
    f.close();
    // Destroying the form waits for the files in flight. Afterwards no message has been shown and
    // no dot-named file is left in out.
    form.reset();  // waits for the files in flight
    EXPECT_TRUE(prompts.messages().isEmpty());
    for (const QString& w : QDir(scratch.path("out")).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(w.startsWith('.')) << w.toStdString();
}

// The printable book: the pages of the run in list order, without the file that failed, where
// the pages go; the closing message says where and how many. A book that cannot be written is
// refused before any work, and nothing is replaced that is not a book.
TEST_F(BatchRunTest, TheBookHoldsThePagesOfTheRunWhereThePagesGo) {
    Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    // Letter paper is 612 by 792 points, the size pdfInfo must report.
    control<QCheckBox>(f, "BookCheck")->setChecked(true);
    control<QComboBox>(f, "PaperCombo")->setCurrentIndex(
        control<QComboBox>(f, "PaperCombo")->findText(QStringLiteral("Letter")));
    const QString bad = scratch.path("in/broken.jpg");
    ASSERT_TRUE(pvtest::writeBytes(bad, "this is no picture"));
    auto* list = control<pv::FileListView>(f, "ListView1");
    list->AppendToFileList(picture("wide.png", 90, 40));
    list->AppendToFileList(bad);
    list->AppendToFileList(picture("tall.png", 40, 90));
    // The broken file is left out of the book, so it has two pages and the message names the book,
    // its page count and the output folder.
    runToEnd(f);
    const QString book = scratch.path("out/Coloring-book-grayscale.pdf");
    ASSERT_FALSE(prompts.messages().isEmpty());
    EXPECT_EQ(prompts.messages().back(),
              "Done.\r\nThe printable book Coloring-book-grayscale.pdf (2 pages) is in " +
                  scratch.path("out"));
    const QString info = pvtest::pdfInfo(book);
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains("612 x 792 pts")) << info.toStdString();
    // In list order: the wide picture is turned onto the first sheet, the tall one is not.
    const QString images = pvtest::pdfImages(book);
    // In the image listing, page 1 holds image 0 at 90 by 40 and page 2 holds image 1 at 40 by 90:
    // the book keeps list order and stores each picture as gray.
    EXPECT_TRUE(images.contains(QRegularExpression("\\n +1 +0 image +90 +40 +gray"))) << images.toStdString();
    EXPECT_TRUE(images.contains(QRegularExpression("\\n +2 +1 image +40 +90 +gray"))) << images.toStdString();

    // Beside the originals it goes into the first photo's folder.
    prompts.shown.clear();
    // Beside the originals, the book goes into the first photo's folder, in/.
    control<QRadioButton>(f, "Option2")->click();
    runToEnd(f);
    EXPECT_TRUE(prompts.messages().back().endsWith("(2 pages) is in " + scratch.path("in")))
        << prompts.messages().back().toStdString();
    EXPECT_TRUE(QFile::exists(scratch.path("in/Coloring-book-grayscale.pdf")));

    // Something that is not a book in the way: told at Start, nothing converted.
    prompts.shown.clear();
    control<QRadioButton>(f, "Option1")->click();
    // A folder with the book's name now stands in its place. wide-grayscale.jpg is removed first,
    // so its absence after Start shows that no file was converted.
    ASSERT_TRUE(QFile::remove(book));
    ASSERT_TRUE(QDir(scratch.path("out")).mkdir("Coloring-book-grayscale.pdf"));
    QDir(scratch.path("out")).remove("wide-grayscale.jpg");
    runToEnd(f);
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.messages()[0].startsWith("The printable book cannot be written: "))
        << prompts.messages()[0].toStdString();
    EXPECT_FALSE(QFile::exists(scratch.path("out/wide-grayscale.jpg")));
}

// The files in flight when the window closes end without a page: each is held before its
// picture is read until the window has closed, and let go then.
TEST_F(BatchRunTest, ClosingTheWindowEndsTheFilesInFlightWithoutAPage) {
    Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    for (int i = 0; i < 4; ++i)
        control<pv::FileListView>(f, "ListView1")
            ->AppendToFileList(picture(QStringLiteral("h%1.png").arg(i)));
    pvtest::JobWatch watch;
    // Every row's job is held at Started until released, so none of them reads its picture before
    // the window has closed.
    for (int row = 1; row <= 4; ++row) watch.holdAt(row, pv::JobStage::Started);
    f.show();
    control<QPushButton>(f, "PushButton2")->click();
    // Closing happens only once the first job is known to be held.
    ASSERT_TRUE(watch.waitFor(1, pv::JobStage::Started));
    f.close();
    watch.releaseAll();
    form.reset();
    EXPECT_TRUE(prompts.messages().isEmpty());
    // Hidden entries included, out stays empty: the released jobs wrote neither a page nor a
    // temporary file, and job 1 still reached Ended.
    EXPECT_EQ(QDir(scratch.path("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(watch.reached(1, pv::JobStage::Ended));
}

}  // namespace
