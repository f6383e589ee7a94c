// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The signals that end a run the way Ctrl+C does, for the window and the command line alike.

#include <csignal>

namespace pv {

// Installs the handler for every signal whose default action ends the process (SIGPIPE
// included), but the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS): after
// one of those nothing the process holds can be trusted, so they stay fatal. A signal the
// program was started with ignored (nohup, a background job of a script), or one somebody else
// already handles (a profiler), is left as it is; so is one the caller set beforehand.
void handleEndingSignals(void (*handler)(int, siginfo_t*, void*));

// True for the SIGXFSZ the kernel sends when our own write passes the file-size limit: the
// write then fails with EFBIG and that page's report tells it, so it must not end the run.
bool isOwnFileSizeSignal(int sig, const siginfo_t* info);

}  // namespace pv
