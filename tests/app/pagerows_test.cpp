// SPDX-License-Identifier: GPL-3.0-or-later
// The Page row and the book row as the window uses them: the value they hand back, one signal
// for each change of one control carrying that value as it now stands, and restores that refuse
// what the row does not offer without changing anything.

#include "app/bookrow.h"
#include "app/pageoptionsrow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

template <typename W>
W* child(const QWidget& row, const char* name) {
    W* w = row.findChild<W*>(QLatin1String(name));
    if (!w) ADD_FAILURE() << "the row has no control " << name;
    return w;
}

TEST(PageOptionsRowTest, EachChangeIsOneSignalCarryingTheOptions) {
    pv::PageOptionsRow row;
    std::vector<pv::PageOptions> heard;
    QObject::connect(&row, &pv::PageOptionsRow::changed,
                     [&](const pv::PageOptions& p) { heard.push_back(p); });
    auto* label = child<QLabel>(row, "AutoValuesLabel");
    struct Step {
        const char* what;
        std::function<void()> act;
        pv::PageOptions after;
        bool heard;  // one signal, else none
    } steps[] = {
        {"Auto on", [&] { child<QCheckBox>(row, "AutoCheck")->click(); }, {true, 0, false}, true},
        {"1600", [&] { EXPECT_TRUE(row.setMaxSide(1600)); }, {true, 1600, false}, true},
        {"1600 again", [&] { EXPECT_TRUE(row.setMaxSide(1600)); }, {true, 1600, false}, false},
        {"a size not offered", [&] { EXPECT_FALSE(row.setMaxSide(1000)); }, {true, 1600, false}, false},
        {"specks", [&] { child<QCheckBox>(row, "DespeckleCheck")->click(); }, {true, 1600, true}, true},
        {"Auto off", [&] { row.setAutoValues(false); }, {false, 1600, true}, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        heard.clear();
        s.act();
        const pv::PageOptions now = row.options();
        EXPECT_TRUE(now == s.after);
        ASSERT_EQ(heard.size(), s.heard ? 1u : 0u);
        if (s.heard) {
            EXPECT_TRUE(heard[0] == now);
        }
        // Auto alone chooses the filter values, and shows those it chose while it is on.
        EXPECT_EQ(row.usesFilterSliders(), !now.autoValues);
        row.showChosenValues({10, 100, 20});
        EXPECT_EQ(label->isVisibleTo(&row), now.autoValues);
        EXPECT_EQ(label->text().isEmpty(), !now.autoValues);
    }
}

TEST(BookRowTest, ThePaperCountsOnlyForABookAndEachChangeIsOneSignal) {
    pv::BookRow row;
    int heard = 0;
    QObject::connect(&row, &pv::BookRow::changed, [&] { ++heard; });
    auto* paper = child<QComboBox>(row, "PaperCombo");
    EXPECT_FALSE(row.choice().book().has_value());
    EXPECT_FALSE(paper->isEnabled());
    EXPECT_EQ(row.paperName(), pv::paperName(pv::defaultPaper()));

    // A paper picked before the book is wanted is kept for it.
    EXPECT_TRUE(row.setPaperNamed(QStringLiteral(" LETTER ")));
    EXPECT_FALSE(row.setPaperNamed(QStringLiteral("A3")));
    EXPECT_EQ(row.choice().paper, pv::Paper::Letter);
    EXPECT_FALSE(row.choice().book().has_value());
    child<QCheckBox>(row, "BookCheck")->click();
    ASSERT_TRUE(row.choice().book().has_value());
    EXPECT_EQ(row.choice().book()->paper, pv::Paper::Letter);
    EXPECT_TRUE(paper->isEnabled());
    EXPECT_EQ(heard, pv::defaultPaper() == pv::Paper::Letter ? 1 : 2);
}

}  // namespace
