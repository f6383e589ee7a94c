#include "cli/options.h"

#include <QDir>

#include <optional>

namespace pv::cli {
namespace {

struct IntOption {
    const char* longName;
    int min;
    int max;
    int* target;
};

std::optional<int> parseInt(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? std::optional<int>(v) : std::nullopt;
}

QString absolute(const QString& path, const QString& workingDir) {
    return QDir::cleanPath(QDir(workingDir).absoluteFilePath(path));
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
        "  -h, --help            show this help and exit\n"
        "      --version         show the version and exit\n"
        "      --                end of options: every argument after it is a file\n"
        "\n"
        "Exit status: 0 when every file was converted, 1 when any failed or a folder or name\n"
        "had to be skipped, 2 for a usage error, 128+N when stopped by signal N (130 for\n"
        "Ctrl+C).\n");
}

QString versionText() { return QStringLiteral("pencilvane-cli " PENCILVANE_VERSION "\n"); }

ParseResult parseCliOptions(const QStringList& args, const QString& workingDir) {
    ParseResult r;
    CliOptions& o = r.options;
    const IntOption intOptions[] = {
        {"--quality", 1, 100, &o.settings.quality},
        {"--black", 0, 80, &o.settings.filter.black},
        {"--gradient", 70, 200, &o.settings.filter.gradient},
        {"--gray", 10, 70, &o.settings.filter.gray},
        {"--jobs", 1, 1024, &o.jobs},
    };

    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        // The system calls would stop at the NUL and name another file.
        if (arg.contains(QChar(u'\0'))) {
            r.error = QStringLiteral("an argument holds a NUL character: \"%1\"")
                          .arg(QString(arg).replace(QChar(u'\0'), QLatin1String("\\0")));
            return r;
        }
        if (optionsEnded || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            o.inputs << absolute(arg, workingDir);
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // "--name=value" and "-xVALUE" carry their value inline.
        QString inlineValue;
        bool hasInline = false;
        if (arg.startsWith(QLatin1String("--"))) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            if (eq > 0) {
                inlineValue = arg.mid(eq + 1);
                arg = arg.left(eq);
                hasInline = true;
            }
        } else if (arg.size() > 2) {
            inlineValue = arg.mid(2);
            arg = arg.left(2);
            hasInline = true;
        }
        if (arg == QLatin1String("-o")) arg = QStringLiteral("--output-dir");
        if (arg == QLatin1String("-j")) arg = QStringLiteral("--jobs");
        if (arg == QLatin1String("-h")) arg = QStringLiteral("--help");

        auto takeValue = [&](QString* value) -> bool {
            if (hasInline) {
                *value = inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                r.error = QStringLiteral("option %1 needs a value").arg(arg);
                return false;
            }
            *value = args[++i];
            return true;
        };
        auto refuseInline = [&]() -> bool {
            if (!hasInline) return true;
            r.error = QStringLiteral("option %1 takes no value").arg(arg);
            return false;
        };

        if (arg == QLatin1String("--help")) {
            if (!refuseInline()) return r;
            o.showHelp = true;
        } else if (arg == QLatin1String("--version")) {
            if (!refuseInline()) return r;
            o.showVersion = true;
        } else if (arg == QLatin1String("--png")) {
            if (!refuseInline()) return r;
            o.settings.format = OutputFormat::Png;
        } else if (arg == QLatin1String("--ext")) {
            QString value;
            if (!takeValue(&value)) return r;
            if (value.isEmpty()) {
                r.error = QStringLiteral("option --ext needs an extension, or * for all files");
                return r;
            }
            o.extension = value;
        } else if (arg == QLatin1String("--output-dir")) {
            QString value;
            if (!takeValue(&value)) return r;
            if (value.isEmpty()) {
                r.error = QStringLiteral("option --output-dir needs a folder");
                return r;
            }
            o.outputDir = absolute(value, workingDir);
        } else {
            const IntOption* match = nullptr;
            for (const IntOption& io : intOptions)
                if (arg == QLatin1String(io.longName)) match = &io;
            if (!match) {
                r.error = QStringLiteral("unknown option %1").arg(args[i]);
                return r;
            }
            QString value;
            if (!takeValue(&value)) return r;
            const std::optional<int> v = parseInt(value);
            if (!v || *v < match->min || *v > match->max) {
                r.error = QStringLiteral("%1 must be a whole number from %2 to %3, not \"%4\"")
                              .arg(arg)
                              .arg(match->min)
                              .arg(match->max)
                              .arg(value);
                return r;
            }
            *match->target = *v;
        }
    }
    if (!o.showHelp && !o.showVersion && o.inputs.isEmpty())
        r.error = QStringLiteral("no files given");
    return r;
}

}  // namespace pv::cli
