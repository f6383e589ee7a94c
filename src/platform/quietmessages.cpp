// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/quietmessages.h"

#include <QString>
#include <QtGlobal>

#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define PV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define PV_SANITIZED 1
#endif
#endif
#ifdef PV_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace pv {
namespace {

bool debugging() { return !qEnvironmentVariableIsEmpty("PENCILVANE_DEBUG"); }

// A sanitized build's reports must stay visible: they go where the program's own messages go.
#ifdef PV_SANITIZED
void sendSanitizerReportsTo(int fd) {
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
}
#else
void sendSanitizerReportsTo(int) {}
#endif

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
    sendSanitizerReportsTo(own);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    return stream;
}

void criticalOnly(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(ownErrorStream(), "%s\n", message.toLocal8Bit().constData());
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
