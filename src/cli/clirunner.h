// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a parsed command line: converts every input and reports on the two streams.

#include "cli/options.h"

#include <QTextStream>

#include <atomic>

namespace pv::cli {

// Exit codes; a run ended by a signal exits with 128 + the signal's number.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailures = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSignalBase = 128;

// Text as it is written to the terminal: control characters as \xNN, as the folder walk shows
// names. A newline in a file name would split its report in two, an escape sequence would act
// on the terminal.
QString printable(const QString& text);

// "Interrupted." is said once, whichever way a run ended by a signal ends: true for the first
// caller only.
bool claimInterruptedNotice();

// Needs a QCoreApplication. With progress, a bar is drawn on err. When *signal becomes
// non-zero the run stops: a folder walk under way ends at once, nothing more starts, files in
// flight end without writing, and the exit code is 128 + that signal.
int runCli(const CliOptions& options, QTextStream& out, QTextStream& err, bool progress,
           const std::atomic<int>* signal = nullptr);

}  // namespace pv::cli
