// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include "engine/decode/pictureloader.h"
#include "platform/names.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QHash>

#include <optional>

namespace pv::cli {
namespace {

// An option taking a whole number within the range the window's sliders show.
struct IntOption {
    const char* name;
    int min;
    int max;
    int* target;
};

std::optional<int> parseInt(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// The formats the loader reads here, upper case, wrapped under an indent.
QString readableFormatsText() {
    QString text = QStringLiteral(
        "Pictures are read by their content, whatever their names end in. Formats:\n");
    QString line = QStringLiteral(" ");
    for (const QString& suffix : readableSuffixes()) {
        if (line.size() + 1 + suffix.size() > 80) {
            text += line + u'\n';
            line = QStringLiteral(" ");
        }
        line += u' ' + suffix.toUpper();
    }
    return text + line + u'\n';
}

QString absolute(const QString& path, const QString& workingDir) {
    return QDir::cleanPath(QDir(workingDir).absoluteFilePath(path));
}

QString rangeError(const QString& name, int min, int max, const QString& value,
                   const QString& alternative = {}) {
    return QStringLiteral("--%1 must be a whole number from %2 to %3%4, not \"%5\"")
        .arg(name)
        .arg(min)
        .arg(max)
        .arg(alternative.isEmpty() ? QString() : QStringLiteral(", or ") + alternative)
        .arg(value);
}

// Descriptions stay empty: usageText() is the help.
const QList<QCommandLineOption>& optionList() {
    static const QList<QCommandLineOption> list = {
        {{"o", "output-dir"}, {}, "DIR"},
        {"quality", {}, "N"},
        {"black", {}, "N"},
        {"gradient", {}, "N"},
        {"gray", {}, "N"},
        {{"j", "jobs"}, {}, "N"},
        {"png", {}},
        {"ext", {}, "EXT"},
        {"auto", {}},
        {"size", {}, "N|original"},
        {"despeckle", {}},
        {"pdf", {}, "FILE"},
        {"paper", {}, "a4|letter"},
        {{"h", "help"}, {}},
        {"version", {}},
    };
    return list;
}

const QCommandLineOption* findOption(const QString& name) {
    for (const QCommandLineOption& option : optionList())
        if (option.names().contains(name)) return &option;
    return nullptr;
}

bool takesValue(const QCommandLineOption& option) { return !option.valueName().isEmpty(); }

// The name the messages use: the long one.
QString longName(const QCommandLineOption& option) { return option.names().constLast(); }

// The arguments as QCommandLineParser is to read them, or the usage error for a form it would
// read differently from this command line. It accepts a short name after two dashes ("--o DIR",
// "--h"), which this command line refuses; it reads "-hj3" as -h -j3, where a value glued to -h
// is refused as -h takes none; and it drops the "=" of "-o=DIR", where the value glued to a short
// option is everything after its letter: that "=" is kept by passing the value apart. Only
// arguments standing where an option may stand count: none after "--", none that is a value.
std::optional<QString> prepareForParser(const QStringList& args, QStringList* forParser) {
    *forParser = {QStringLiteral("pencilvane-cli")};
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--")) {
            *forParser += args.mid(i);
            break;
        }
        *forParser << arg;
        QString name;
        if (arg.startsWith(QLatin1String("--"))) {
            const QString named = arg.mid(2).section(u'=', 0, 0);
            if (named.size() == 1 && findOption(named))
                return QStringLiteral("unknown option %1").arg(arg);
            name = arg.mid(2);
        } else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            if (arg.size() > 2 && arg.startsWith(QLatin1String("-h")))
                return QStringLiteral("option --help takes no value");
            const QCommandLineOption* option = findOption(arg.mid(1, 1));
            if (arg.size() > 2 && arg[2] == u'=' && option && takesValue(*option)) {
                forParser->last() = arg.left(2);
                *forParser << arg.mid(2);
            } else if (arg.size() == 2) {
                name = arg.mid(1);
            }
        }
        const QCommandLineOption* option = name.isEmpty() ? nullptr : findOption(name);
        if (option && takesValue(*option) && i + 1 < args.size())
            *forParser << args[++i];  // its value, whatever it looks like
    }
    return std::nullopt;
}

