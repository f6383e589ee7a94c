// SPDX-License-Identifier: GPL-3.0-or-later
// The window's settings: what a first start shows and stores, what later starts restore, and
// what each change writes.

#include "app/filelistview.h"
#include "formfixture.h"
#include "platform/pathhelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <atomic>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using pvtest::control;

namespace {

using pvtest::storedSetting;
using pvtest::storeSetting;

// Adds nothing to FormTest: each test reaches a window through open() and reads what it showed
// through prompts. Each test after the first starts from settings that clearSettings() or
// storeSetting() left, so what is stored before open() is all the window can find.
class SettingsTest : public pvtest::FormTest {};

TEST_F(SettingsTest, FirstStartShowsTheDefaultsAndStoresTheOutputFolder) {
    pv::Form1& f = open();
    // With nothing stored, the four sliders show their design values, 85, 60, 180 and 50. Later
    // tests expect these same numbers to come back whenever a stored value is refused.
    EXPECT_EQ(control<QSlider>(f, "Slider1")->value(), 85);
    EXPECT_EQ(control<QSlider>(f, "Slider2")->value(), 60);
    EXPECT_EQ(control<QSlider>(f, "Slider3")->value(), 180);
    EXPECT_EQ(control<QSlider>(f, "Slider4")->value(), 50);
    // Option1 is the design choice, and Frame7 is enabled with it. Under Option2 the same frame is
    // disabled, as StoredValuesAreRestored shows.
    EXPECT_TRUE(control<QRadioButton>(f, "Option1")->isChecked());
    EXPECT_FALSE(control<QRadioButton>(f, "Option2")->isChecked());
    EXPECT_TRUE(control<QGroupBox>(f, "Frame7")->isEnabled());
    // The desktop folder must already end in one separator and exist. It is both shown in Text1
    // and written under "Output Folder", so the next start finds a stored folder.
    const QString desktop = pv::GetDesktopFolder();
    EXPECT_TRUE(desktop.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(pv::IsDirectory(desktop));
    EXPECT_EQ(control<QLineEdit>(f, "Text1")->text(), desktop);
    EXPECT_EQ(storedSetting("Output Folder").toString(), desktop);
    // Only that Snapshot holds some non-empty text is checked, not what it holds.
    EXPECT_FALSE(storedSetting("Snapshot").toString().isEmpty());
    // Nothing else is written by a start.
    EXPECT_FALSE(storedSetting("Slider1").isValid());
    // A slider or option key that is absent here proves that the design values were shown without
    // being stored.
    EXPECT_FALSE(storedSetting("Option1").isValid());
    // A first start shows no prompt at all, neither a report nor a message.
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Pencilvane"));
    EXPECT_EQ(f.applicationTitle(), QStringLiteral("Pencilvane"));
}

// Every value is stored as text, the way the window itself writes it. Each one must come back into
// its control unchanged.
TEST_F(SettingsTest, StoredValuesAreRestored) {
    // Slider1 "1" and Slider2 "0" sit inside the accepted ranges. Slider1 "101" is refused in the
    // bad-value test, so Slider1 tops out below 101.
    storeSetting("Slider1", "1");
    storeSetting("Slider2", "0");
    storeSetting("Slider3", "200");
    storeSetting("Slider4", "70");
    // An empty stored folder counts as present, so the start does not replace it with the desktop.
    storeSetting("Output Folder", "");
    // Options are stored as "True" or "False". Here the stored pair picks Option2 over the design
    // choice.
    storeSetting("Option1", "False");
    storeSetting("Option2", "True");
    pv::Form1& f = open();
    EXPECT_EQ(control<QSlider>(f, "Slider1")->value(), 1);
    EXPECT_EQ(control<QSlider>(f, "Slider2")->value(), 0);
    EXPECT_EQ(control<QSlider>(f, "Slider3")->value(), 200);
    EXPECT_EQ(control<QSlider>(f, "Slider4")->value(), 70);
    EXPECT_EQ(control<QLineEdit>(f, "Text1")->text(),
              QString());  // an existing empty value is not replaced
    EXPECT_TRUE(control<QRadioButton>(f, "Option2")->isChecked());
    EXPECT_FALSE(control<QRadioButton>(f, "Option1")->isChecked());
    // Choosing Option2 turns Frame7 off, which is the same rule that the click in
    // EveryChangeIsWrittenAtOnce follows.
    EXPECT_FALSE(control<QGroupBox>(f, "Frame7")->isEnabled());
    EXPECT_TRUE(prompts.shown.empty());
}

// The page options: off by default, remembered like every other setting; Auto takes the three
// filter sliders out of play.
TEST_F(SettingsTest, PageOptionsAreRememberedAndAutoDisablesTheFilterSliders) {
    {
        // The first window shows the page options' defaults: Auto off, page size "Original" and
        // despeckle off. pageOptions().any() reports that none of them is set.
        pv::Form1& f = open();
        EXPECT_FALSE(control<QCheckBox>(f, "AutoCheck")->isChecked());
        EXPECT_EQ(control<QComboBox>(f, "PageSizeCombo")->currentText(),
                  QStringLiteral("Original"));
        EXPECT_FALSE(control<QCheckBox>(f, "DespeckleCheck")->isChecked());
        EXPECT_FALSE(f.pageOptions().any());
        // Frame2, Frame4 and Frame5 hold the three filter sliders that Auto sets aside.
        EXPECT_TRUE(control<QGroupBox>(f, "Frame2")->isEnabled() &&
                    control<QGroupBox>(f, "Frame4")->isEnabled() &&
                    control<QGroupBox>(f, "Frame5")->isEnabled());
        // As on any first start, a default page option is shown but not written.
        EXPECT_FALSE(storedSetting("Auto").isValid());

        // Each change writes its key at once, with no save step between the click and the stored
        // text. The page size is found by its text "1600" and stored as that text.
        control<QCheckBox>(f, "AutoCheck")->click();
        control<QComboBox>(f, "PageSizeCombo")
            ->setCurrentIndex(
                control<QComboBox>(f, "PageSizeCombo")->findText(QStringLiteral("1600")));
        control<QCheckBox>(f, "DespeckleCheck")->click();
        EXPECT_EQ(storedSetting("Auto").toString(), QStringLiteral("True"));
        EXPECT_EQ(storedSetting("PageSize").toString(), QStringLiteral("1600"));
        EXPECT_EQ(storedSetting("Despeckle").toString(), QStringLiteral("True"));
        // Once Auto is on, all three filter frames are off.
        EXPECT_FALSE(control<QGroupBox>(f, "Frame2")->isEnabled() ||
                     control<QGroupBox>(f, "Frame4")->isEnabled() ||
                     control<QGroupBox>(f, "Frame5")->isEnabled());
        EXPECT_TRUE(control<QGroupBox>(f, "Frame1")->isEnabled());  // the JPEG quality still counts

        // The book is off by default, its paper combo is disabled, and choices() carries no book.
        EXPECT_FALSE(control<QCheckBox>(f, "BookCheck")->isChecked());
        EXPECT_FALSE(control<QComboBox>(f, "PaperCombo")->isEnabled());
        EXPECT_FALSE(f.choices().book.has_value());
        // The paper picked is the one defaultPaper() would not give, so finding it after restart
        // proves it was stored rather than taken from the locale.
        control<QCheckBox>(f, "BookCheck")->click();
        control<QComboBox>(f, "PaperCombo")->setCurrentIndex(
            control<QComboBox>(f, "PaperCombo")->findText(
                pv::defaultPaper() == pv::Paper::A4 ? QStringLiteral("Letter") : QStringLiteral("A4")));
        EXPECT_EQ(storedSetting("Book").toString(), QStringLiteral("True"));
    }
    {
        // Outlines, their detail and line width, and Auto's sliders set aside by them too.
        pv::Form1& f = open();
        // A second window, opened over the first one's stored values, sets Outlines, Detail 5 and
        // line width Thin. Each of these is stored as the text the control shows.
        auto* style = control<QComboBox>(f, "StyleCombo");
        style->setCurrentIndex(style->findText(QStringLiteral("Outlines")));
        control<QSpinBox>(f, "DetailSpin")->setValue(5);
        auto* width = control<QComboBox>(f, "LineWidthCombo");
        width->setCurrentIndex(width->findText(QStringLiteral("Thin")));
        EXPECT_EQ(storedSetting("Style").toString(), QStringLiteral("Outlines"));
        EXPECT_EQ(storedSetting("Detail").toString(), QStringLiteral("5"));
        EXPECT_EQ(storedSetting("LineWidth").toString(), QStringLiteral("Thin"));
    }
    // A third window restores everything the first two wrote.
    pv::Form1& f = open();
    const pv::PageOptions page = f.pageOptions();
    EXPECT_EQ(page.style, pv::PageStyle::Outlines);
    EXPECT_EQ(page.detail, 5);
    EXPECT_EQ(page.lineWidth, pv::LineWidth::Thin);
    // Under Outlines the Auto box is disabled, yet autoValues still comes back true from the
    // store. Frame2 stays off as well.
    EXPECT_FALSE(control<QCheckBox>(f, "AutoCheck")->isEnabled());
    EXPECT_TRUE(page.autoValues);
    EXPECT_EQ(page.maxSide, 1600);
    EXPECT_TRUE(page.despeckle);
    EXPECT_FALSE(control<QGroupBox>(f, "Frame2")->isEnabled());
    // The book's choice and its paper, the one not given by the locale, came back.
    EXPECT_TRUE(control<QComboBox>(f, "PaperCombo")->isEnabled());
    ASSERT_TRUE(f.choices().book.has_value());
    EXPECT_EQ(f.choices().book->paper,
              pv::defaultPaper() == pv::Paper::A4 ? pv::Paper::Letter : pv::Paper::A4);
    EXPECT_TRUE(prompts.shown.empty());
}

// A change of one page or book option writes that option alone: a neighbour the user left
// alone keeps its stored spelling, as typed.
TEST_F(SettingsTest, ChangingOneOptionOfARowLeavesTheOthersAsStored) {
    // Each case names a control to click, the key it writes and the text it must write there.
    struct Case {
        const char* click;    // the control the user changes
        const char* changed;  // the key it is stored under, and its new text
        const char* text;
    } cases[] = {
        {"AutoCheck", "Auto", "True"},
        {"DespeckleCheck", "Despeckle", "True"},
        {"BookCheck", "Book", "True"},
    };
    // The neighbours are stored in spellings the window reads but would not write itself. "1600.0"
    // must read as the size 1600, and " letter " as the paper "Letter".
    const std::map<QString, QString> typed = {{"PageSize", "1600.0"}, {"Paper", " letter "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click);
        // Each case starts from an empty store holding only the typed neighbours, so one case's
        // clicks cannot leak into the next.
        pvtest::clearSettings();
        for (const auto& [k, v] : typed) storeSetting(k, v);
        pv::Form1& f = open();
        // These asserts make sure the odd spellings were really read before the click, or the
        // check below would prove nothing.
        ASSERT_EQ(f.pageOptions().maxSide, 1600);
        ASSERT_EQ(control<QComboBox>(f, "PaperCombo")->currentText(), QStringLiteral("Letter"));
        control<QCheckBox>(f, c.click)->click();
        EXPECT_EQ(storedSetting(c.changed).toString(), QLatin1String(c.text));
        // After the click each neighbour still holds its exact typed text. Rewriting it as "1600"
        // or "Letter" would fail here.
        for (const auto& [k, v] : typed) EXPECT_EQ(storedSetting(k).toString(), v) << k.toStdString();
        EXPECT_TRUE(prompts.shown.empty());
    }
}

// Neither stored value is "True", so the window falls back to Option1 and Frame7 stays enabled.
TEST_F(SettingsTest, NeitherOptionStoredSelectsTheFirst) {
    storeSetting("Option1", "False");
    storeSetting("Option2", "0");
    pv::Form1& f = open();
    EXPECT_TRUE(control<QRadioButton>(f, "Option1")->isChecked());
    EXPECT_FALSE(control<QRadioButton>(f, "Option2")->isChecked());
    EXPECT_TRUE(control<QGroupBox>(f, "Frame7")->isEnabled());
}

// A number outside its range gives "Invalid property value", and text that is not a number or a
// boolean gives "Type mismatch". "nan" and "NaN" count as text, not as numbers. Each case carries
// the step number its report must name.
TEST_F(SettingsTest, ABadStoredValueIsReportedAtItsStepAndTheControlKeepsItsDesignValue) {
    struct Case {
        const char* key;
        const char* value;
        int line;
        const char* description;
    } cases[] = {
        {"Slider1", "101", 136, "Invalid property value"},
        {"Slider2", "sixty", 138, "Type mismatch"},
        {"Slider3", "69", 140, "Invalid property value"},
        {"Slider4", "", 142, "Type mismatch"},
        {"Option1", "perhaps", 146, "Type mismatch"},
        {"Option2", "yes", 148, "Type mismatch"},
        {"Slider2", "nan", 138, "Type mismatch"},
        {"Option1", "NaN", 146, "Type mismatch"},
        {"Auto", "maybe", 156, "Type mismatch"},
        {"PageSize", "1000", 158, "Invalid property value"},
        {"Despeckle", "x", 160, "Type mismatch"},
        {"Book", "sure", 162, "Type mismatch"},
        {"Paper", "A3", 164, "Invalid property value"},
        {"Style", "Crayon", 166, "Invalid property value"},
        {"Detail", "6", 168, "Invalid property value"},
        {"Detail", "three", 168, "Type mismatch"},
        {"LineWidth", "Heavy", 170, "Invalid property value"},
        {"OneSided", "both", 172, "Type mismatch"},
        {"Cover", "x", 174, "Type mismatch"},
        {"Svg", "vector", 178, "Type mismatch"},
    };
    // The design values that must be written back after a refusal. Paper's design value follows
    // defaultPaper(), so it depends on the locale.
    const std::map<QString, QString> design = {{"Slider1", "85"}, {"Slider2", "60"},
                                               {"Slider3", "180"}, {"Slider4", "50"},
                                               {"Option1", "True"}, {"Option2", "False"},
                                               {"Auto", "False"}, {"PageSize", "0"},
                                               {"Despeckle", "False"}, {"Book", "False"},
                                               {"Style", "Filter"}, {"Detail", "3"},
                                               {"LineWidth", "Medium"},
                                               {"OneSided", "False"}, {"Cover", "False"},
                                               {"Svg", "False"},
                                               {"Paper", pv::defaultPaper() == pv::Paper::A4
                                                             ? "A4" : "Letter"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The store holds only the bad key, so every other control must show its design value.
        pvtest::clearSettings();
        prompts.shown.clear();
        storeSetting(c.key, c.value);
        pv::Form1& f = open();
        // Exactly one report appears. It names the description, the form's load routine and the
        // case's step number, then asks for a screenshot.
        ASSERT_EQ(prompts.messages().size(), 1);
        EXPECT_EQ(prompts.messages()[0],
                  QStringLiteral("%1\r\nin Hatchmere2021/08/31.Form1.Form_Load at line %2\r\r"
                                 "Please email screenshot of this message to support@marrowfen.example")
                      .arg(QLatin1String(c.description))
                      .arg(c.line));
        EXPECT_EQ(prompts.shown[0].title, QStringLiteral("Application Error"));
        // The bad value leaves the sliders and Option1 at their design values rather than at some
        // partial reading.
        EXPECT_EQ(control<QSlider>(f, "Slider1")->value(), 85);
        EXPECT_EQ(control<QSlider>(f, "Slider2")->value(), 60);
        EXPECT_EQ(control<QSlider>(f, "Slider3")->value(), 180);
        EXPECT_EQ(control<QSlider>(f, "Slider4")->value(), 50);
        EXPECT_TRUE(control<QRadioButton>(f, "Option1")->isChecked());
        // The later steps still ran.
        EXPECT_EQ(control<QLineEdit>(f, "Text1")->text(), pv::GetDesktopFolder());
        // Reported once: the design value is written back, and the next start is quiet.
        EXPECT_EQ(storedSetting(c.key).toString(), design.at(QLatin1String(c.key)));
        // A second start over the written-back design value shows nothing, so the same bad value
        // is reported only once.
        prompts.shown.clear();
        open();
        EXPECT_TRUE(prompts.messages().isEmpty());
    }
}

// Stored numbers are read as people type them: blanks around, a sign, a fraction rounded half
// to even, an exponent; past the integer range is Overflow, anything else Type mismatch. Each
// through the window's own start-up.
TEST_F(SettingsTest, StoredNumbersAreReadAsTypedAndRoundedHalfToEven) {
    // The parsing rules, traced: "40.5" rounds half to even down to 40, and "41.5" up to 42.
    // "-0.5" gives 0, and "4.5e1" gives 45. "2147483647" fits an int but is refused by the
    // slider's range, while "2147483648" is past the int range and gives Overflow. "200.5" rounds
    // to 200, inside Slider3's range, but "201.5" rounds to 202, outside it. Hex, inner blanks,
    // "%", a comma and a lone blank are all Type mismatch.
    struct Case {
        const char* key;
        QString stored;
        int value;                // the control's value, when the text is taken
        const char* description;  // else the report
    } cases[] = {
        {"Slider2", " 61 ", 61, nullptr},
        {"Slider2", "\t45\n", 45, nullptr},
        {"Slider2", "+45", 45, nullptr},
        {"Slider2", "-0", 0, nullptr},
        {"Slider2", "40.5", 40, nullptr},
        {"Slider2", "41.5", 42, nullptr},
        {"Slider2", "-0.5", 0, nullptr},
        {"Slider2", "44.4999", 44, nullptr},
        {"Slider2", "44.5001", 45, nullptr},
        {"Slider2", "4.5e1", 45, nullptr},
        {"Slider3", "1e2", 100, nullptr},
        {"Slider3", "199.5", 200, nullptr},
        {"PageSize", "1600.0", 1600, nullptr},
        {"Slider2", "2147483647", 0, "Invalid property value"},
        {"Slider2", "2147483648", 0, "Overflow"},
        {"Slider2", "99999999999999999999", 0, "Overflow"},
        {"Slider2", "-99999999999999999999", 0, "Overflow"},
        {"Slider3", "200.5", 200, nullptr},
        {"Slider3", "201.5", 0, "Invalid property value"},
        {"Slider2", "0x20", 0, "Type mismatch"},
        {"Slider2", "4 5", 0, "Type mismatch"},
        {"Slider2", "45%", 0, "Type mismatch"},
        {"Slider2", "4,5", 0, "Type mismatch"},
        {"Slider2", " ", 0, "Type mismatch"},
    };
    // For each key this gives the step number its report names and the design value written back.
    // PageSize's design value 0 is the "Original" entry.
    const std::map<QString, std::pair<int, int>> lineAndDesign = {
        {"Slider2", {138, 60}}, {"Slider3", {140, 180}}, {"PageSize", {158, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " \"" + c.stored.toStdString() + "\"");
        pvtest::clearSettings();
        prompts.shown.clear();
        storeSetting(c.key, c.stored);
        pv::Form1& f = open();
        const auto [line, design] = lineAndDesign.at(QLatin1String(c.key));
        // PageSize is read from the combo's item data, not its text. Every other key is a slider
        // named the same as its key.
        const int shown = QLatin1String(c.key) == QLatin1String("PageSize")
                              ? control<QComboBox>(f, "PageSizeCombo")->currentData().toInt()
                              : control<QSlider>(f, c.key)->value();
        if (!c.description) {
            EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.messages().join(' ').toStdString();
            EXPECT_EQ(shown, c.value);
            // Accepted text stays stored as typed, so " 61 " is still " 61 " after the start.
            EXPECT_EQ(storedSetting(c.key).toString(), c.stored);  // read, not rewritten
            continue;
        }
        ASSERT_EQ(prompts.messages().size(), 1);
        EXPECT_TRUE(prompts.messages()[0].startsWith(
            QStringLiteral("%1\r\nin Hatchmere2021/08/31.Form1.Form_Load at line %2\r")
                .arg(QLatin1String(c.description))
                .arg(line)))
            << prompts.messages()[0].toStdString();
        // On a refusal the control shows its design value, and that number is stored in place of
        // the bad text.
        EXPECT_EQ(shown, design);
        EXPECT_EQ(storedSetting(c.key).toString(), QString::number(design));
    }
}

// Both stored paths hold a NUL, yet only one report appears, naming "Bad file name" at step 144.
TEST_F(SettingsTest, AStoredFolderHoldingANulIsRefused) {
    storeSetting("Output Folder", QStringLiteral("/tmp") + QChar(u'\0') + QStringLiteral("x/"));
    storeSetting("LastFolderDot", QStringLiteral("/tmp") + QChar(u'\0') + QStringLiteral("y"));
    pv::Form1& f = open();
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.messages()[0].startsWith("Bad file name") &&
                prompts.messages()[0].contains("at line 144"))
        << prompts.messages()[0].toStdString();
    EXPECT_FALSE(control<QLineEdit>(f, "Text1")->text().contains(QChar(u'\0')));
    // The refused folder is replaced by the desktop folder in both the store and the field.
    EXPECT_EQ(storedSetting("Output Folder").toString(), pv::GetDesktopFolder());
    // The field shows what was written back, not nothing.
    EXPECT_EQ(control<QLineEdit>(f, "Text1")->text(), pv::GetDesktopFolder());
    // The folder picker starts from nothing rather than from a path it would misread.
    prompts.folderAnswers = {QString()};
    control<QPushButton>(f, "PushButton7")->click();
    EXPECT_EQ(prompts.shown.back().defaultText, QString());
}

TEST_F(SettingsTest, EveryChangeIsWrittenAtOnce) {
    pv::Form1& f = open();
    // The window is shown before any control is changed.
    f.show();
    // Each setValue writes its slider's value as decimal text at once.
    control<QSlider>(f, "Slider1")->setValue(40);
    control<QSlider>(f, "Slider2")->setValue(10);
    control<QSlider>(f, "Slider3")->setValue(75);
    control<QSlider>(f, "Slider4")->setValue(15);
    EXPECT_EQ(storedSetting("Slider1").toString(), QStringLiteral("40"));
    EXPECT_EQ(storedSetting("Slider2").toString(), QStringLiteral("10"));
    EXPECT_EQ(storedSetting("Slider3").toString(), QStringLiteral("75"));
    EXPECT_EQ(storedSetting("Slider4").toString(), QStringLiteral("15"));

    // One click on an option writes both option keys, as "True" and "False", and switches Frame7
    // with it.
    control<QRadioButton>(f, "Option2")->click();
    EXPECT_EQ(storedSetting("Option1").toString(), QStringLiteral("False"));
    EXPECT_EQ(storedSetting("Option2").toString(), QStringLiteral("True"));
    EXPECT_FALSE(control<QGroupBox>(f, "Frame7")->isEnabled());
    control<QRadioButton>(f, "Option1")->click();
    EXPECT_EQ(storedSetting("Option1").toString(), QStringLiteral("True"));
    EXPECT_EQ(storedSetting("Option2").toString(), QStringLiteral("False"));
    EXPECT_TRUE(control<QGroupBox>(f, "Frame7")->isEnabled());

    // Clearing the field stores an empty folder. Typing then stores the whole text after each
    // character, so the store always matches the field.
    control<QLineEdit>(f, "Text1")->clear();
    EXPECT_EQ(storedSetting("Output Folder").toString(), QString());
    QTest::keyClicks(control<QLineEdit>(f, "Text1"), QStringLiteral("/tmp/x"));
    EXPECT_EQ(storedSetting("Output Folder").toString(), QStringLiteral("/tmp/x"));
}

// The picked folder is stored as-is under LastFolderDot. The field and "Output Folder" get exactly
// one trailing separator, so "/" stays "/" and is never doubled.
TEST_F(SettingsTest, TheOutputFolderButtonStoresTheChoiceWithOneTrailingSeparator) {
    struct Case {
        QString picked;
        QString lastFolderDot;
        QString text;
    } cases[] = {
        {QStringLiteral("/tmp/work"), QStringLiteral("/tmp/work"), QStringLiteral("/tmp/work/")},
        {QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picked.toStdString());
        pvtest::clearSettings();
        // A preset LastFolderDot must be offered as the picker's starting folder.
        storeSetting("LastFolderDot", "/start/here");
        pv::Form1& f = open();
        prompts.folderAnswers = {c.picked};
        control<QPushButton>(f, "PushButton7")->click();
        ASSERT_FALSE(prompts.shown.empty());
        EXPECT_EQ(prompts.shown.back().title, QStringLiteral("Please select folder:"));
        EXPECT_EQ(prompts.shown.back().defaultText, QStringLiteral("/start/here"));
        EXPECT_EQ(storedSetting("LastFolderDot").toString(), c.lastFolderDot);
        EXPECT_EQ(control<QLineEdit>(f, "Text1")->text(), c.text);
        EXPECT_EQ(storedSetting("Output Folder").toString(), c.text);
    }
    // Cancel changes nothing.
    pv::Form1& f = open();
    const QString before = control<QLineEdit>(f, "Text1")->text();
    control<QPushButton>(f, "PushButton7")->click();
    EXPECT_EQ(control<QLineEdit>(f, "Text1")->text(), before);
    EXPECT_EQ(storedSetting("LastFolderDot").toString(), QStringLiteral("/"));
}

// Help shows one message under the application title, with no icon.
TEST_F(SettingsTest, HelpShowsItsTextUnderTheApplicationTitle) {
    pv::Form1& f = open();
    control<QPushButton>(f, "PushButton6")->click();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("You may need to experiment with the slider controls below in order "
                             "to get the desired black and white output.\r\rQuestions? Please "
                             "contact Team Marrowfen at https://marrowfen.example/contact"));
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("Pencilvane"));
    EXPECT_EQ(prompts.shown[0].icon, pv::UserPrompts::Icon::None);
}

}  // namespace

