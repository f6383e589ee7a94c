// SPDX-License-Identifier: GPL-3.0-or-later
#include "scratch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace pvfuzz {
namespace {

// Decoders' warnings about the damaged data they are fed would bury the fuzzer's own output.
void ignoreMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

void ensureApplication() {
    // Installed once per process and before the instance check, so decoder warnings stay silent
    // even when an application object already exists.
    static const bool quiet = (qInstallMessageHandler(ignoreMessage), true);
    (void)quiet;
    if (QCoreApplication::instance()) return;
    // These are static because QCoreApplication holds on to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "pvfuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

QString scratchPath(const QString& name) {
    // The folder is made on the first call, and every later name lands in that same folder.
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/pvfuzz-XXXXXX"));
    return folder.filePath(name);
}

bool writeFile(const QString& path, const std::uint8_t* data, std::size_t size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const auto n = static_cast<qint64>(size);
    // Empty input skips the write, so a zero-length file still counts as written; the flush must
    // also succeed.
    return (n == 0 || file.write(reinterpret_cast<const char*>(data), n) == n) && file.flush();
}

}  // namespace pvfuzz
