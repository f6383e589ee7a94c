// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/quietmessages.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <streambuf>

#include <fcntl.h>
#include <unistd.h>

namespace pv {
namespace {

bool debugging() { return !qEnvironmentVariableIsEmpty("PENCILVANE_DEBUG"); }

// The C library's stream on descriptor 2 as it was before the chatter was turned away.
std::FILE* realStderr = nullptr;

// The end of the last text a library printed on this thread and nobody saw. A failed assert()
// prints its reason through stderr and aborts right after: the abort shows that text.
constexpr std::size_t kKeptBytes = 512;
thread_local char lastDropped[kKeptBytes];
thread_local std::size_t lastDroppedSize = 0;

void keepAndDrop(const char* data, std::size_t size) {
    const std::size_t n = std::min(size, kKeptBytes);
    std::memcpy(lastDropped, data + (size - n), n);
    lastDroppedSize = n;
}

ssize_t dropWrite(void*, const char* data, std::size_t size) {
    keepAndDrop(data, size);
    return static_cast<ssize_t>(size);
}

// std::cerr and std::clog, which C++ libraries print their chatter on.
class DroppingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char ch = traits_type::to_char_type(c);
            keepAndDrop(&ch, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        keepAndDrop(s, static_cast<std::size_t>(n));
        return n;
    }
};

extern "C" void showDroppedTextAndAbort(int sig) {
    // Reset to the default action by SA_RESETHAND: the signal raised again ends the process.
    if (lastDroppedSize > 0) {
        const ssize_t written = ::write(STDERR_FILENO, lastDropped, lastDroppedSize);
        (void)written;
    }
    ::raise(sig);
}

std::terminate_handler previousTerminate = nullptr;

// The C++ runtime says which exception ended the program on stderr: it goes to the real one.
void terminateVisibly() {
    stderr = realStderr;
    lastDroppedSize = 0;  // the reason is told now; older chatter is no part of it
    if (previousTerminate) previousTerminate();
    std::abort();
}

// Libraries print through the C library's stderr stream (libpng writes "libpng error:" lines
// there itself) and through std::cerr (libheif, libde265). Those streams are pointed at a sink,
// while descriptor 2 stays the terminal: the C library's fatal messages (heap corruption, a
// smashed stack, a fortified call gone wrong) and the sanitizers' reports are written to the
// descriptor directly and stay visible. The two fatal messages that come through the streams
// are let through: std::terminate's, and assert()'s, shown by the abort that follows it.
std::FILE* divertLibraryChatter() {
    if (debugging()) return stderr;
    std::fflush(stderr);
    const int own = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (own < 0) return stderr;
    std::FILE* stream = ::fdopen(own, "w");
    if (!stream) {
        ::close(own);
        return stderr;
    }
    // Line by line, so that a report is never split by a write from another thread.
    std::setvbuf(stream, nullptr, _IOLBF, 0);

    cookie_io_functions_t sink{};
    sink.write = dropWrite;
    std::FILE* quiet = ::fopencookie(nullptr, "w", sink);
    if (!quiet) return stream;
    // Unbuffered: each message reaches the sink whole, at once, as the last one of its thread.
    std::setvbuf(quiet, nullptr, _IONBF, 0);
    realStderr = stderr;
    previousTerminate = std::set_terminate(terminateVisibly);
    struct sigaction current {};
    if (sigaction(SIGABRT, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_DFL) {
        struct sigaction action {};
        action.sa_handler = showDroppedTextAndAbort;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGABRT, &action, nullptr);
    }
    static DroppingBuffer dropping;
    std::cerr.rdbuf(&dropping);
    std::clog.rdbuf(&dropping);
    stderr = quiet;
    return stream;
}

void criticalOnly(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(ownErrorStream(), "%s\n", message.toLocal8Bit().constData());
        if (type == QtFatalMsg) lastDroppedSize = 0;  // the reason is told; Qt aborts next
    }
}

}  // namespace

std::FILE* ownErrorStream() {
    static std::FILE* const stream = divertLibraryChatter();
    return stream;
}

void quietQtMessages() {
    if (!debugging()) qInstallMessageHandler(criticalOnly);
}

}  // namespace pv
