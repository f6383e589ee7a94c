// SPDX-License-Identifier: GPL-3.0-or-later
// Filling the list: the file dialog, a whole folder, drops, and the bundled samples.

#include "app/filelistview.h"
#include "app/listcommands.h"
#include "engine/formats/pagemark/pagemark.h"
#include "filelist/samplelist.h"
#include "formfixture.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

using pvtest::control;

namespace {

using pvtest::storedSetting;

// Adds a scratch folder to the window fixture; each test lays out in it the files it needs, and
// since every test gets a fresh fixture, one test's files never show up in another's walk.
class ListCommandsTest : public pvtest::FormTest {
protected:
    // Creates the file at a path relative to the scratch folder, making any missing parent folders
    // first, and returns its absolute path; a failed write is recorded as a test failure, but the
    // path is still returned.
    QString touch(const QString& relative, const QByteArray& bytes = "x") {
        const QString path = scratch.path(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(pvtest::writeBytes(path, bytes));
        return path;
    }
    // Gives the list's rows relative to the scratch folder, so "<scratch>/R/A/a.JPG" becomes
    // "R/A/a.JPG" and the expectations do not depend on where the scratch folder lies.
    QStringList relativeRows(const pv::Form1& f) const {
        QStringList out;
        for (const QString& r : control<pv::FileListView>(f, "ListView1")->rows())
            out << QDir(scratch.path()).relativeFilePath(r);
        return out;
    }

    pvtest::ScratchDir scratch;
};

TEST_F(ListCommandsTest, TheDialogAppendsWhatWasPicked) {
    pv::Form1& f = open();
    // The double answers the three openings of the dialog in order: one file, then three files,
    // then an empty list that stands for cancelling.
    prompts.fileAnswers = {{"/pics/one.JPG"}, {"/pics/a.png", "/pics//b.png", "/c.bmp"}, {}};
    control<QPushButton>(f, "PushButton1")->click();
    control<QPushButton>(f, "PushButton1")->click();
    control<QPushButton>(f, "PushButton1")->click();  // cancelled
    // The doubled slash in "/pics//b.png" is gone in the list, so picked paths are cleaned before
    // they are added, and the cancelled opening adds nothing.
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->rows(),
              (QStringList{"/pics/one.JPG", "/pics/a.png", "/pics/b.png", "/c.bmp"}));
    // Every opening of the dialog is recorded as a prompt, including the cancelled one.
    ASSERT_EQ(prompts.shown.size(), 3u);
    EXPECT_EQ(prompts.shown[0].title,
              QStringLiteral("Add File(s) - Hold Ctrl or Shift to select multiple files"));
    // Camera names in capitals are pictures too.
    EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("All Pictures (*.bmp *.jpg")));
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("*.JPG")));
    // The filter ends with the catch-all entry placed after the picture types.
    EXPECT_TRUE(prompts.shown[0].text.endsWith(QStringLiteral(";;All Files (*)")));
}

TEST_F(ListCommandsTest, TooManyFilesAtOnceAreRefusedWithAMessage) {
    pv::Form1& f = open();
    QStringList many;
    // The <= bound makes the selection one longer than kMaxDialogSelection, the smallest count
    // that gets refused.
    for (int i = 0; i <= pv::ListCommands::kMaxDialogSelection; ++i) many << QStringLiteral("/p/%1.jpg").arg(i);
    prompts.fileAnswers = {many};
    control<QPushButton>(f, "PushButton1")->click();
    // The whole selection is refused rather than cut down to the limit, so nothing is added.
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->count(), 0);
    EXPECT_EQ(prompts.messages(),
              QStringList{"You've selected too many files to add.\r\r"
                          "Please try adding via the \"Add All\" button."});
    // The refusal is a message box, the last prompt shown, and its title is the program's name.
    EXPECT_EQ(prompts.shown.back().title, QStringLiteral("Pencilvane"));
}

