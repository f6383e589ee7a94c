// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's run writes, compared whole: its pages against the engine's page made with
// the same choices, and its book's sheets against the pages the run made, on the paper chosen.

#include "app/filelistview.h"
#include "bookinfo.h"
#include "engine/run/conversion.h"
#include "formfixture.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <string>

using pvtest::control;

namespace {

using pv::Form1;

// A real photo larger than every page size the window offers (1620 x 1280), with fine detail
// for Auto and Remove specks to act on.
const QString kPhoto = QStringLiteral(PV_SAMPLES_DIR "/honeybee.jpg");

class RunTest : public pvtest::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        for (const char* folder : {"in", "out", "expected"}) QDir(scratch.path()).mkpath(folder);
    }

    // Clicks Start and waits until the run has ended (its last message closed).
    void runToEnd(Form1& f) {
        control<QPushButton>(f, "PushButton2")->click();
        ASSERT_TRUE(pvtest::waitUntil([&] { return !f.isConverting(); }));
    }

    pvtest::ScratchDir scratch;
};

struct PageCase {
    const char* name;
    bool autoValues;
    int maxSide;
    bool despeckle;
};

class RunPageOptions : public RunTest, public ::testing::WithParamInterface<PageCase> {};

// Each page option of the Page row reaches the page: the window's page is, byte for byte, the
// engine's page of that photo with that option, which is not the page without it.
TEST_P(RunPageOptions, ThePageIsTheEnginesPageWithThem) {
    const PageCase c = GetParam();
    const QString photo = scratch.path("in/bee.jpg");
    ASSERT_TRUE(QFile::copy(kPhoto, photo));
    pv::ConversionSettings plain;
    pv::ConversionSettings chosen;
    chosen.page.autoValues = c.autoValues;
    chosen.page.maxSide = c.maxSide;
    chosen.page.despeckle = c.despeckle;
    ASSERT_TRUE(pv::convertFile(photo, scratch.path("expected/plain.jpg"), plain).ok());
    ASSERT_TRUE(pv::convertFile(photo, scratch.path("expected/chosen.jpg"), chosen).ok());
    const QByteArray expected = pvtest::readBytes(scratch.path("expected/chosen.jpg"));
    ASSERT_NE(expected, pvtest::readBytes(scratch.path("expected/plain.jpg")))
        << "the option leaves this photo's page as it was";

    Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    control<QCheckBox>(f, "AutoCheck")->setChecked(c.autoValues);
    auto* sizes = control<QComboBox>(f, "PageSizeCombo");
    ASSERT_GE(sizes->findData(c.maxSide), 0);
    sizes->setCurrentIndex(sizes->findData(c.maxSide));
    control<QCheckBox>(f, "DespeckleCheck")->setChecked(c.despeckle);
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(photo);
    runToEnd(f);
    EXPECT_EQ(prompts.messages(), QStringList{"Done."});
    EXPECT_EQ(pvtest::readBytes(scratch.path("out/bee-grayscale.jpg")), expected);
}

INSTANTIATE_TEST_SUITE_P(Window, RunPageOptions,
                         ::testing::Values(PageCase{"Auto", true, 0, false},
                                           PageCase{"Size1200", false, 1200, false},
                                           PageCase{"RemoveSpecks", false, 0, true},
                                           PageCase{"All", true, 1200, true}),
                         [](const ::testing::TestParamInfo<PageCase>& p) {
                             return std::string(p.param.name);
                         });

using RunBook = RunTest;

// A file whose page was made but could not be saved (its name taken by a folder) failed: its
// report is shown, and the book holds only the pages written, in list order.
TEST_F(RunBook, AFileThatFailedAtItsSaveIsNotInTheBook) {
    Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    control<QCheckBox>(f, "BookCheck")->setChecked(true);
    auto* list = control<pv::FileListView>(f, "ListView1");
    const struct {
        const char* name;
        int width, height;
    } photos[] = {{"a.png", 90, 40}, {"b.png", 70, 50}, {"c.png", 40, 90}};
    for (const auto& p : photos) {
        const QString path = scratch.path(QStringLiteral("in/") + QLatin1String(p.name));
        ASSERT_TRUE(pvtest::makeTestPicture(p.width, p.height, qHash(QLatin1String(p.name)))
                        .save(path, "PNG"));
        list->AppendToFileList(path);
    }
    ASSERT_TRUE(QDir(scratch.path("out")).mkdir("b-grayscale.jpg"));
    runToEnd(f);

    const QStringList shown = prompts.messages();
    ASSERT_EQ(shown.size(), 2) << shown.join("\n---\n").toStdString();
    EXPECT_TRUE(shown[0].contains("at line 166")) << shown[0].toStdString();
    EXPECT_EQ(shown[1], "Done.\r\nThe printable book Coloring-book-grayscale.pdf (2 pages) is in " +
                            scratch.path("out"));
    const pvtest::BookInfo book = pvtest::readBook(scratch.path("out/Coloring-book-grayscale.pdf"));
    EXPECT_EQ(book.pages, 2);
    EXPECT_EQ(book.pictures, (QStringList{"90x40 gray", "40x90 gray"}));
    QStringList written = QDir(scratch.path("out")).entryList(QDir::Files | QDir::Hidden);
    written.sort();
    EXPECT_EQ(written,
              (QStringList{"Coloring-book-grayscale.pdf", "a-grayscale.jpg", "c-grayscale.jpg"}));
}