// The argument as given that holds the unknown option name, for the message.
QString unknownArgument(const QString& name, const QStringList& args) {
    for (const QString& arg : args) {
        if (arg == QLatin1String("--")) break;
        if (arg == QLatin1String("--") + name || arg.startsWith(QLatin1String("--") + name + u'='))
            return arg;
        if (name.size() == 1 && !arg.startsWith(QLatin1String("--")) &&
            arg.startsWith(QLatin1Char('-') + name))
            return arg;
    }
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// QCommandLineParser's own error, said as this program says it. Its texts name the option
// between quotes: a value missing after one that takes a value, or given to one that takes none.
QString parseError(const QCommandLineParser& parser, const QStringList& args) {
    if (!parser.unknownOptionNames().isEmpty())
        return QStringLiteral("unknown option %1")
            .arg(unknownArgument(parser.unknownOptionNames().constFirst(), args));
    const QString text = parser.errorText();
    const qsizetype open = text.indexOf(u'\'');
    const qsizetype close = text.lastIndexOf(u'\'');
    if (open >= 0 && close > open) {
        QString name = text.mid(open + 1, close - open - 1);
        while (name.startsWith(u'-')) name.remove(0, 1);
        if (const QCommandLineOption* option = findOption(name))
            return (takesValue(*option) ? QStringLiteral("option --%1 needs a value")
                                        : QStringLiteral("option --%1 takes no value"))
                .arg(longName(*option));
    }
    return text;
}

}  // namespace

QString usageText() {
    return QStringLiteral(
        "Usage: pencilvane-cli [options] FILE|FOLDER...\n"
        "Turns photos into coloring-book pages: gray JPEG files named NAME-grayscale.jpg.\n"
        "A folder stands for its files and those of all its subfolders (links to folders are not\n"
        "followed, and earlier pages are left out); with -o, the pages of a folder's files go\n"
        "to the same subfolders under DIR. Two photos never share a page: where two would,\n"
        "the later one's page is numbered (NAME-grayscale-2.jpg).\n"
        "\n") +
           readableFormatsText() +
           QStringLiteral(
        "\n"
        "Options:\n"
        "  -o, --output-dir DIR  write the pages into DIR (default: beside each photo)\n"
        "      --quality N       JPEG quality, 1 to 100 (default 85)\n"
        "      --black N         black filter, 0 to 80 (default 60)\n"
        "      --gradient N      gradient filter, 70 to 200 (default 180)\n"
        "      --gray N          gray filter, 10 to 70 (default 50)\n"
        "  -j, --jobs N          convert up to N files at once (default: one per core)\n"
        "      --png             write lossless PNG pages (NAME-grayscale.png) instead\n"
        "      --ext EXT         from folders take only files ending in .EXT (default *: all)\n"
        "      --auto            choose black, gradient and gray for each photo from its own\n"
        "                        edges (--black, --gradient and --gray are then ignored)\n"
        "      --size N          make each page at most N pixels on its long edge, 16 to\n"
        "                        65500, or original for the photo's size (default original)\n"
        "      --despeckle       turn small specks of ink white\n"
        "      --pdf FILE        also make a printable book: every page converted, in order,\n"
        "                        one per sheet inside 12 mm margins, in one PDF file\n"
        "      --paper a4|letter the book's paper (default from the locale: %1)\n"
        "  -h, --help            show this help and exit\n"
        "      --version         show the version and exit\n"
        "      --                end of options: every argument after it is a file\n"
        "\n"
        "Exit status: 0 when every file was converted, 1 when any failed or a folder or name\n"
        "had to be skipped, 2 for a usage error, 128+N when stopped by signal N (130 for\n"
        "Ctrl+C).\n")
        .arg(defaultPaper() == Paper::Letter ? QStringLiteral("letter") : QStringLiteral("a4"));
}

QString versionText() { return QStringLiteral("pencilvane-cli " PENCILVANE_VERSION "\n"); }