TEST_F(ListCommandsTest, AFolderAddsItsMatchingFilesBreadthFirst) {
    // The tree holds files at four depths; skip.png has a different extension, ~lock.jpg starts
    // with a tilde, and one file and one folder are hidden.
    for (const char* p : {"R/r.jpg", "R/A/a.JPG", "R/B/b.jpg", "R/A/A1/a1.jpg", "R/A/A2/a2.jpg",
                          "R/B/B1/b1.jpg", "R/A/A1/X/x.jpg", "R/skip.png", "R/~lock.jpg",
                          "R/.hidden.jpg", "R/.dir/in-hidden-folder.jpg"})
        touch(QLatin1String(p));
    pv::Form1& f = open();
    prompts.inputAnswers = {QStringLiteral("jpg")};
    prompts.folderAnswers = {scratch.path("R")};
    control<QPushButton>(f, "PushButton3")->click();
    // The walk is breadth first: R's own files come first, then the folders one level down (.dir,
    // A, B), then two levels down, then three. The tilde and dotted files are left out, but the
    // hidden folder is walked, and "jpg" also matches a.JPG, so case is ignored.
    EXPECT_EQ(relativeRows(f),
              (QStringList{"R/r.jpg", "R/.dir/in-hidden-folder.jpg", "R/A/a.JPG", "R/B/b.jpg",
                           "R/A/A1/a1.jpg", "R/A/A2/a2.jpg", "R/B/B1/b1.jpg",
                           "R/A/A1/X/x.jpg"}));
    // The extension prompt comes first, with "*" as its default when nothing is stored; the folder
    // picker comes second, with an empty default.
    ASSERT_GE(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                             "files, doc for all doc files, etc.)"));
    EXPECT_EQ(prompts.shown[0].defaultText, QStringLiteral("*"));
    EXPECT_EQ(prompts.shown[1].title, QStringLiteral("Please select folder:"));
    EXPECT_EQ(prompts.shown[1].defaultText, QString());
    // storedSetting reads the file on disk, so these checks confirm the answers were written out.
    EXPECT_EQ(storedSetting("Extension").toString(), QStringLiteral("jpg"));
    EXPECT_EQ(storedSetting("LastFolder").toString(), scratch.path("R"));
    EXPECT_EQ(f.mousePointer(), pv::Form1::Pointer::Default);

    // Twice: every file twice; "*" takes names without a dot too.
    touch("R/README");
    // Clearing the record makes the second run's prompts start again at index 0.
    prompts.shown.clear();
    prompts.inputAnswers = {QStringLiteral("*")};
    prompts.folderAnswers = {scratch.path("R")};
    control<QPushButton>(f, "PushButton3")->click();
    // The second run offers the first run's answers as its defaults.
    EXPECT_EQ(prompts.shown[0].defaultText, QStringLiteral("jpg"));
    EXPECT_EQ(prompts.shown[1].defaultText, scratch.path("R"));
    // Worked count: the first run left 8 rows; "*" matches those 8 files plus skip.png and README,
    // 10 in all, and they are appended without dropping duplicates, so 18.
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->count(), 8 + 10);
    EXPECT_TRUE(IsInFileList(*control<pv::FileListView>(f, "ListView1"), scratch.path("R/README")));
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(ListCommandsTest, CancellingEitherPromptChangesNothingButTheTypedExtension) {
    touch("F/a.jpg");
    // A folder is stored beforehand so the test can show that it is left untouched.
    pvtest::storeSetting("LastFolder", "/earlier");
    pv::Form1& f = open();
    // No answers are queued, so the extension prompt is cancelled; the folder picker is never
    // shown and nothing is stored.
    control<QPushButton>(f, "PushButton3")->click();  // extension prompt cancelled
    EXPECT_EQ(prompts.shown.size(), 1u);
    EXPECT_FALSE(storedSetting("Extension").isValid());
    prompts.inputAnswers = {QStringLiteral("png")};
    control<QPushButton>(f, "PushButton3")->click();  // folder picker cancelled
    // The extension typed before the folder picker was cancelled is stored all the same, while
    // LastFolder keeps its earlier value.
    EXPECT_EQ(storedSetting("Extension").toString(), QStringLiteral("png"));
    EXPECT_EQ(storedSetting("LastFolder").toString(), QStringLiteral("/earlier"));
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->count(), 0);
    EXPECT_EQ(f.mousePointer(), pv::Form1::Pointer::Default);
}

TEST_F(ListCommandsTest, AFolderOf150PicturesListsThemAll) {
    // Names are padded to four digits, from IMG_0000 to IMG_0149, so their text order matches
    // their number order.
    for (int i = 0; i < 150; ++i) touch(QStringLiteral("many/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')));
    pv::Form1& f = open();
    prompts.inputAnswers = {QStringLiteral("jpg")};
    prompts.folderAnswers = {scratch.path("many")};
    control<QPushButton>(f, "PushButton3")->click();
    ASSERT_EQ(control<pv::FileListView>(f, "ListView1")->count(), 150);
    // rowText counts from 1: row 1 holds the first name and row 150 the last, so the rows follow
    // name order.
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->rowText(1),
              scratch.path("many/IMG_0000.JPG"));
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->rowText(150),
              scratch.path("many/IMG_0149.JPG"));
}