namespace {

// A settings file, or the lock file beside it, that is a FIFO (opening one waits for a writer
// forever), a folder or a device: said once, never opened, and the window starts with its
// defaults, keeping what changes for this session.
TEST_F(SettingsTest, ASettingsFileThatIsNoFileIsSaidOnceAndNotOpened) {
    // This is the settings file that storeSetting and storedSetting go through. Its lock file sits
    // beside it with ".lock" added.
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/Marrowfen/Marrowfen.ini");
    enum Kind { Fifo, Folder, Device };
    const struct {
        // For the file itself, the FIFO or folder replaces the stored Slider1=10. For the lock,
        // the file beside it keeps Slider1=10.
        QString path;  // made into kind; the settings file itself holds Slider1=10
        Kind kind;
        const char* says;
    } cases[] = {
        {file, Fifo, "The settings file %1 is a FIFO (named pipe)"},
        {file + QStringLiteral(".lock"), Fifo, "The settings' lock file %1 is a FIFO (named pipe)"},
        {file, Folder, "The settings file %1 is a folder"},
        {file + QStringLiteral(".lock"), Device, "The settings' lock file %1 is a device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        pvtest::clearSettings();
        storeSetting("Slider1", "10");
        prompts.shown.clear();
        // The POSIX calls below need the path in the file system's encoding.
        const QByteArray path = QFile::encodeName(c.path);
        QFile::remove(c.path);
        // The device case is a symbolic link to /dev/null, and lstat below must find that link
        // still in place.
        const bool made = c.kind == Fifo     ? ::mkfifo(path.constData(), 0600) == 0
                          : c.kind == Folder ? ::mkdir(path.constData(), 0700) == 0
                                             : ::symlink("/dev/null", path.constData()) == 0;
        ASSERT_TRUE(made);
        // Whoever opens the FIFO, to read or to write, is let go soon (a reader finds it empty),
        // so that a window that opens it fails this test instead of waiting forever.
        std::atomic<bool> done{false};
        // Opening O_RDWR with O_NONBLOCK never blocks on a FIFO and gives it both ends, so a
        // window stuck opening it is let go within about 20 ms. For the folder the open fails, and
        // for the device it only opens /dev/null, so the loop is harmless in those cases.
        std::thread releaser([&] {
            while (!done) {
                const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (fd >= 0) ::close(fd);
            }
        });
        {
            // The window shows one message built from the case's text and path, then starts with
            // its defaults.
            pv::Form1& f = open();
            EXPECT_EQ(prompts.messages(),
                      QStringList{QString::fromLatin1(c.says).arg(c.path) +
                                  QStringLiteral(", not a file: the settings are neither read "
                                                 "nor saved, and the window starts with its "
                                                 "defaults.")});
            // Slider1 shows 85, not the stored 10, because the settings file was not read.
            EXPECT_EQ(control<QSlider>(f, "Slider1")->value(), 85);
            EXPECT_EQ(control<QLineEdit>(f, "Text1")->text(), pv::GetDesktopFolder());
            // Changes hold for the session.
            control<QSlider>(f, "Slider2")->setValue(20);
            // A change made in this session is held in the window's settings and can be read back
            // while the window lives.
            EXPECT_EQ(f.settings().GetSetting(QStringLiteral("Slider2")), QStringLiteral("20"));
            // The window is ended while the releaser still runs, so whatever it does on closing
            // cannot wait forever on the FIFO.
            form.reset();
        }
        done = true;
        releaser.join();
        // Nothing was written in its place, nor into the settings file beside the lock.
        struct stat st {};
        EXPECT_EQ(::lstat(path.constData(), &st), 0);
        EXPECT_EQ(c.kind == Fifo ? S_ISFIFO(st.st_mode) : c.kind == Folder ? S_ISDIR(st.st_mode)
                                                                          : S_ISLNK(st.st_mode),
                  true);
        // For the lock cases, the real settings file beside it is untouched: Slider1 is still 10,
        // and the session's Slider2 was never saved.
        if (c.path != file) {
            EXPECT_EQ(storedSetting("Slider1").toString(), QStringLiteral("10"));
            EXPECT_FALSE(storedSetting("Slider2").isValid());
        }
        // The folder is removed with rmdir, and the FIFO or link with unlink, so the next case's
        // remove and make both succeed.
        if (c.kind == Folder) ::rmdir(path.constData());
        else ::unlink(path.constData());
    }
}

}  // namespace
