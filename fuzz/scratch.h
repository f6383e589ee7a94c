// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the fuzz entries share: an application object for Qt's plugins and a scratch folder.

#include <QString>

#include <cstddef>
#include <cstdint>

namespace pvfuzz {

// Makes the process's QCoreApplication if there is none (Qt finds its image plugins through it).
void ensureApplication();

// A folder of this process under the temporary folder, removed at exit.
QString scratchPath(const QString& name);

// Writes the bytes to the file, replacing it; false when that fails.
bool writeFile(const QString& path, const std::uint8_t* data, std::size_t size);

}  // namespace pvfuzz
