// SPDX-License-Identifier: GPL-3.0-or-later
// Pencilvane: turns batches of photos into coloring-book pages.

#include "app/form1.h"
#include "app/windowarguments.h"
#include "engine/files/atomicfile.h"
#include "engine/run/processsetup.h"
#include "platform/endingsignals.h"
#include "platform/qtuserprompts.h"
#include "platform/heap.h"
#include "platform/quietmessages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<int> g_signal{0};
int g_signalPipe[2] = {-1, -1};

// Stays installed: however many signals come, the first one's number is the exit status, and
// the window ends its run by its own path, which removes the run's temporary files.
extern "C" void onEndingSignal(int sig, siginfo_t* info, void*) {
    if (pv::isOwnFileSizeSignal(sig, info)) return;
    const int savedErrno = errno;
    int none = 0;
    g_signal.compare_exchange_strong(none, sig);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// The signals take the window's own way out. SIGPIPE is ignored: a closed pipe must come back
// as a write error.
bool catchEndingSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) {
        // A full disk or a file-size limit must still come back as a write error.
        std::signal(SIGXFSZ, SIG_IGN);
        return false;
    }
    pv::handleEndingSignals(onEndingSignal);
    return true;
}

// Qt's messages while QApplication finds its platform, held back: when no platform can be
// opened, Qt ends the program with a long fatal message after a few lines of its own, where one
// line of ours says what is wrong.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<HeldMessage> g_held;

void holdStartMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        g_held.push_back({type, QByteArray(context.category ? context.category : ""), text});
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    std::fflush(stdout);
    if (display.isEmpty() && wayland.isEmpty()) {
        std::fputs("pencilvane: there is no display to open the window on (neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set); pencilvane-cli converts photos without one\n",
                   stderr);
    } else {
        std::fprintf(stderr, "pencilvane: the window cannot open on the display (%s); Qt says:\n",
                     (display.isEmpty() ? "WAYLAND_DISPLAY=" + wayland : "DISPLAY=" + display)
                         .constData());
        for (const HeldMessage& m : g_held)
            std::fprintf(stderr, "  %s\n", m.text.toLocal8Bit().constData());
    }
    std::fflush(stderr);
    // Nothing is open yet; Qt would abort and leave a core dump.
    ::_exit(1);
}

void replayStartMessages(QtMessageHandler previous) {
    qInstallMessageHandler(previous);
    for (const HeldMessage& m : g_held) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
        if (previous) previous(m.type, context, m.text);
    }
    g_held.clear();
}

}  // namespace

int main(int argc, char* argv[]) {
    pv::restartWithHugePageHeap(argv);
    pv::keepLargeBlocksForReuse();
    pv::setUpProcessForPages();
    // QApplication takes its own options out of what it sees; "--" and the paths after it are
    // kept from it.
    int qtArgc = pv::argumentsForQt(argc, argv);
    QStringList afterQt;
    for (int i = qtArgc; i < argc; ++i) afterQt << QFile::decodeName(argv[i]);

    // The arguments are read before there is a QApplication, which needs a display: --help,
    // --version and a usage error answer without one.
    auto usageError = [](const QString& error) {
        QTextStream(stderr) << "pencilvane: " << error << '\n'
                            << "Try 'pencilvane --help' for more information.\n";
        return 2;
    };
    auto answer = [](const pv::WindowArguments& parsed) {
        QTextStream(stdout) << (parsed.showHelp ? pv::windowUsageText() : pv::windowVersionText());
        return 0;
    };
    {
        QStringList beforeQt;
        for (int i = 1; i < qtArgc; ++i) beforeQt << QFile::decodeName(argv[i]);
        const pv::WindowArguments early =
            pv::parseWindowArguments(pv::withoutQtOptions(beforeQt) + afterQt, QDir::currentPath());
        if (!early.error.isEmpty()) return usageError(early.error);
        if (early.showHelp || early.showVersion) return answer(early);
    }

    const bool signalsCaught = catchEndingSignals();
    const QtMessageHandler previousHandler = qInstallMessageHandler(holdStartMessages);
    QApplication app(qtArgc, argv);
    replayStartMessages(previousHandler);
    // A signal closes the window like its close button: the run under way ends, leaving no
    // temporary file behind, and the program exits with 128 + the signal's number. Watched from
    // here on, so that one arriving while a start-up report is open ends that too.
    std::unique_ptr<QSocketNotifier> ending;
    if (signalsCaught) {
        ending = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(ending.get(), &QSocketNotifier::activated, &app, [] {
            char bytes[64];
            while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            QApplication::closeAllWindows();
            QCoreApplication::exit(128 + g_signal.load());
        });
    }
    QApplication::setApplicationName(QStringLiteral("Pencilvane"));
    QApplication::setOrganizationName(QStringLiteral("Marrowfen"));
    // Lets the desktop match the window to its installed entry and icon.
    QApplication::setDesktopFileName(QStringLiteral(PENCILVANE_APP_ID));
    // Decoder chatter about odd colour profiles is not for the user; failures are reported.
    pv::quietQtMessages();

    QStringList args = QCoreApplication::arguments().mid(1) + afterQt;
    const pv::WindowArguments parsed = pv::parseWindowArguments(args, QDir::currentPath());
    if (!parsed.error.isEmpty()) return usageError(parsed.error);
    if (parsed.showHelp || parsed.showVersion) return answer(parsed);

    pv::QtUserPrompts prompts;
    pv::Form1 window(prompts);
    prompts.setOwner(&window);
    // Ended during the start-up: exec() would forget the exit asked for before it ran.
    if (const int sig = g_signal.load()) return 128 + sig;

    window.show();
    // "Open with": the paths join the list once the window is up, as a drop's would.
    if (!parsed.paths.isEmpty())
        QMetaObject::invokeMethod(
            &window, [&window, &parsed] { window.openPaths(parsed.paths); }, Qt::QueuedConnection);
    const int status = app.exec();
    const int sig = g_signal.load();
    const int exitStatus = sig != 0 ? 128 + sig : status;
    // The window is closed; a page still in the making is not waited for long. Settings are
    // saved as they change, and pages are unnamed until whole, so ending now loses nothing.
    pv::endProcessUnlessEndedWithin(std::chrono::seconds(1), exitStatus);
    return exitStatus;
}
