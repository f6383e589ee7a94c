// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File attributes as the classic attribute values, composed from POSIX facts:
// 16 directory and 32 archive (a regular file) from stat (following links), 1024 reparse point
// from lstat (a symbolic link), 2 hidden (the name begins with "."). 4 system never occurs.

#include <QString>

#include <optional>

namespace pv {

namespace attr {
inline constexpr int Hidden = 2;
inline constexpr int System = 4;
inline constexpr int Directory = 16;
inline constexpr int Archive = 32;
inline constexpr int ReparsePoint = 1024;
}  // namespace attr

// The attribute value of a path, or nullopt when it cannot be examined.
std::optional<int> fileAttributes(const QString& path);

}  // namespace pv
