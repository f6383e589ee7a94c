// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/endingsignals.h"

#include <unistd.h>

#include <vector>

namespace pv {
namespace {

// SIGSTKFLT and SIGPWR are added only where the platform defines them.
std::vector<int> endingSignals() {
    std::vector<int> ending = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,   SIGTERM, SIGUSR1,
                               SIGUSR2, SIGPOLL, SIGPROF, SIGXCPU, SIGVTALRM, SIGXFSZ};
#ifdef SIGSTKFLT
    ending.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    ending.push_back(SIGPWR);
#endif
    // Every real-time signal from SIGRTMIN to SIGRTMAX, both ends included.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ending.push_back(sig);
    return ending;
}

}  // namespace

void handleEndingSignals(void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    // The full mask blocks every signal while the handler runs. SA_RESTART makes interrupted
    // system calls resume instead of failing with EINTR.
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    for (const int sig : endingSignals()) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) != 0) continue;
        // Only a plain SIG_DFL is replaced; an ignored signal or one with an existing handler
        // keeps its disposition.
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL)
            sigaction(sig, &action, nullptr);
    }
}

bool isOwnFileSizeSignal(int sig, const siginfo_t* info) {
    // A null info, or a sender other than this process with SI_USER, counts as an ending signal.
    return sig == SIGXFSZ && info && info->si_code == SI_USER && info->si_pid == ::getpid();
}

}  // namespace pv
