#include "platform/quietmessages.h"

#include <QString>
#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

namespace pv {
namespace {

bool debugging() { return !qEnvironmentVariableIsEmpty("PENCILVANE_DEBUG"); }

// A sanitizer's report goes to descriptor 2 and must stay visible.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::FILE* divertLibraryChatter() {
    if (debugging() || kSanitized) return stderr;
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
