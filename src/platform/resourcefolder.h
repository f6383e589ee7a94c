// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program's resources (samples, skin, cursors) are: beside the binary in the build
// tree, in ../share/pencilvane (relative to the binary) once installed, so a moved install still
// finds them.

#include <QString>

namespace pv {

// The resource folder for a program whose binary is in binaryFolder: binaryFolder itself when
// the resources lie there, else the install's share folder found from it (whether or not that
// exists). No trailing separator.
QString resourceFolderFor(const QString& binaryFolder);

// The resource folder of the running program (needs the application object).
QString resourceFolder();

}  // namespace pv
