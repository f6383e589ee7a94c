// SPDX-License-Identifier: GPL-3.0-or-later
// Pencilvane: turns batches of photos into coloring-book pages.

#include "app/form1.h"
#include "app/windowarguments.h"
#include "platform/qtuserprompts.h"
#include "platform/hugepageheap.h"
#include "platform/quietmessages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

extern "C" void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char* argv[]) {
    pv::restartWithHugePageHeap(argv);
    // A full disk or a file-size limit must come back as a write error, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // QApplication takes its own options out of what it sees; "--" and the paths after it are
    // kept from it.
    int qtArgc = pv::argumentsForQt(argc, argv);
    QStringList afterQt;
    for (int i = qtArgc; i < argc; ++i) afterQt << QFile::decodeName(argv[i]);
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Pencilvane"));
    QApplication::setOrganizationName(QStringLiteral("Marrowfen"));
    // Lets the desktop match the window to its installed entry and icon.
    QApplication::setDesktopFileName(QStringLiteral(PENCILVANE_APP_ID));
    // Decoder chatter about odd colour profiles is not for the user; failures are reported.
    pv::quietQtMessages();

    QStringList args = QCoreApplication::arguments().mid(1) + afterQt;
    const pv::WindowArguments parsed = pv::parseWindowArguments(args, QDir::currentPath());
    if (!parsed.error.isEmpty()) {
        QTextStream(stderr) << "pencilvane: " << parsed.error << '\n'
                            << "Try 'pencilvane --help' for more information.\n";
        return 2;
    }
    if (parsed.showHelp || parsed.showVersion) {
        QTextStream(stdout) << (parsed.showHelp ? pv::windowUsageText() : pv::windowVersionText());
        return 0;
    }

    pv::QtUserPrompts prompts;
    pv::Form1 window(prompts);
    prompts.setOwner(&window);

    // SIGTERM and Ctrl+C close the window like its close button, so a run under way ends
    // without leaving temporary files behind.
    std::unique_ptr<QSocketNotifier> terminate;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        terminate = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(terminate.get(), &QSocketNotifier::activated, &window, [&] {
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
            QApplication::closeAllWindows();
            QApplication::quit();
        });
        std::signal(SIGTERM, onTerminate);
        std::signal(SIGINT, onTerminate);
    }

    window.show();
    // "Open with": the paths join the list once the window is up, as a drop's would.
    if (!parsed.paths.isEmpty())
        QMetaObject::invokeMethod(
            &window, [&window, &parsed] { window.openPaths(parsed.paths); }, Qt::QueuedConnection);
    return app.exec();
}
