// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of pencilvane-cli.

#include "engine/book/coloringbook.h"
#include "engine/base/types.h"

#include <QString>
#include <QStringList>

namespace pv::cli {

inline BookOptions withPaper(Paper paper) {
    BookOptions options;
    options.paper = paper;
    return options;
}

struct CliOptions {
    QStringList inputs;     // absolute paths of files and folders
    QString extension = QStringLiteral("*");  // the files taken from a folder: "*" for all
    QString outputDir;      // absolute; empty: beside each input
    ConversionSettings settings;
    int jobs = 0;           // 0: one per core
    QString bookPath;       // absolute; empty: no book
    // --book-from-pages: the inputs are pages made earlier, bound into the book at bookPath
    // without converting anything.
    bool bindPages = false;
    BookOptions book = withPaper(defaultPaper());  // the paper, sheets and cover of the book
    bool showHelp = false;
    bool showVersion = false;
};

struct ParseResult {
    CliOptions options;
    QString error;  // a usage error when not empty
    bool ok() const { return error.isEmpty(); }
};

// Parses the arguments (without the program name). Relative paths are made absolute against
// workingDir.
ParseResult parseCliOptions(const QStringList& args, const QString& workingDir);

QString usageText();
QString versionText();

}  // namespace pv::cli