TEST_F(ListCommandsTest, DroppedFilesComeAsDroppedAndEachDroppedFolderIsWalkedOnce) {
    touch("d1/a.jpg");
    // The tilde file in d1 is expected to be left out, the empty folder adds no rows, and gone.jpg
    // never exists.
    touch("d1/~a.jpg");
    touch("d1/sub/b.png");
    touch("d2/c.gif");
    QDir().mkpath(scratch.path("empty"));
    const QString loose = touch("loose.txt");
    pv::Form1& f = open();
    // loose.txt is already listed before the drop, to show that a dropped file is appended again
    // even when it is present.
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(loose);
    emit control<pv::FileListView>(f, "ListView1")
        ->pathsDropped({loose, scratch.path("d1"), scratch.path("empty"), scratch.path("d2"),
                        scratch.path("gone.jpg")});
    // The drop returns at once; the walk follows from the event loop.
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->count(), 1);
    // A single processEvents runs the queued walk to its end.
    QCoreApplication::processEvents();
    // Dropped files keep their order and pass no extension filter (loose.txt, gone.jpg); each
    // folder is replaced by its walk, with d1's own file before its subfolder's; a missing path is
    // added as it is.
    EXPECT_EQ(relativeRows(f), (QStringList{"loose.txt", "loose.txt", "d1/a.jpg", "d1/sub/b.png",
                                            "d2/c.gif", "gone.jpg"}));
    // A drop asks nothing: no extension prompt and no message.
    EXPECT_TRUE(prompts.shown.empty());
}

// Our SVG pages and books are no photos: both walks leave them out, as they keep a user's own
// SVG drawing, a PDF that is not ours, and earlier JPEG pages, which convert like any picture.
TEST_F(ListCommandsTest, WalksLeaveOutOurSvgPagesAndBooks) {
    touch("T/IMG_0001.jpg");
    touch("T/IMG_0001-grayscale.jpg");
    // An SVG page of an empty page, as this program writes it.
    const QByteArray svgPage = QByteArray(pv::kSvgPageHead) +
                               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10px\" height=\"8px\" "
                               "viewBox=\"0 0 10 8\">\n</svg>\n";
    touch("T/IMG_0001-grayscale.svg", svgPage);
    touch("T/IMG_0002-grayscale-2.svg", svgPage);
    touch("T/drawing-grayscale.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
    // The two PDFs differ only in their Creator entry: the one naming this program is left out and
    // the other is kept.
    touch("T/sub/TRIP.PDF", "%PDF-1.7\n1 0 obj << /Creator (Pencilvane) >> endobj\n");
    touch("T/sub/letter.pdf", "%PDF-1.7\n1 0 obj << /Creator (Writer) >> endobj\n");
    // kept is written in sorted order because both results are sorted before the comparison; the
    // walks' own order is not what this test checks.
    const QStringList kept{"T/IMG_0001-grayscale.jpg", "T/IMG_0001.jpg", "T/drawing-grayscale.svg",
                           "T/sub/letter.pdf"};
    pv::Form1& f = open();
    emit control<pv::FileListView>(f, "ListView1")->pathsDropped({scratch.path("T")});
    QCoreApplication::processEvents();
    QStringList dropped = relativeRows(f);
    dropped.sort();
    EXPECT_EQ(dropped, kept);

    // The list is emptied between the two routes so both results are compared with the same kept
    // list.
    control<pv::FileListView>(f, "ListView1")->clear();
    prompts.inputAnswers = {QStringLiteral("*")};
    prompts.folderAnswers = {scratch.path("T")};
    control<QPushButton>(f, "PushButton3")->click();
    QStringList added = relativeRows(f);
    added.sort();
    EXPECT_EQ(added, kept);
    EXPECT_TRUE(prompts.messages().isEmpty());
}

// "file:///tmp/a.png%00.txt" becomes a path with a NUL; the system calls would stop at it and
// the run would write its page over a.png.
TEST_F(ListCommandsTest, PathsHoldingANulNeverEnterTheList) {
    const QString photo = touch("a.png");
    // The bad path is the photo's path with a NUL and ".txt" appended; a system call would see
    // only the photo's path.
    const QString bad = photo + QChar(u'\0') + QStringLiteral(".txt");
    // The message shows the NUL as the two characters backslash and 0.
    const QString expected =
        QStringLiteral("Bad file name: \"%1\\0.txt\" holds a NUL character and was not added").arg(photo);
    pv::Form1& f = open();

    // The bad path is offered once by a drop and once by the dialog, each time next to the good
    // photo.
    emit control<pv::FileListView>(f, "ListView1")->pathsDropped({bad, photo});
    QCoreApplication::processEvents();
    prompts.fileAnswers = {{bad, photo}};
    control<QPushButton>(f, "PushButton1")->click();

    // Each route adds only the photo, so it is listed twice, and each refused path gives exactly
    // one message.
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->rows(), (QStringList{photo, photo}));
    ASSERT_EQ(prompts.messages().size(), 2);
    // After a line break, each message names the routine it came from: the list's drop handler for
    // the first, the first button's click handler for the second.
    EXPECT_TRUE(prompts.messages()[0].startsWith(expected + "\r\nin Hatchmere2021/08/31.Form1.ListView1_OLEDragDrop at line 100"))
        << prompts.messages()[0].toStdString();
    EXPECT_TRUE(prompts.messages()[1].startsWith(expected + "\r\nin Hatchmere2021/08/31.Form1.PushButton1_Click at line 112"))
        << prompts.messages()[1].toStdString();
}

