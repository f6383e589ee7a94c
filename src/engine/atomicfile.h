#pragma once
// Writes a whole file or nothing: the bytes go to a temporary file created exclusively beside
// the target, which is then renamed over it. A failure leaves no partial file and an earlier
// file of that name whole.

#include <QString>

#include <cstddef>

namespace pv {

enum class WriteResult {
    Ok,
    CannotWrite,  // folder missing, no permission, disk full, target not a regular file
    OutOfMemory,
};

WriteResult writeFileAtomically(const QString& path, const void* data, std::size_t size);

}  // namespace pv
