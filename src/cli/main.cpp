// SPDX-License-Identifier: GPL-3.0-or-later
// pencilvane-cli: the coloring-book conversion without a window, for scripts.

#include "cli/clirunner.h"
#include "cli/options.h"
#include "filelist/folderreading.h"
#include "platform/endingsignals.h"
#include "engine/files/atomicfile.h"
#include "engine/run/processsetup.h"
#include "platform/heap.h"
#include "platform/quietmessages.h"
#include "platform/names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int> g_signal{0};
int g_signalPipe[2] = {-1, -1};

// Stays installed: however many signals come, the run ends by its own path, which removes its
// temporary files, and exits with 128 + the first signal's number.
extern "C" void onSignal(int sig, siginfo_t* info, void*) {
    if (pv::isOwnFileSizeSignal(sig, info)) return;
    const int savedErrno = errno;
    int none = 0;
    if (g_signal.compare_exchange_strong(none, sig) && g_signalPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    }
    errno = savedErrno;
}

// A worker deep inside one page sees the end of the run only when that step is over, which can
// take long on a huge photo. Once the run has had a moment to end by its own path, the process
// ends anyway: pages and books are unnamed until whole, so nothing is left half written.
void endSoonAfterASignal() {
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
    std::thread([] {
        char byte = 0;
        while (::read(g_signalPipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (pv::cli::claimInterruptedNotice()) {
            const int fd = ::fileno(pv::ownErrorStream());
            const char* text = isatty(fd) ? "\r\x1b[KInterrupted.\n" : "Interrupted.\n";
            [[maybe_unused]] const ssize_t n = ::write(fd, text, std::strlen(text));
        }
        pv::endProcessNow(pv::cli::kExitSignalBase + g_signal.load());
    }).detach();
}

}  // namespace

int main(int argc, char* argv[]) {
    pv::restartWithHugePageHeap(argv);
    pv::keepLargeBlocksForReuse();
    pv::setUpProcessForPages();
    // SIGPIPE too: once the reader of our reports has gone, the run ends as when it is
    // interrupted, instead of dying in the middle of a page.
    endSoonAfterASignal();
    pv::handleEndingSignals(onSignal);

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
                    .arg(pv::shownName(raw)));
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
