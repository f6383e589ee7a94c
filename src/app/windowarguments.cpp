// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/windowarguments.h"
#include "platform/names.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace pv {
namespace {

// The options QGuiApplication, QApplication and the X11 platform take out of the arguments.
constexpr const char* kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
    "qwindowtitle", "title", "qwindowicon", "icon", "session", "style", "stylesheet", "display",
    "name", "visual", "qmljsdebugger"};
constexpr const char* kQtFlags[] = {"reverse", "testability", "widgetcount", "nograb", "dograb",
                                    "sync"};

// An address with a scheme ("http://", "file://"), not a path.
bool isAddress(const QString& arg) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(arg).hasMatch();
}

// The path a file:// address of this computer names; empty, with the error, for any other.
QString localPathOf(const QString& arg, QString* error) {
    // Leniently, as a person may type one: a blank or a lone % stands for itself.
    const QUrl url(arg, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) {
        *error = QStringLiteral("\"%1\" is not a file or folder on this computer; only those can "
                                "be opened")
                     .arg(arg);
        return {};
    }
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
        host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0) {
        *error = QStringLiteral("\"%1\" names a file on another computer (%2); only files and "
                                "folders on this computer can be opened")
                     .arg(arg, host);
        return {};
    }
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty()) *error = QStringLiteral("\"%1\" names no file or folder").arg(arg);
    return path;
}

// Refused when given, rather than when the run reaches it. Anything else stat() fails on (a
// folder that may not be searched) is left for the run to report with its cause.
bool missing(const QString& path) {
    struct stat st {};
    const std::optional<QByteArray> native = nativePath(path);
    return native && ::stat(native->constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

QStringList withoutQtOptions(const QStringList& args) {
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        QStringView name(arg);
        if (name.startsWith(QLatin1String("--"))) name = name.mid(2);
        else if (name.startsWith(u'-')) name = name.mid(1);
        else {
            rest << arg;
            continue;
        }
        const qsizetype equals = name.indexOf(u'=');
        const QStringView bare = equals < 0 ? name : name.left(equals);
        bool taken = false;
        for (const char* option : kQtOptionsWithValue) {
            if (bare != QLatin1String(option)) continue;
            taken = true;
            if (equals < 0) ++i;  // its value is the next argument
        }
        for (const char* flag : kQtFlags)
            if (equals < 0 && name == QLatin1String(flag)) taken = true;
        if (!taken) rest << arg;
    }
    return rest;
}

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
    const bool answerOnly = r.showHelp || r.showVersion;
    // As the command line program does: the path as given, made absolute. A file manager may
    // hand over file:// addresses instead, as a drop does; a web address or another computer's
    // file would become a wrong local path.
    for (const QString& arg : parser.positionalArguments()) {
        QString refused;
        const QString local = isAddress(arg) ? localPathOf(arg, &refused) : arg;
        const QString path = QDir::cleanPath(QDir(workingDir).absoluteFilePath(local));
        if (refused.isEmpty() && !answerOnly && missing(path))
            refused = QStringLiteral("\"%1\": no such file or folder").arg(arg);
        if (refused.isEmpty()) {
            r.paths << path;
        } else if (!answerOnly) {
            r.error = refused;
            r.paths.clear();
            break;
        }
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
