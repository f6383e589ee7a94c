// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/errorreport.h"

#include "platform/contact.h"

#include <new>

namespace pv {

QString errorReportText(const QString& description, const QString& location, int line) {
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
           QString::number(line) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") +
           QLatin1String(kSupportAddress);
}

void ErrorReport(UserPrompts& prompts, const QString& description, const QString& location,
                 int line) {
    prompts.message(errorReportText(description, location, line),
                    QStringLiteral("Application Error"), UserPrompts::Icon::Warning);
}

QString describeException(std::exception_ptr error) {
    try {
        // Rethrowing lets the catch clauses sort the exception by type. bad_alloc comes first
        // because it derives from std::exception and would otherwise be shown by its what() text.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        // The program's own errors carry their description as UTF-8.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unexpected error");
    }
}

bool ReportingProcedure::step(int line, const std::function<void()>& statement) {
    try {
        // Any exception from the statement, of any type, is reported under this step's number and
        // turned into false, so the caller can go on with its next step.
        statement();
        return true;
    } catch (...) {
        ErrorReport(prompts_, describeException(std::current_exception()), location_, line);
        return false;
    }
}

}  // namespace pv