ParseResult parseCliOptions(const QStringList& args, const QString& workingDir) {
    ParseResult r;
    CliOptions& o = r.options;

    // The system calls would stop at the NUL and name another file.
    for (const QString& arg : args) {
        if (holdsNul(arg)) {
            r.error = QStringLiteral("an argument holds a NUL character: \"%1\"")
                          .arg(withNulShown(arg));
            return r;
        }
    }
    QStringList forParser;
    if (const std::optional<QString> refused = prepareForParser(args, &forParser)) {
        r.error = *refused;
        return r;
    }

    QCommandLineParser parser;
    // "-oDIR" and "-j3" carry their value glued on; "-quality" is no long option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.addOptions(optionList());
    if (!parser.parse(forParser)) {
        r.error = parseError(parser, args);
        return r;
    }

    const IntOption intOptions[] = {
        {"quality", 1, 100, &o.settings.quality},
        {"black", 0, 80, &o.settings.filter.black},
        {"gradient", 70, 200, &o.settings.filter.gradient},
        {"gray", 10, 70, &o.settings.filter.gray},
        {"jobs", 1, 1024, &o.jobs},
    };
    // The options in the order given, each with its value, so that the first bad one is named
    // and a repeated option's last value holds.
    QHash<QString, qsizetype> taken;
    bool paperGiven = false;
    for (const QString& found : parser.optionNames()) {
        const QCommandLineOption& option = *findOption(found);
        const QString name = longName(option);
        const QString value =
            takesValue(option) ? parser.values(name).value(taken[name]++) : QString();

        if (name == QLatin1String("help")) {
            o.showHelp = true;
        } else if (name == QLatin1String("version")) {
            o.showVersion = true;
        } else if (name == QLatin1String("png")) {
            o.settings.format = OutputFormat::Png;
        } else if (name == QLatin1String("auto")) {
            o.settings.page.autoValues = true;
        } else if (name == QLatin1String("despeckle")) {
            o.settings.page.despeckle = true;
        } else if (name == QLatin1String("ext")) {
            // "*.jpg" and ".jpg" are how people write an ending; the filter adds "*." itself.
            QString ending = value;
            if (ending.startsWith(QLatin1String("*.")))
                ending.remove(0, 2);
            else if (ending.startsWith(u'.'))
                ending.remove(0, 1);
            if (ending.isEmpty()) {
                r.error = QStringLiteral("option --ext needs an extension, or * for all files");
                return r;
            }
            o.extension = ending;
        } else if (name == QLatin1String("pdf")) {
            if (value.isEmpty()) {
                r.error = QStringLiteral("option --pdf needs a file name");
                return r;
            }
            o.bookPath = absolute(value, workingDir);
        } else if (name == QLatin1String("paper")) {
            const QString paper = value.toLower();
            if (paper != QLatin1String("a4") && paper != QLatin1String("letter")) {
                r.error = QStringLiteral("--paper must be a4 or letter, not \"%1\"").arg(value);
                return r;
            }
            o.paper = paper == QLatin1String("a4") ? Paper::A4 : Paper::Letter;
            paperGiven = true;
        } else if (name == QLatin1String("output-dir")) {
            if (value.isEmpty()) {
                r.error = QStringLiteral("option --output-dir needs a folder");
                return r;
            }
            o.outputDir = absolute(value, workingDir);
        } else if (name == QLatin1String("size")) {
            constexpr int kMinSide = 16;
            constexpr int kMaxSide = 65500;
            if (value == QLatin1String("original")) {
                o.settings.page.maxSide = 0;
                continue;
            }
            const std::optional<int> v = parseInt(value);
            if (!v || *v < kMinSide || *v > kMaxSide) {
                r.error = rangeError(name, kMinSide, kMaxSide, value, QStringLiteral("original"));
                return r;
            }
            o.settings.page.maxSide = *v;
        } else {
            for (const IntOption& io : intOptions) {
                if (name != QLatin1String(io.name)) continue;
                const std::optional<int> v = parseInt(value);
                if (!v || *v < io.min || *v > io.max) {
                    r.error = rangeError(name, io.min, io.max, value);
                    return r;
                }
                *io.target = *v;
            }
        }
    }
    if (paperGiven && o.bookPath.isEmpty()) {
        r.error = QStringLiteral("option --paper is for the book: give --pdf FILE too");
        return r;
    }
    for (const QString& file : parser.positionalArguments()) o.inputs << absolute(file, workingDir);
    if (!o.showHelp && !o.showVersion && o.inputs.isEmpty())
        r.error = QStringLiteral("no files given");
    return r;
}

}  // namespace pv::cli
