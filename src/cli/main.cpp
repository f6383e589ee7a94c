// SPDX-License-Identifier: GPL-3.0-or-later
// pencilvane-cli: the coloring-book conversion without a window, for scripts.

#include "cli/clirunner.h"
#include "cli/options.h"
#include "filelist/folderreading.h"
#include "platform/hugepageheap.h"
#include "platform/quietmessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

std::atomic<int> g_signal{0};

// Stays installed: however many signals come, the run ends by its own path, which removes its
// temporary files, and exits with 128 + the first signal's number.
extern "C" void onSignal(int sig, siginfo_t* info, void*) {
    // The kernel tells a write past the file-size limit by this signal, as sent by the process
    // itself; the write then fails with EFBIG and the file is reported like one on a full disk.
    // Sent by anyone else, it ends the run like the others.
    if (sig == SIGXFSZ && info && info->si_code == SI_USER && info->si_pid == ::getpid()) return;
    int none = 0;
    g_signal.compare_exchange_strong(none, sig);
}

// Every signal whose default action ends the process, apart from the faults (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS): after one of those nothing the process holds can
// be trusted, so they stay fatal. SIGPIPE is here too: once the reader of our reports has gone,
// the run ends as when it is interrupted, instead of dying in the middle of a page.
std::vector<int> endingSignals() {
    std::vector<int> ending = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,   SIGTERM, SIGUSR1,
                               SIGUSR2, SIGPOLL, SIGPROF, SIGXCPU, SIGVTALRM, SIGXFSZ};
#ifdef SIGSTKFLT
    ending.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    ending.push_back(SIGPWR);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ending.push_back(sig);
    return ending;
}

// A signal the caller set to be ignored (nohup, a background job of a script) stays ignored,
// and one somebody else handles (a profiler's) is left to them.
void endTheRunOnSignals() {
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    for (int sig : endingSignals()) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) != 0) continue;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL)
            sigaction(sig, &action, nullptr);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    pv::restartWithHugePageHeap(argv);
    endTheRunOnSignals();

    QCoreApplication app(argc, argv);
    // Decoder chatter is not for the user: each failure is reported once, by file, below.
    pv::quietQtMessages();
    std::FILE* ownErr = pv::ownErrorStream();
    QTextStream out(stdout);
    QTextStream err(ownErr);

    auto usageError = [&](const QString& error) {
        err << "pencilvane-cli: " << pv::cli::printable(error) << '\n'
            << "Try 'pencilvane-cli --help' for more information.\n";
        return pv::cli::kExitUsage;
    };
    // Bytes that are no text would come back as U+FFFD: another name, maybe another file's.
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (QFile::encodeName(QFile::decodeName(raw)) != raw)
            return usageError(
                QStringLiteral("an argument is not valid text in this system's encoding: \"%1\"")
                    .arg(pv::folderreading::shownName(raw)));
    }
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const pv::cli::ParseResult parsed = pv::cli::parseCliOptions(args, QDir::currentPath());
    if (!parsed.ok()) return usageError(parsed.error);
    if (parsed.options.showHelp) {
        out << pv::cli::usageText();
        return pv::cli::kExitOk;
    }
    if (parsed.options.showVersion) {
        out << pv::cli::versionText();
        return pv::cli::kExitOk;
    }
    return pv::cli::runCli(parsed.options, out, err, isatty(::fileno(ownErr)) != 0, &g_signal);
}
