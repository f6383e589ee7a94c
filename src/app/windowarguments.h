// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window program's command line: files and folders to put in the list at start (a file
// manager's "Open with"), --help and --version.

#include <QString>
#include <QStringList>

namespace pv {

struct WindowArguments {
    QStringList paths;  // absolute, in the order given
    bool showHelp = false;
    bool showVersion = false;
    QString error;  // a usage error when not empty
};

// How many leading arguments (the program name included) QApplication may see: those before the
// first "--". It takes its own options (-platform, -style, -reverse, ...) out of what it sees,
// and after "--" such a word is a file name.
int argumentsForQt(int argc, const char* const* argv);

// The arguments (without the program name, before any "--") less the options QApplication
// takes for itself (-platform NAME, -style NAME, -reverse, ...): what parseWindowArguments gets
// once QApplication has them, known before there is one (which needs a display) so that --help
// and --version can answer without.
QStringList withoutQtOptions(const QStringList& args);

// Parses what is left once QApplication took its own options, without the program name.
// Relative paths are made absolute against workingDir; file:// addresses of this computer
// become their paths. Other addresses and paths that do not exist are refused (the error names
// the argument), unless the help or the version is asked for.
WindowArguments parseWindowArguments(const QStringList& args, const QString& workingDir);

QString windowUsageText();
QString windowVersionText();

}  // namespace pv
