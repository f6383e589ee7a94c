// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/files/pagefile.h"

#include "platform/names.h"

#include <cstddef>

namespace pv {
namespace {

// Puts the file's name before the cause: named "pic-grayscale.svg" with cause "disk full" gives
// "pic-grayscale.svg: disk full", and with no cause just the name. An out-of-memory outcome keeps
// its own status; every other failure becomes CannotWrite.
[[noreturn]] void failWrite(const WriteOutcome& outcome, const QString& named) {
    QString cause = outcome.cause;
    if (!named.isEmpty()) cause = cause.isEmpty() ? named : named + QStringLiteral(": ") + cause;
    failSave(outcome.result == WriteResult::OutOfMemory ? savestatus::OutOfMemory
                                                        : savestatus::CannotWrite,
             cause);
}

}  // namespace

EngineError saveError(int status, const QString& cause) {
    // No space follows the colon: status 7 with cause "disk full" reads "Cannot save the image.
    // GDI+ Error:7 (disk full)".
    QString text = QStringLiteral("Cannot save the image. GDI+ Error:") + QString::number(status);
    if (!cause.isEmpty()) text += QStringLiteral(" (") + cause + QLatin1Char(')');
    return EngineError(errnum::SaveFailed, text);
}

void failSave(int status, const QString& cause) { throw saveError(status, cause); }

void refuseNulInName(const QString& path) {
    // The system calls would stop at a NUL: "a.png\0.txt" would name a.png.
    if (holdsNul(path))
        failSave(savestatus::InvalidParameter, QStringLiteral("the name holds a NUL character"));
}

void writePageFile(const QString& path, std::initializer_list<QByteArrayView> pieces,
                   const WriteOptions& options, const QString& named) {
    // Failure is judged only from the outcomes of open and commit. The pieces go in the order
    // given, with nothing between them.
    AtomicFile file;
    if (const WriteOutcome opened = file.open(path, options); !opened.ok())
        failWrite(opened, named);
    for (const QByteArrayView piece : pieces) file.write(piece.data(), std::size_t(piece.size()));
    if (const WriteOutcome done = file.commit(); !done.ok()) failWrite(done, named);
}

}  // namespace pv
