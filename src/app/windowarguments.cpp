// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/windowarguments.h"

#include <QCommandLineParser>
#include <QDir>
#include <QUrl>
#include <cstring>

namespace pv {

int argumentsForQt(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "--") == 0) return i;
    return argc;
}

WindowArguments parseWindowArguments(const QStringList& args, const QString& workingDir) {
    WindowArguments r;
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    if (!parser.parse(QStringList{QStringLiteral("pencilvane")} + args)) {
        r.error = parser.errorText();
        return r;
    }
    r.showHelp = parser.isSet(help);
    r.showVersion = parser.isSet(version);
    // As the command line program does: the path as given, made absolute. A file manager may
    // hand over file:// addresses instead, as a drop does.
    for (const QString& path : parser.positionalArguments()) {
        const QUrl url(path, QUrl::StrictMode);
        const QString local = path.startsWith(QLatin1String("file://")) && url.isLocalFile()
                                  ? url.toLocalFile()
                                  : path;
        r.paths << QDir::cleanPath(QDir(workingDir).absoluteFilePath(local));
    }
    return r;
}

QString windowUsageText() {
    return QStringLiteral(
        "Usage: pencilvane [options] [FILE|FOLDER...]\n"
        "Opens the Pencilvane window. Each FILE is added to its list, and each FOLDER's files\n"
        "with those of all its subfolders, as when they are dropped on the list.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help and exit\n"
        "  -v, --version  show the version and exit\n"
        "  --             end of options: every argument after it is a file or folder\n"
        "Qt's own options (-platform NAME, -style NAME, ...) are taken as well.\n");
}

QString windowVersionText() { return QStringLiteral("pencilvane " PENCILVANE_VERSION "\n"); }

}  // namespace pv
