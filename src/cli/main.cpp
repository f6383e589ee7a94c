// pencilvane-cli: the coloring-book conversion without a window, for scripts.

#include "cli/clirunner.h"
#include "cli/options.h"
#include "platform/quietmessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <atomic>
#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void onInterrupt(int sig) {
    g_interrupted.store(true);
    std::signal(sig, SIG_DFL);  // a second Ctrl+C ends the program at once
}

}  // namespace

int main(int argc, char* argv[]) {
    // A full disk or a file-size limit must come back as a write error, not kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);

    QCoreApplication app(argc, argv);
    // Decoder chatter about odd colour profiles or damaged data is not for the user: each
    // failure is reported once, by file, below.
    pv::quietQtMessages();
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const pv::cli::ParseResult parsed = pv::cli::parseCliOptions(args, QDir::currentPath());
    if (!parsed.ok()) {
        err << "pencilvane-cli: " << parsed.error << '\n'
            << "Try 'pencilvane-cli --help' for more information.\n";
        return pv::cli::kExitUsage;
    }
    if (parsed.options.showHelp) {
        out << pv::cli::usageText();
        return pv::cli::kExitOk;
    }
    if (parsed.options.showVersion) {
        out << pv::cli::versionText();
        return pv::cli::kExitOk;
    }
    return pv::cli::runCli(parsed.options, out, err, isatty(STDERR_FILENO) != 0, &g_interrupted);
}
