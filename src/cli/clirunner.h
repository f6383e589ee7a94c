#pragma once
// Runs a parsed command line: converts every input and reports on the two streams.

#include "cli/options.h"

#include <QTextStream>

#include <atomic>

namespace pv::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailures = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// Needs a QCoreApplication. With progress, a bar is drawn on err. A raised interrupted flag
// stops the run: nothing more starts and files in flight end without writing.
int runCli(const CliOptions& options, QTextStream& out, QTextStream& err, bool progress,
           const std::atomic<bool>* interrupted = nullptr);

}  // namespace pv::cli
