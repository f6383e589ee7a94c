// SPDX-License-Identifier: GPL-3.0-or-later
// pencilvane-cli: the coloring-book conversion without a window, for scripts.

#include "cli/clirunner.h"
#include "cli/options.h"
#include "filelist/folderreading.h"
#include "platform/endingsignals.h"
#include "engine/pixels/outlines.h"
#include "platform/heap.h"
#include "platform/quietmessages.h"
#include "platform/names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <atomic>
#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

std::atomic<int> g_signal{0};

// Stays installed: however many signals come, the run ends by its own path, which removes its
// temporary files, and exits with 128 + the first signal's number.
extern "C" void onSignal(int sig, siginfo_t* info, void*) {
    if (pv::isOwnFileSizeSignal(sig, info)) return;
    int none = 0;
    g_signal.compare_exchange_strong(none, sig);
}

}  // namespace

int main(int argc, char* argv[]) {
    pv::restartWithHugePageHeap(argv);
    pv::keepLargeBlocksForReuse();
    pv::keepOpenCvOnCallingThread();
    // SIGPIPE too: once the reader of our reports has gone, the run ends as when it is
    // interrupted, instead of dying in the middle of a page.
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
