// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report a command shows when one of its statements fails: the error's description, the
// command's location and the statement's number, and where to send a screenshot.

#include "platform/userprompts.h"

#include <QString>

#include <exception>
#include <functional>

namespace pv {

// The report's text, exactly as the user sees it.
QString errorReportText(const QString& description, const QString& location, int line);

// Shows the report: warning icon, OK only, title "Application Error".
void ErrorReport(UserPrompts& prompts, const QString& description, const QString& location,
                 int line);

// The description of an exception as the report shows it.
QString describeException(std::exception_ptr error);

// Runs a command's statements; a failing one is reported under its number and the command
// goes on with the next statement:
//   ReportingProcedure proc(prompts, "in ...Form1.PushButton7_Click ");
//   proc.step(100, [&] { ... });
class ReportingProcedure {
public:
    ReportingProcedure(UserPrompts& prompts, QString location)
        : prompts_(prompts), location_(std::move(location)) {}

    // Returns false when the statement failed (and was reported).
    bool step(int line, const std::function<void()>& statement);
    const QString& location() const { return location_; }

private:
    UserPrompts& prompts_;
    QString location_;
};

}  // namespace pv
