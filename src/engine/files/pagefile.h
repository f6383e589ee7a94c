// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How every page file is written, whatever its format: whole or not at all, and how it fails.

#include "engine/files/atomicfile.h"
#include "engine/base/types.h"

#include <QByteArrayView>
#include <QString>

#include <initializer_list>

namespace pv {

// Status values carried in the "Cannot save the image. GDI+ Error:" message.
namespace savestatus {
inline constexpr int EncoderFailure = 1;
inline constexpr int InvalidParameter = 2;  // empty image, quality outside 1..100
inline constexpr int OutOfMemory = 3;
inline constexpr int CannotWrite = 7;  // file could not be created or written
}  // namespace savestatus

// The save failure with that status and cause, as the writers throw it.
EngineError saveError(int status, const QString& cause = {});

// Throws saveError(status, cause).
[[noreturn]] void failSave(int status, const QString& cause = {});

// Throws InvalidParameter when the path holds a NUL.
void refuseNulInName(const QString& path);

// Writes the pieces one after the other as one file, whole or not at all; a failure throws
// CannotWrite or OutOfMemory. named: the file's name leads the cause, for a file written beside
// the page.
void writePageFile(const QString& path, std::initializer_list<QByteArrayView> pieces,
                   const WriteOptions& options, const QString& named = {});

}  // namespace pv