TEST_F(ListCommandsTest, SamplesAreAddedOnceAndTheQuestionIsAskedEveryTime) {
    pv::Form1& f = open();
    // The first answer, false, declines to open the samples folder; the second, true, accepts.
    prompts.questionAnswers = {false, true};
    control<QPushButton>(f, "PushButton5")->click();
    const int samples = control<pv::FileListView>(f, "ListView1")->count();
    // One row is added for each file in resources/Samples.
    EXPECT_EQ(samples, QDir(QStringLiteral(PV_SOURCE_DIR "/resources/Samples")).entryList(QDir::Files).size());
    // The second click adds nothing, since the samples are already listed, yet it still asks the
    // question.
    control<QPushButton>(f, "PushButton5")->click();
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->count(), samples);
    // Three prompts are recorded: the question twice, then the single openFolder that follows the
    // true answer.
    ASSERT_EQ(prompts.shown.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(prompts.shown[i].kind, QStringLiteral("question"));
        EXPECT_EQ(prompts.shown[i].text,
                  QStringLiteral("Would you like this software to open the folder where these "
                                 "sample files are stored (so that you can view them before "
                                 "working with them)?"));
        EXPECT_EQ(prompts.shown[i].title, QStringLiteral("Pencilvane"));
    }
    EXPECT_EQ(prompts.shown[2].kind, QStringLiteral("openFolder"));
    EXPECT_EQ(prompts.shown[2].text, QStringLiteral(PV_SOURCE_DIR "/resources/Samples/"));
}

TEST_F(ListCommandsTest, TheStoredSampleListSurvivesAnyNameAndVanishesWithTheProgramFolder) {
    // A program folder of our own, with samples named in several scripts.
    const QStringList names = {"Москва.jpg", "Ελλάδα.png", "東京.jpg", "plain.jpg"};
    // The sample names are in Cyrillic, Greek and CJK scripts, plus one plain name.
    for (const QString& n : names) touch("prog/Samples/" + n);
    {
        pv::Form1& f = open(scratch.path("prog"));
        // Opening the window alone, before any click, writes the Snapshot setting from the Samples
        // folder it finds.
        const QString stored = storedSetting("Snapshot").toString();
        ASSERT_FALSE(stored.isEmpty());
        // The stored text is enciphered with the key setting's default.
        const QStringList plain = pv::sampleListPaths(pv::decipherFromStore(stored, QStringLiteral("marlquay")));
        // The decoded list holds one path for each sample file.
        EXPECT_EQ(plain.size(), names.size());
        prompts.questionAnswers = {false};
        control<QPushButton>(f, "PushButton5")->click();
        QStringList shownNames;
        // Only sorted file names are compared, so the check does not depend on the stored order,
        // and each name comes back unchanged through storage.
        for (const QString& r : control<pv::FileListView>(f, "ListView1")->rows())
            shownNames << QFileInfo(r).fileName();
        shownNames.sort();
        QStringList expected = names;
        expected.sort();
        EXPECT_EQ(shownNames, expected);
    }
    // The program folder moved: the stored paths no longer exist; nothing is added, no message.
    QDir().rename(scratch.path("prog"), scratch.path("moved"));
    prompts.shown.clear();
    // The Snapshot stored by the first window still names paths under prog, which no longer exist.
    pv::Form1& f = open(scratch.path("moved"));
    control<QPushButton>(f, "PushButton5")->click();
    // The question is still asked and is the only prompt, but no path is added.
    EXPECT_EQ(control<pv::FileListView>(f, "ListView1")->count(), 0);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, QStringLiteral("question"));
}

TEST_F(ListCommandsTest, AnEmptySampleFolderStoresNothingAndIsTriedAgainNextStart) {
    QDir().mkpath(scratch.path("prog/Samples"));
    // With no files in Samples, opening leaves the stored Snapshot empty.
    open(scratch.path("prog"));
    EXPECT_EQ(storedSetting("Snapshot").toString(), QString());
    // A file added afterwards is picked up at the next open, so the empty result did not stop
    // later tries.
    touch("prog/Samples/new.jpg");
    open(scratch.path("prog"));
    EXPECT_FALSE(storedSetting("Snapshot").toString().isEmpty());
    EXPECT_TRUE(prompts.messages().isEmpty());
}

}  // namespace
