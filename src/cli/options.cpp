// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include "engine/base/settingbounds.h"
#include "engine/formats/loader/pictureloader.h"
#include "platform/names.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <getopt.h>

namespace pv::cli {
namespace {

// What getopt_long found: the letter of an option with a short name, a number past every
// character for the others. File is what it returns for a file when its option string starts
// with "-", End once all is read; Refused stands for a usage error.
enum OptionId : int {
    // Each enumerator is the value getopt_long returns for that case. Every option table entry has
    // a null flag pointer, so getopt_long never returns 0 on its own, which leaves 0 free to mark
    // a usage error.
    End = -1,
    Refused = 0,
    File = 1,
    OutputDir = 'o',
    Jobs = 'j',
    Help = 'h',
    // Long-only options start at 256, past every single byte. So none can equal a short letter or
    // the '?' and ':' that getopt_long returns for errors; the enumerators after it count up from
    // 257.
    Quality = 256,
    Black,
    Gradient,
    Gray,
    Png,
    Ext,
    Auto,
    Size,
    Despeckle,
    Outlines,
    Detail,
    LineWidthOption,
    Pdf,
    Paper,
    OneSided,
    Cover,
    Title,
    Svg,
    BookFromPages,
    Version,
};

// Ends with an all-null entry, as getopt_long requires. longName and isFullLongName search the
// same table, so an option added here is named in messages and accepted only when spelt in full.
const option kLongOptions[] = {
    {"output-dir", required_argument, nullptr, OutputDir},
    {"quality", required_argument, nullptr, Quality},
    {"black", required_argument, nullptr, Black},
    {"gradient", required_argument, nullptr, Gradient},
    {"gray", required_argument, nullptr, Gray},
    {"jobs", required_argument, nullptr, Jobs},
    {"png", no_argument, nullptr, Png},
    {"ext", required_argument, nullptr, Ext},
    {"auto", no_argument, nullptr, Auto},
    {"size", required_argument, nullptr, Size},
    {"despeckle", no_argument, nullptr, Despeckle},
    {"outlines", no_argument, nullptr, Outlines},
    {"detail", required_argument, nullptr, Detail},
    {"line-width", required_argument, nullptr, LineWidthOption},
    {"pdf", required_argument, nullptr, Pdf},
    {"paper", required_argument, nullptr, Paper},
    {"one-sided", no_argument, nullptr, OneSided},
    {"cover", no_argument, nullptr, Cover},
    {"title", required_argument, nullptr, Title},
    {"svg", no_argument, nullptr, Svg},
    {"book-from-pages", required_argument, nullptr, BookFromPages},
    {"help", no_argument, nullptr, Help},
    {"version", no_argument, nullptr, Version},
    {nullptr, 0, nullptr, 0},
};

// "-": every file is handed back in its place, which takes options after files as GNU
// permutation does, also under POSIXLY_CORRECT. ":": a missing value is told apart from an
// unknown option. "h::": text glued to -h ("-hj3", "-h=1") comes back as its value, to be
// refused, instead of being read as more options.
constexpr char kShortOptions[] = "-:o:j:h::";

// An option taking a whole number within the bounds the window's controls show.
struct IntOption {
    int id;
    SettingBounds bounds;
    // Points into the CliOptions that parseCliOptions is filling, so a table of these is valid
    // only inside that call.
    int* target;
};

// The name messages use: the long one.
QString longName(int id) {
    // A linear search that skips the null terminator. An id with no long name, such as File, gives
    // an empty string, and 'o' gives "output-dir", so messages always name the long form.
    for (const option& o : kLongOptions)
        if (o.name && o.val == id) return QLatin1String(o.name);
    return {};
}

// Whether "--NAME" or "--NAME=VALUE" spells a long option in full: getopt_long also takes any
// unambiguous start of a name ("--qual", "--o"), which this command line never did.
bool isFullLongName(const QByteArray& argument) {
    // Drops the leading "--" and anything after the first '=': "--qual=5" gives "qual", which
    // matches no entry, so it is refused although getopt_long would take it as --quality.
    const QByteArray name = argument.mid(2).split('=').constFirst();
    for (const option& o : kLongOptions)
        if (o.name && name == o.name) return true;
    return false;
}

// Base 10 only, so "0x10" is refused. A failed or overflowing conversion, or empty text, gives no
// value rather than 0.
std::optional<int> parseInt(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// The formats the loader reads here, upper case, wrapped under an indent.
QString readableFormatsText() {
    // Each line starts with one space, and every suffix adds another space before it, so the list
    // is indented by two spaces.
    QString text = QStringLiteral(
        "Pictures are read by their content, whatever their names end in. Formats:\n");
    QString line = QStringLiteral(" ");
    for (const QString& suffix : readableSuffixes()) {
        // Wraps before a line would pass 80 characters: a line of 78 characters followed by a
        // 4-letter suffix gives 78 + 1 + 4 = 83, so the line is flushed first.
        if (line.size() + 1 + suffix.size() > 80) {
            text += line + u'\n';
            line = QStringLiteral(" ");
        }
        line += u' ' + suffix.toUpper();
    }
    // The last line is always added, even when it holds only the leading space.
    return text + line + u'\n';
}

// "1 to 100 (default 85)", as --help shows a setting.
QString rangeWithDefault(const SettingBounds& bounds) {
    // The three numbers come straight from the bounds, in the order min, max, fallback.
    return QStringLiteral("%1 to %2 (default %3)")
        .arg(bounds.min)
        .arg(bounds.max)
        .arg(bounds.fallback);
}

// Relative paths are resolved against workingDir, and cleanPath removes "." and ".." parts:
// "pics/../a.jpg" under "/w" becomes "/w/a.jpg".
QString absolute(const QString& path, const QString& workingDir) {
    return QDir::cleanPath(QDir(workingDir).absoluteFilePath(path));
}

// With bounds 1 to 100 and the value "abc" this gives "--quality must be a whole number from 1 to
// 100, not "abc"". An alternative such as "original" adds ", or original" after the range.
QString rangeError(int id, const SettingBounds& bounds, const QString& value,
                   const QString& alternative = {}) {
    return QStringLiteral("--%1 must be a whole number from %2 to %3%4, not \"%5\"")
        .arg(longName(id))
        .arg(bounds.min)
        .arg(bounds.max)
        .arg(alternative.isEmpty() ? QString() : QStringLiteral(", or ") + alternative)
        .arg(value);
}

// The arguments as getopt_long reads them, with the words of its errors ours. Its state is
// global: one parse at a time, from the start each time.
class GetoptReader {
public:
    // Entry 0 stands for the program name, so the real arguments start at index 1 as getopt_long
    // expects. Every byte string is stored before any data() pointer is taken, and argv_ ends with
    // a null pointer, as argv does.
    explicit GetoptReader(const QStringList& args) {
        // The bytes main() decoded these arguments from: it refuses any that would not come
        // back the same.
        bytes_.push_back(QByteArrayLiteral("pencilvane-cli"));
        for (const QString& arg : args) bytes_.push_back(QFile::encodeName(arg));
        for (QByteArray& b : bytes_) argv_.push_back(b.data());
        argv_.push_back(nullptr);
        // opterr = 0 keeps getopt_long from printing its own messages, so only the messages built
        // in next() reach the user.
        optind = 0;  // glibc starts afresh
        opterr = 0;
    }

    // The next option or file with its value or name; a usage error as Refused with its
    // message.
    std::pair<int, QString> next() {
        // Each option takes the rest of its argument, so every call starts on a new one.
        const int at = std::max(optind, 1);
        // Taken before getopt_long moves optind, so the text of the argument now being read is
        // still known for messages. For "-j3" this is "-j3".
        const QByteArray argument = at < argc() ? QByteArray(argv_[at]) : QByteArray();
        // A null longindex: the option is known by the value getopt_long returns.
        const int id = getopt_long(argc(), argv_.data(), kShortOptions, kLongOptions, nullptr);
        if (id == End) return {End, {}};
        const bool isLong = argument.startsWith("--");
        // Checked before anything else, so a shortened name is refused even when getopt_long
        // accepted it. "--qual=5" gives "unknown option --qual=5".
        if (isLong && !isFullLongName(argument)) return {Refused, unknown(argument)};
        // For File, optarg holds the file's own name; for an option without a value it is null,
        // and the value is then empty.
        const QString value = optarg ? QFile::decodeName(optarg) : QString();
        switch (id) {
        // For a short argument this is an unknown letter, as in "-x". A long name that reaches
        // here is already known to be spelt in full, so the '?' means a value was glued to an
        // option that takes none, as in "--png=1".
        case '?':
            if (!isLong) return {Refused, unknown(argument)};
            return {Refused, QStringLiteral("option --%1 takes no value").arg(longName(optopt))};
        case ':':
            // A missing value, as with a trailing "-j", gives "option --jobs needs a value",
            // because longName maps 'j' to its long name.
            return {Refused, QStringLiteral("option --%1 needs a value").arg(longName(optopt))};
        case Help:
            // Because of "h::", text glued to -h, as in "-hj3", arrives as optarg and is refused
            // here instead of being read as -j3.
            if (optarg) return {Refused, QStringLiteral("option --help takes no value")};
            break;
        }
        return {id, value};
    }

    // The files after "--".
    QStringList rest() const {
        QStringList files;
        for (int i = optind; i < argc(); ++i) files << QFile::decodeName(argv_[i]);
        return files;
    }

private:
    // Leaves out the closing null pointer.
    int argc() const { return int(argv_.size()) - 1; }
    static QString unknown(const QByteArray& argument) {
        return QStringLiteral("unknown option %1").arg(QFile::decodeName(argument));
    }

    std::vector<QByteArray> bytes_;
    std::vector<char*> argv_;
};

}  // namespace

// The single arg call fills %1 to %9 by number, not by where they appear: %8 (detail) stands
// before %7 (paper) in the text, yet both get their matching value.
QString usageText() {
    return QStringLiteral(
        "Usage: pencilvane-cli [options] FILE|FOLDER...\n"
        "       pencilvane-cli --book-from-pages BOOK.pdf [book options] PAGE...\n"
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
        "      --quality N       JPEG quality, %1\n"
        "      --black N         black filter, %2\n"
        "      --gradient N      gradient filter, %3\n"
        "      --gray N          gray filter, %4\n"
        "  -j, --jobs N          convert up to N files at once (default: one per core)\n"
        "      --png             write lossless PNG pages (NAME-grayscale.png) instead\n"
        "      --ext EXT         from folders take only files ending in .EXT (default *: all)\n"
        "      --auto            choose black, gradient and gray for each photo from its own\n"
        "                        edges (--black, --gradient and --gray are then ignored)\n"
        "      --size N          make each page at most N pixels on its long edge, %5 to\n"
        "                        %6, or original for the photo's size (default original)\n"
        "      --despeckle       turn small specks of ink white\n"
        "      --outlines        draw each page as closed black outlines a paint bucket fills\n"
        "                        (--black, --gradient, --gray and --auto are then ignored)\n"
        "      --detail N        Outlines: a young child's page (1) to an adult's (5), %8\n"
        "      --line-width thin|medium|bold\n"
        "                        Outlines: the lines' weight on the page (default medium)\n"
        "      --svg             Outlines: also write each page's lines as vector paths,\n"
        "                        NAME-grayscale.svg beside the page\n"
        "      --pdf FILE        also make a printable book: every page converted, in order,\n"
        "                        one per sheet inside 12 mm margins, in one PDF file\n"
        "      --paper a4|letter the book's paper (default from the locale: %7)\n"
        "      --one-sided       the book for printing on both sides: each page on a\n"
        "                        right-hand sheet with a blank back, so markers never bleed\n"
        "                        into the next picture\n"
        "      --cover           the book opens with a cover: its title and its pages, small\n"
        "      --title TEXT      the cover's title (default \"%9\"); implies --cover\n"
        "      --book-from-pages BOOK.pdf\n"
        "                        bind pages made earlier (this program's JPEG, PNG and SVG\n"
        "                        pages, in the order given) into a book, without converting;\n"
        "                        only --paper, --one-sided, --cover and --title go with it\n"
        "  -h, --help            show this help and exit\n"
        "      --version         show the version and exit\n"
        "      --                end of options: every argument after it is a file\n"
        "\n"
        "Exit status: 0 when every file was converted (or bound), 1 when any failed or a folder\n"
        "or name had to be skipped, 2 for a usage error, 128+N when stopped by signal N (130 for\n"
        "Ctrl+C).\n")
        .arg(rangeWithDefault(setting::Quality), rangeWithDefault(setting::Black),
             rangeWithDefault(setting::Gradient), rangeWithDefault(setting::Gray),
             QString::number(setting::PageSide.min), QString::number(setting::PageSide.max),
             defaultPaper() == Paper::Letter ? QStringLiteral("letter") : QStringLiteral("a4"),
             rangeWithDefault(setting::Detail), QLatin1String(kDefaultBookTitle));
}

// PENCILVANE_VERSION must expand to a string literal, since it is joined to the text around it at
// compile time.
QString versionText() { return QStringLiteral("pencilvane-cli " PENCILVANE_VERSION "\n"); }

// Works in stages: NUL check, reading every option and file, judging each value in order, then
// rules between options, and finally making the inputs absolute. The first error found is
// returned, with the options only partly filled.
ParseResult parseCliOptions(const QStringList& args, const QString& workingDir) {
    ParseResult r;
    CliOptions& o = r.options;

    // The system calls would stop at the NUL and name another file.
    for (const QString& arg : args) {
        // Checked before getopt_long sees any argument, so a name cut short at a NUL never reaches
        // parsing.
        if (holdsNul(arg)) {
            r.error = QStringLiteral("an argument holds a NUL character: \"%1\"")
                          .arg(withNulShown(arg));
            return r;
        }
    }

    // Every option is read before any value is judged, so a misspelt option is named before a
    // bad value. In the order given: the first bad value is named, a repeated option's last
    // value holds.
    std::vector<std::pair<int, QString>> given;
    QStringList files;
    GetoptReader reader(args);
    // Stops at End or at the first Refused; files and options keep the order they were given in.
    for (std::pair<int, QString> found = reader.next(); found.first != End; found = reader.next()) {
        if (found.first == Refused) {
            r.error = found.second;
            return r;
        }
        if (found.first == File)
            files << found.second;
        else
            given.push_back(std::move(found));
    }
    // Files after "--" go after all other files, whatever options came between them.
    files += reader.rest();

    // Used by the default branch below: each of these options is checked against its bounds and
    // then written through its target.
    const IntOption intOptions[] = {
        {Quality, setting::Quality, &o.settings.quality},
        {Black, setting::Black, &o.settings.filter.black},
        {Gradient, setting::Gradient, &o.settings.filter.gradient},
        {Gray, setting::Gray, &o.settings.filter.gray},
        {Jobs, setting::Jobs, &o.jobs},
        {Detail, setting::Detail, &o.settings.page.detail},
    };
    QString bookOptionGiven;  // the last option that is for the book alone
    QString outlineOptionGiven;  // the last option that is for Outline pages alone
    QString pageOptionGiven;  // the first option that makes pages or a run's book
    for (const auto& option : given) {
        const int id = option.first;
        const QString& value = option.second;
        // Help, Version and the book options are the only ones allowed with --book-from-pages; any
        // other option is recorded as a page option. --pdf counts as one, which gives it its own
        // message below.
        const bool forBinding = id == Help || id == Version || id == Paper || id == OneSided ||
                                id == Cover || id == Title || id == BookFromPages;
        // Only the first such option is kept, so the message names the earliest one given.
        if (!forBinding && pageOptionGiven.isEmpty()) pageOptionGiven = QStringLiteral("--") + longName(id);
        if (id == Detail || id == LineWidthOption)
            outlineOptionGiven = QStringLiteral("--") + longName(id);
        switch (id) {
        case Help:
            o.showHelp = true;
            break;
        case Version:
            o.showVersion = true;
            break;
        case Png:
            o.settings.format = OutputFormat::Png;
            break;
        case Auto:
            o.settings.page.autoValues = true;
            break;
        case Despeckle:
            o.settings.page.despeckle = true;
            break;
        case Outlines:
            o.settings.page.style = PageStyle::Outlines;
            break;
        case LineWidthOption: {
            // Matched without regard to case: "BOLD" is accepted.
            const QString width = value.toLower();
            if (width == QLatin1String("thin")) {
                o.settings.page.lineWidth = LineWidth::Thin;
            } else if (width == QLatin1String("medium")) {
                o.settings.page.lineWidth = LineWidth::Medium;
            } else if (width == QLatin1String("bold")) {
                o.settings.page.lineWidth = LineWidth::Bold;
            } else {
                r.error = QStringLiteral("--line-width must be thin, medium or bold, not \"%1\"")
                              .arg(value);
                return r;
            }
            break;
        }
        case Ext: {
            // "*.jpg" and ".jpg" are how people write an ending; the filter adds "*." itself.
            QString ending = value;
            // "*.JPG" and ".JPG" both become "JPG"; "*" is kept as it is. "." or "*." becomes
            // empty and is refused below.
            if (ending.startsWith(QLatin1String("*.")))
                ending.remove(0, 2);
            else if (ending.startsWith(u'.'))
                ending.remove(0, 1);
            if (ending.isEmpty()) {
                r.error = QStringLiteral("option --ext needs an extension, or * for all files");
                return r;
            }
            o.extension = ending;
            break;
        }
        case Svg:
            o.settings.svg = true;
            break;
        case BookFromPages:
            // "--book-from-pages=" gives an empty value and is refused here.
            if (value.isEmpty()) {
                r.error = QStringLiteral("option --book-from-pages needs a file name");
                return r;
            }
            // Shares bookPath with --pdf. Using both is refused after the loop, because --pdf
            // counts as a page option.
            o.bookPath = absolute(value, workingDir);
            o.bindPages = true;
            break;
        case Pdf:
            if (value.isEmpty()) {
                r.error = QStringLiteral("option --pdf needs a file name");
                return r;
            }
            o.bookPath = absolute(value, workingDir);
            break;
        case Paper: {
            const QString paper = value.toLower();
            // Case-insensitive, like --line-width: "A4" is accepted.
            if (paper != QLatin1String("a4") && paper != QLatin1String("letter")) {
                r.error = QStringLiteral("--paper must be a4 or letter, not \"%1\"").arg(value);
                return r;
            }
            o.book.paper = paper == QLatin1String("a4") ? Paper::A4 : Paper::Letter;
            bookOptionGiven = QStringLiteral("--paper");
            break;
        }
        case OneSided:
            o.book.oneSided = true;
            bookOptionGiven = QStringLiteral("--one-sided");
            break;
        case Cover:
            o.book.cover = true;
            bookOptionGiven = QStringLiteral("--cover");
            break;
        case Title:
            // A title turns the cover on by itself; an empty title is accepted.
            o.book.cover = true;
            o.book.title = value;
            bookOptionGiven = QStringLiteral("--title");
            break;
        case OutputDir:
            if (value.isEmpty()) {
                r.error = QStringLiteral("option --output-dir needs a folder");
                return r;
            }
            o.outputDir = absolute(value, workingDir);
            break;
        case Size: {
            // Compared exactly, so "Original" goes on to the number check and is refused.
            if (value == QLatin1String("original")) {
                o.settings.page.maxSide = 0;  // the photo's own size
                break;
            }
            const std::optional<int> v = parseInt(value);
            // A number outside PageSide, or text that is no number, is refused, and the message
            // offers "original" as the alternative.
            if (!v || !setting::PageSide.holds(*v)) {
                r.error = rangeError(id, setting::PageSide, value, QStringLiteral("original"));
                return r;
            }
            o.settings.page.maxSide = *v;
            break;
        }
        default:
            // Each remaining id is looked up in intOptions; every id the reader can return is
            // handled either by a case above or by this table.
            for (const IntOption& io : intOptions) {
                if (io.id != id) continue;
                const std::optional<int> v = parseInt(value);
                if (!v || !io.bounds.holds(*v)) {
                    r.error = rangeError(id, io.bounds, value);
                    return r;
                }
                *io.target = *v;
            }
        }
    }
    // The rules between options are checked in this order, so with --book-from-pages a page option
    // is named before any svg, outline or book rule.
    if (o.bindPages && !pageOptionGiven.isEmpty()) {
        r.error = pageOptionGiven == QLatin1String("--pdf")
                      ? QStringLiteral("--pdf and --book-from-pages both name the book: give one")
                      : QStringLiteral("option %1 is for making pages; --book-from-pages binds "
                                       "pages already made")
                            .arg(pageOptionGiven);
        return r;
    }
    // A repeated --outlines has no opposite to turn it off, so once --svg is given only --outlines
    // can make the run valid.
    if (o.settings.svg && o.settings.page.style != PageStyle::Outlines) {
        r.error = QStringLiteral("option --svg writes Outline pages as SVG: give --outlines too");
        return r;
    }
    if (!outlineOptionGiven.isEmpty() && o.settings.page.style != PageStyle::Outlines) {
        r.error = QStringLiteral("option %1 is for Outline pages: give --outlines too")
                      .arg(outlineOptionGiven);
        return r;
    }
    // With --book-from-pages, bookPath is already set, so the book options pass this check.
    if (!bookOptionGiven.isEmpty() && o.bookPath.isEmpty()) {
        r.error = QStringLiteral("option %1 is for the book: give --pdf FILE too").arg(bookOptionGiven);
        return r;
    }
    // Inputs keep their given order; the run and the bound book both follow it.
    for (const QString& file : files) o.inputs << absolute(file, workingDir);
    // Help and version need no inputs, but the checks above still apply to them: "--help --svg" is
    // a usage error.
    if (!o.showHelp && !o.showVersion && o.inputs.isEmpty())
        r.error = o.bindPages ? QStringLiteral("no pages given") : QStringLiteral("no files given");
    return r;
}

}  // namespace pv::cli