// Whichever paper the locale would give, the book's sheets are the paper chosen beside it.
TEST_F(RunBook, TheSheetsAreThePaperChosen) {
    const struct {
        const char* paper;
        double width, height;  // points
    } papers[] = {{"A4", 595.276, 841.89}, {"Letter", 612, 792}, {"A4", 595.276, 841.89}};
    Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    control<QCheckBox>(f, "BookCheck")->setChecked(true);
    for (const char* name : {"a.png", "b.png"}) {
        const QString path = scratch.path(QStringLiteral("in/") + QLatin1String(name));
        ASSERT_TRUE(pvtest::makeTestPicture(60, 40, qHash(QLatin1String(name))).save(path, "PNG"));
        control<pv::FileListView>(f, "ListView1")->AppendToFileList(path);
    }
    auto* combo = control<QComboBox>(f, "PaperCombo");
    for (const auto& paper : papers) {
        SCOPED_TRACE(paper.paper);
        ASSERT_GE(combo->findText(QLatin1String(paper.paper)), 0);
        combo->setCurrentIndex(combo->findText(QLatin1String(paper.paper)));
        prompts.shown.clear();
        runToEnd(f);
        ASSERT_EQ(prompts.messages().size(), 1);
        const pvtest::BookInfo book =
            pvtest::readBook(scratch.path("out/Coloring-book-grayscale.pdf"));
        ASSERT_EQ(book.pages, 2);
        ASSERT_EQ(book.sheets.size(), 2u);
        for (const QSizeF& sheet : book.sheets) {
            EXPECT_NEAR(sheet.width(), paper.width, 0.01);
            EXPECT_NEAR(sheet.height(), paper.height, 0.01);
        }
    }
}

// The book row's sheets and cover reach the book: a cover with the title typed, then each page
// with a blank back.
TEST_F(RunBook, OneSidedSheetsAndTheCoverWithItsTitle) {
    Form1& f = open();
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    control<QCheckBox>(f, "BookCheck")->setChecked(true);
    control<QCheckBox>(f, "OneSidedCheck")->setChecked(true);
    control<QCheckBox>(f, "CoverCheck")->setChecked(true);
    control<QLineEdit>(f, "TitleEdit")->setText(QStringLiteral("Zoé's zoo"));
    for (const char* name : {"a.png", "b.png"}) {
        const QString path = scratch.path(QStringLiteral("in/") + QLatin1String(name));
        ASSERT_TRUE(pvtest::makeTestPicture(60, 40, qHash(QLatin1String(name))).save(path, "PNG"));
        control<pv::FileListView>(f, "ListView1")->AppendToFileList(path);
    }
    runToEnd(f);
    const QString pdf = scratch.path("out/Coloring-book-grayscale.pdf");
    EXPECT_EQ(pvtest::readBook(pdf).pages, 6);  // cover, blank, page, blank, page, blank
    EXPECT_TRUE(pvtest::runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")})
                    .contains(QStringLiteral("Zoé's zoo")));
}

// SVG pages are Outline pages: the choice is open only with Outlines. The run writes each SVG
// beside its page as the engine does, and a drawing of the user's under the SVG's name is kept:
// the page and its SVG move to the next free number together.
TEST_F(RunBook, SvgPagesBesideOutlinePagesKeepTheUsersDrawing) {
    const QString photo = scratch.path("in/bee.jpg");
    ASSERT_TRUE(QFile::copy(kPhoto, photo));
    pv::ConversionSettings outlines;
    outlines.page.style = pv::PageStyle::Outlines;
    outlines.page.maxSide = 1200;
    outlines.svg = true;
    ASSERT_TRUE(pv::convertFile(photo, scratch.path("expected/bee.jpg"), outlines).ok());
    const QByteArray drawing = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
    ASSERT_TRUE(pvtest::writeBytes(scratch.path("out/bee-grayscale.svg"), drawing));

    Form1& f = open();
    auto* svg = control<QCheckBox>(f, "SvgCheck");
    EXPECT_FALSE(svg->isEnabled());
    auto* style = control<QComboBox>(f, "StyleCombo");
    style->setCurrentIndex(style->findText(QStringLiteral("Outlines")));
    ASSERT_TRUE(svg->isEnabled());
    svg->setChecked(true);
    auto* sizes = control<QComboBox>(f, "PageSizeCombo");
    ASSERT_GE(sizes->findData(1200), 0);
    sizes->setCurrentIndex(sizes->findData(1200));
    control<QLineEdit>(f, "Text1")->setText(scratch.path("out"));
    control<pv::FileListView>(f, "ListView1")->AppendToFileList(photo);
    runToEnd(f);

    QStringList written = QDir(scratch.path("out")).entryList(QDir::Files | QDir::Hidden);
    written.sort();
    EXPECT_EQ(written, (QStringList{"bee-grayscale-2.jpg", "bee-grayscale-2.svg",
                                    "bee-grayscale.svg"}));
    EXPECT_EQ(pvtest::readBytes(scratch.path("out/bee-grayscale.svg")), drawing);
    EXPECT_EQ(pvtest::readBytes(scratch.path("out/bee-grayscale-2.jpg")),
              pvtest::readBytes(scratch.path("expected/bee.jpg")));
    EXPECT_EQ(pvtest::readBytes(scratch.path("out/bee-grayscale-2.svg")),
              pvtest::readBytes(scratch.path("expected/bee.svg")));

    style->setCurrentIndex(style->findText(QStringLiteral("Filter")));
    EXPECT_FALSE(svg->isEnabled());
}

}  // namespace
