// SPDX-License-Identifier: GPL-3.0-or-later
// The error report's exact text and the step runner that shows it.

#include "fakeprompts.h"
#include "platform/errorreport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ErrorReport, TextAndBoxAreExactlyAsUsersAreToldToScreenshotThem) {
    pvtest::FakePrompts prompts;
    pv::ErrorReport(prompts, QStringLiteral("Cannot save the image. GDI+ Error:7"),
                    QStringLiteral("in Hatchmere2021/08/31.Form1.PushButton2_Click "), 166);
    ASSERT_EQ(prompts.shown.size(), 1u);
    // The message and context are joined by CR LF, and two bare CRs come before the request to
    // send a screenshot.
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("Cannot save the image. GDI+ Error:7\r\n"
                             "in Hatchmere2021/08/31.Form1.PushButton2_Click at line 166\r\r"
                             "Please email screenshot of this message to "
                             "support@marrowfen.example"));
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("Application Error"));
    EXPECT_EQ(prompts.shown[0].icon, pv::UserPrompts::Icon::Warning);
}

TEST(ReportingProcedure, ReportsAFailingStatementAndGoesOn) {
    pvtest::FakePrompts prompts;
    // The runner keeps the prompts and the context, and prefixes each failure with that context.
    pv::ReportingProcedure proc(prompts, QStringLiteral("in X.Form1.Form_Load "));
    std::vector<int> ran;
    EXPECT_TRUE(proc.step(100, [&] { ran.push_back(100); }));
    // A throwing step returns false and shows its exception text once, and later steps still run.
    EXPECT_FALSE(proc.step(102, [&] { throw std::runtime_error("Überlauf"); }));
    EXPECT_TRUE(proc.step(104, [&] { ran.push_back(104); }));
    EXPECT_EQ(ran, (std::vector<int>{100, 104}));
    ASSERT_EQ(prompts.messages().size(), 1);
    // The exception's non-ASCII text is shown unchanged, followed by the context and the failing
    // step's number.
    EXPECT_TRUE(prompts.messages()[0].startsWith(QStringLiteral("Überlauf\r\nin X.Form1.Form_Load at line 102\r\r")));
}

}  // namespace
