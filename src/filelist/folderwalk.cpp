#include "filelist/folderwalk.h"

#include "engine/types.h"
#include "platform/errorreport.h"
#include "platform/fileattributes.h"
#include "platform/pathhelpers.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pv {

namespace {

constexpr char kWalkLocation[] = "in VellumirTitle2021/08/31.AddFolder.GetSubDirectories2016 ";

// The platform's own limits stand in for the classic 260: a path must be shorter than
// PATH_MAX bytes (its terminating NUL included), a name at most NAME_MAX bytes.
constexpr qsizetype kPathMax = PATH_MAX;
constexpr qsizetype kNameMax = NAME_MAX;

// Classic run-time error numbers for the listing failures that have no name in errnum.
constexpr int kTooManyFiles = 67;
constexpr int kPathFileAccessError = 75;

// Not an errno: the path no longer leads to the folder found there (a link was put in its place
// or on the way to it). To the walk it is a folder that vanished.
constexpr int kReplaced = -1;

// A folder of very many names is read in steps of this many, with a yield between them.
constexpr int kEntriesPerYield = 256;

int errorNumberFor(int err) {
    switch (err) {
    case EACCES:
    case EPERM: return errnum::PermissionDenied;
    case ENOENT:
    case ENOTDIR:
    case kReplaced: return errnum::PathNotFound;
    case ENOMEM: return errnum::OutOfMemory;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    default: return kPathFileAccessError;
    }
}

EngineError folderError(int err, const QString& folder) {
    const int number = errorNumberFor(err);
    QString text;
    switch (number) {
    case errnum::PermissionDenied: text = QStringLiteral("Permission denied"); break;
    case errnum::PathNotFound: text = QStringLiteral("Path not found"); break;
    case errnum::OutOfMemory: text = QStringLiteral("Out of memory"); break;
    case kTooManyFiles: text = QStringLiteral("Too many files"); break;
    default:
        text = QStringLiteral("Path/File access error (%1)")
                   .arg(QString::fromStdString(std::generic_category().message(err)));
    }
    return EngineError(number, QStringLiteral("%1: \"%2\"").arg(text, folder));
}

// Why something was left out, in a few words for the caller's log.
QString skipReason(int err) {
    if (err == kReplaced) return QStringLiteral("replaced while the walk was under way");
    if (errorNumberFor(err) == errnum::PermissionDenied) return QStringLiteral("permission denied");
    QString text = QString::fromStdString(std::generic_category().message(err));
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text;
}

const QString& undecodableReason() {
    static const QString text =
        QStringLiteral("the name is not valid text in this system's encoding");
    return text;
}

// A name as bytes made readable: valid UTF-8 as its text, every other byte (and the bytes of
// control characters, which a terminal would act on) as \xNN.
QString shownName(const QByteArray& raw) {
    const auto* p = reinterpret_cast<const unsigned char*>(raw.constData());
    const qsizetype n = raw.size();
    QString out;
    for (qsizetype i = 0; i < n;) {
        const unsigned char lead = p[i];
        int length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
        }
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are no text either.
        if (valid &&
            ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
             (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (valid && c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) {
            out += QString::fromUcs4(&c, 1);
        } else {
            for (int k = 0; k < (valid ? length : 1); ++k)
                out += QStringLiteral("\\x") +
                       QString::number(p[i + k], 16).toUpper().rightJustified(2, u'0');
        }
        i += valid ? length : 1;
    }
    return out;
}

// The bytes the C calls see; nullopt for text they would read as a shorter, different name.
std::optional<QByteArray> nativePath(const QString& path) {
    if (path.contains(QChar(u'\0'))) return std::nullopt;
    return QFile::encodeName(path);
}

// A name as Unicode text, or nullopt when the bytes are no text in the local encoding: such a
// name could not be handed back to the file system, so it is left out like an odd name.
std::optional<QString> decodedName(const char* raw, qsizetype length) {
    // Most names are plain ASCII, which reads the same in every local encoding.
    if (std::all_of(raw, raw + length, [](char c) { return static_cast<signed char>(c) > 0; }))
        return QString::fromLatin1(raw, length);
    const QByteArray bytes = QByteArray::fromRawData(raw, length);
    QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) != bytes) return std::nullopt;
    return name;
}

bool lessIgnoringCase(const QString& a, const QString& b) {
    // ASCII letters fold by themselves; from the first other character on, Qt folds the rest.
    const qsizetype common = std::min(a.size(), b.size());
    qsizetype i = 0;
    int order = 0;
    for (; i < common; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 0x80 || y >= 0x80) break;
        if (x >= u'A' && x <= u'Z') x += 32;
        if (y >= u'A' && y <= u'Z') y += 32;
        if (x != y) {
            order = x < y ? -1 : 1;
            break;
        }
    }
    if (order == 0)
        order = i == common ? (a.size() > b.size()) - (a.size() < b.size())
                            : QStringView(a).mid(i).compare(QStringView(b).mid(i), Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a < b;  // names that differ in case only: a stable order
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

using FolderId = std::pair<dev_t, ino_t>;

// Opens a folder for listing; answers 0 or the errno. A folder the walk found inside another
// (`expected` given) is listed only while the path still leads to that very folder, not through
// a link put in its place or on the way to it, so a walk never leaves the tree it was given.
// The caller's own folder may be a link: the user chose it.
int openFolder(const QByteArray& native, const std::optional<FolderId>& expected, DirHandle& out) {
    DirHandle dir(::opendir(native.constData()));
    if (!dir) return expected && errno == ELOOP ? kReplaced : errno;
    struct stat st {};
    if (expected &&
        (::fstat(::dirfd(dir.get()), &st) != 0 || FolderId{st.st_dev, st.st_ino} != *expected))
        return kReplaced;
    out = std::move(dir);
    return 0;
}

// Calls fn(dirFd, entry) for each entry of an open folder but "." and ".."; answers 0, or the
// errno of the failure that ended the listing. Yields between steps, so that a folder of a
// million names can be abandoned part-way: a throw from yield closes the handle on its way out.
template <typename Fn>
int forEachEntry(DIR* dir, const std::function<void()>* yield, Fn&& fn) {
    const int fd = ::dirfd(dir);
    for (int untilYield = kEntriesPerYield;;) {
        if (--untilYield == 0) {
            untilYield = kEntriesPerYield;
            if (yield && *yield) (*yield)();
        }
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) return errno;
        const char* n = entry->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        fn(fd, *entry);
    }
}

// The match of the directory search, prepared once for a whole listing.
class Wildcard {
public:
    explicit Wildcard(const QString& pattern) {
        everything_ = !pattern.isEmpty() &&
                      (pattern == QLatin1String("*.*") ||
                       std::all_of(pattern.begin(), pattern.end(),
                                   [](QChar c) { return c == u'*'; }));
        pattern_ = pattern.toCaseFolded().toUcs4();
        // A dot before a final run of stars may also stand for the end of the name.
        qsizetype end = pattern_.size();
        while (end > 0 && pattern_[end - 1] == U'*') --end;
        dotTail_ = end > 0 && end < pattern_.size() && pattern_[end - 1] == U'.';
        if (dotTail_) withoutDotTail_ = pattern_.first(end - 1);
    }

    bool matches(const QString& name) const {
        if (everything_) return true;
        const QList<uint> folded = name.toCaseFolded().toUcs4();
        return match(folded, pattern_) || (dotTail_ && match(folded, withoutDotTail_));
    }

private:
    // '*' and '?' over whole characters; a failed run backtracks only to the last star, so the
    // cost stays at most length times length.
    static bool match(const QList<uint>& name, const QList<uint>& pattern) {
        qsizetype n = 0, p = 0, starP = -1, starN = 0;
        while (n < name.size()) {
            if (p < pattern.size() && pattern[p] == U'*') {
                starP = p++;
                starN = n;
            } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
                ++p;
                ++n;
            } else if (starP >= 0) {
                p = starP + 1;
                n = ++starN;
            } else {
                return false;
            }
        }
        while (p < pattern.size() && pattern[p] == U'*') ++p;
        return p == pattern.size();
    }

    bool everything_ = false;
    bool dotTail_ = false;
    QList<uint> pattern_;
    QList<uint> withoutDotTail_;
};

// A name that is no text in the local encoding cannot be named again, so it is never listed;
// when the caller wants to be told, it is kept with its bytes (`raw`) under a stand-in name
// (the bytes read as UTF-8 with replacement characters) that the usual filters then see.
struct ListedFile {
    QString name;
    int attributes = 0;
    QByteArray raw;  // only for a name that is no text
};

struct Subfolder {
    QString name;
    qsizetype bytes = 0;
    FolderId id;
    QByteArray raw;  // only for a name that is no text
};

// An entry that may be a folder but could not be looked at (the folder lacks search permission).
struct Unexamined {
    QByteArray name;
    int err = 0;
};

// What one pass over a folder found.
struct FolderContents {
    std::vector<Subfolder> subfolders;
    std::vector<ListedFile> files;
    std::vector<Unexamined> unexamined;
};

struct ReadRequest {
    qsizetype baseBytes = 0;          // the length of the folder path files will be named under
    bool wantSubfolders = false;
    const Wildcard* files = nullptr;  // the files wanted, none when null
    bool keepSkipped = false;         // keep undecodable names and unexamined entries, to be told
    std::optional<FolderId> expected;
    const std::function<void()>* yield = nullptr;
};

// Reads a folder once: its subfolders when wantSubfolders (never a link to a folder: the walk
// does not leave the tree, as find and rsync do not), and its openable files, links to files
// included, that match `files` when given. d_type spares the stat for plain files. Answers 0 or
// the errno that ended the listing; what was read before it is kept. The lists are sorted
// ignoring case.
int readFolder(const QByteArray& native, const ReadRequest& req, FolderContents& out) {
    DirHandle dir;
    const int opened = openFolder(native, req.expected, dir);
    if (opened != 0) return opened;
    const int err = forEachEntry(dir.get(), req.yield, [&](int dirFd, const dirent& entry) {
        const unsigned char type = entry.d_type;
        const bool maybeFile =
            req.files && (type == DT_REG || type == DT_LNK || type == DT_UNKNOWN);
        const bool maybeFolder = req.wantSubfolders && (type == DT_DIR || type == DT_UNKNOWN);
        if (!maybeFile && !maybeFolder) return;

        const qsizetype length = static_cast<qsizetype>(std::strlen(entry.d_name));
        std::optional<QString> name = decodedName(entry.d_name, length);
        QByteArray raw;
        if (!name) {
            // A name that is no text cannot be named again; it is left out like an odd name.
            if (!req.keepSkipped) return;
            raw = QByteArray(entry.d_name, length);
            name = QString::fromUtf8(raw);
        }

        struct stat st {};
        bool link = type == DT_LNK;
        if (type == DT_REG) {
            st.st_mode = S_IFREG;
        } else {
            if (!link) {
                if (::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno != ENOENT && maybeFolder && req.keepSkipped)
                        out.unexamined.push_back({QByteArray(entry.d_name, length), errno});
                    return;  // gone meanwhile, or out of reach
                }
                link = S_ISLNK(st.st_mode);
            }
            // A link counts for what it leads to; a dangling one is nothing.
            if (link && (!maybeFile || ::fstatat(dirFd, entry.d_name, &st, 0) != 0)) return;
        }
        if (S_ISDIR(st.st_mode)) {
            if (maybeFolder && !link)
                out.subfolders.push_back(
                    {std::move(*name), length, {st.st_dev, st.st_ino}, std::move(raw)});
            return;
        }
        if (!maybeFile || !S_ISREG(st.st_mode)) return;
        // The whole path must stay openable by name, as the callers open it that way.
        if (length > kNameMax || req.baseBytes + length >= kPathMax) return;
        if (!req.files->matches(*name)) return;

        int attributes = attr::Archive | (link ? attr::ReparsePoint : 0);
        if (name->startsWith(u'.')) attributes |= attr::Hidden;
        out.files.push_back({std::move(*name), attributes, std::move(raw)});
    });

    std::sort(out.subfolders.begin(), out.subfolders.end(),
              [](const Subfolder& a, const Subfolder& b) { return lessIgnoringCase(a.name, b.name); });
    std::sort(out.files.begin(), out.files.end(),
              [](const ListedFile& a, const ListedFile& b) { return lessIgnoringCase(a.name, b.name); });
    std::sort(out.unexamined.begin(), out.unexamined.end(),
              [](const Unexamined& a, const Unexamined& b) {
                  return lessIgnoringCase(QString::fromUtf8(a.name), QString::fromUtf8(b.name));
              });
    return err;
}

// The folder path a listing names its files under: with one separator at the end.
QString listingBase(const QString& folder) {
    const QChar sep = pathSeparator();
    return folder.endsWith(sep) ? folder : folder + sep;
}

std::vector<ListedFile> listFolder(const QString& folder, const Wildcard& wildcard) {
    const std::optional<QByteArray> native = nativePath(listingBase(folder));
    if (!native) throw folderError(ENOENT, folder);
    FolderContents contents;
    ReadRequest request;
    request.baseBytes = native->size();
    request.files = &wildcard;
    const int err = readFolder(*native, request, contents);
    if (err != 0) throw folderError(err, folder);
    return std::move(contents.files);
}

// One walk: the folders seen so far, what was learnt about them, and the caller's prompts, yield
// and the report of what is left out. When given a wildcard it also keeps each folder's matching
// files, so that a walk followed by the listing reads every folder only once.
class FolderWalk {
public:
    FolderWalk(const WalkContext& ctx, const Wildcard* files) : ctx_(ctx), files_(files) {}

    void run(QStringList& folders, bool recurse) {
        seed(folders);
        // One level after another rather than one call per level, so a deep tree cannot
        // exhaust the stack; the order is the same: every level after the level above.
        std::vector<QStringList> levels;
        QStringList found = searchLevel(folders, true);
        while (!found.isEmpty()) {
            levels.push_back(std::move(found));
            if (!recurse) break;
            found = searchLevel(levels.back(), false);
        }
        for (const QStringList& level : levels) appendLevel(level, folders);
    }

    // The matching files read during the walk for a folder entry, when it was read whole.
    bool takeFiles(const QString& folder, std::vector<ListedFile>& files) {
        const auto it = filesByFolder_.find(folder);
        if (it == filesByFolder_.end()) return false;
        files = std::move(*it);
        filesByFolder_.erase(it);
        return true;
    }

    // Lists the matching files of a folder entry that the walk did not read whole, as the folder
    // the walk found at that path. Answers 0 or the errno.
    int listFiles(const QString& folder, std::vector<ListedFile>& files) const {
        const std::optional<QByteArray> native = nativePath(listingBase(folder.chopped(1)));
        if (!native) return ENOENT;
        ReadRequest request;
        request.baseBytes = native->size();
        request.files = files_;
        request.keepSkipped = static_cast<bool>(ctx_.onSkipped);
        request.expected = idOf(folder);
        request.yield = &ctx_.yield;
        FolderContents contents;
        const int err = readFolder(*native, request, contents);
        files = std::move(contents.files);
        return err;
    }

    // Why the walk could not look into a folder it kept in the list (when there is a listing
    // after it to tell instead), asked once.
    std::optional<int> takeUnwalked(const QString& folder) {
        const auto it = unwalked_.find(folder);
        if (it == unwalked_.end()) return std::nullopt;
        const int err = *it;
        unwalked_.erase(it);
        return err;
    }

    void yieldNow() const {
        if (ctx_.yield) ctx_.yield();
    }

    // Tells the caller about a folder entry left out (once), when asked to.
    void tellFolder(const QString& folder, const QString& reason) {
        if (!ctx_.onSkipped || told_.contains(folder)) return;
        told_.insert(folder);
        unwalked_.remove(folder);
        QString path = CollapseBackslashes(folder);
        if (path.size() > 1 && path.endsWith(pathSeparator())) path.chop(1);
        ctx_.onSkipped(path, reason);
    }

    // Tells the caller about an entry of a folder left out, with its name made readable.
    void tellEntry(const QString& folder, const QByteArray& name, const QString& reason) const {
        if (ctx_.onSkipped) ctx_.onSkipped(CollapseBackslashes(folder) + shownName(name), reason);
    }

private:
    void seed(const QStringList& folders) {
        for (const QString& folder : folders) {
            struct stat st {};
            const std::optional<QByteArray> native = nativePath(folder);
            if (native && ::stat(native->constData(), &st) == 0)
                seen_.insert({st.st_dev, st.st_ino});
        }
    }

    // Looks into every folder of one level and answers the subfolders found, in order. A folder
    // that cannot be listed for want of permission, or because it is gone, leaves `level`.
    QStringList searchLevel(QStringList& level, bool callers) {
        QStringList found;
        bool anyPassed = false;  // from then on a failing folder is handled without a message
        const QStringList entries = level;  // entries may leave `level` below
        for (const QString& folder : entries) {
            const QByteArray native = QFile::encodeName(folder);
            if (!IsDirectory(folder)) {
                // A caller's entry stays in its list; a subfolder gone meanwhile is left out
                // when its level is appended.
                if (callers) keepUnwalked(folder, notAFolderError(native));
                continue;
            }
            if (native.size() >= kPathMax) {
                keepUnwalked(folder, ENAMETOOLONG);
                continue;
            }
            const std::optional<int> attributes = fileAttributes(folder);
            if (!attributes) {
                const int err = statError(native);
                if (anyPassed)
                    dropUnlistable(level, folder, err);
                else if (ctx_.onSkipped)
                    keepUnwalked(folder, err);
                else
                    report(112, folderError(err, folder).description());
                continue;
            }
            attributesByFolder_.insert(folder, *attributes);
            yieldNow();
            if (!walkable(*attributes, folder)) continue;
            anyPassed = true;
            const int err = readSubfolders(folder, native, found);
            if (err != 0) dropUnlistable(level, folder, err);
        }
        return found;
    }

    // Appends the folders of a deeper level that are folders and not hidden-and-system. Those
    // searched a moment ago keep the attributes read then.
    void appendLevel(const QStringList& level, QStringList& folders) {
        for (const QString& folder : level) {
            const auto known = attributesByFolder_.constFind(folder);
            const bool wasRead = known != attributesByFolder_.cend();
            if (!wasRead && !IsDirectory(folder)) {
                tellFolder(folder, skipReason(notAFolderError(QFile::encodeName(folder))));
                continue;
            }
            yieldNow();
            const std::optional<int> attributes = wasRead ? *known : fileAttributes(folder);
            if (!attributes) {
                const int err = statError(QFile::encodeName(folder));
                if (ctx_.onSkipped)
                    tellFolder(folder, skipReason(err));
                else
                    report(158, folderError(err, folder).description());
                continue;
            }
            if (walkable(*attributes, folder)) folders.append(folder);
        }
    }

    void report(int line, const QString& description) const {
        if (ctx_.prompts)
            ErrorReport(*ctx_.prompts, description, QString::fromLatin1(kWalkLocation), line);
    }

    static int statError(const QByteArray& native) {
        struct stat st {};
        return ::stat(native.constData(), &st) == 0 ? ENOENT : errno;
    }

    // Why a path is no folder to walk.
    static int notAFolderError(const QByteArray& native) {
        struct stat st {};
        if (::stat(native.constData(), &st) != 0) return errno;
        return S_ISDIR(st.st_mode) ? ENOENT : ENOTDIR;
    }

    // Exact values, not bits: hidden + system + directory (22), with a reparse point (1046).
    static bool walkable(int attributes, const QString& folder) {
        return (attributes != 22 && attributes != 1046) || QDir(QDir::cleanPath(folder)).isRoot();
    }

    // A folder that cannot be listed for want of permission, or because it vanished, leaves the
    // list; after any other failure it stays, unwalked.
    void dropUnlistable(QStringList& level, const QString& folder, int err) {
        const int number = errorNumberFor(err);
        if (number == errnum::PermissionDenied || number == errnum::PathNotFound) {
            level.removeOne(folder);
            tellFolder(folder, skipReason(err));
        } else {
            keepUnwalked(folder, err);
        }
    }

    // A folder left in the list though the walk could not look into it. When a listing of its
    // files follows, that listing tells of it (its own failure, or this one), so it is told once.
    void keepUnwalked(const QString& folder, int err) {
        if (!ctx_.onSkipped || told_.contains(folder)) return;
        if (files_)
            unwalked_.insert(folder, err);
        else
            tellFolder(folder, skipReason(err));
    }

    std::optional<FolderId> idOf(const QString& folder) const {
        const auto it = idByFolder_.constFind(folder);
        if (it == idByFolder_.cend()) return std::nullopt;
        return *it;
    }

    // Appends the subfolders of one folder to `found`; answers 0 or the listing's errno.
    // Subfolders read before a failure are kept.
    int readSubfolders(const QString& folder, const QByteArray& native, QStringList& found) {
        ReadRequest request;
        // Files are later named under the entry without its last separator, plus one.
        request.baseBytes = QFile::encodeName(listingBase(folder.chopped(1))).size();
        request.wantSubfolders = true;
        request.files = files_;
        request.keepSkipped = static_cast<bool>(ctx_.onSkipped);
        request.expected = idOf(folder);
        request.yield = &ctx_.yield;
        FolderContents contents;
        const int err = readFolder(native, request, contents);

        const QChar sep = pathSeparator();
        for (const Subfolder& sub : contents.subfolders) {
            yieldNow();
            if (sub.bytes >= kNameMax) continue;
            if (HasOddCharacters(sub.name) || sub.name.contains(u'?')) continue;
            // A folder met again (through a bind mount, or named twice by the caller) is walked
            // only once.
            if (seen_.contains(sub.id)) continue;
            if (!sub.raw.isEmpty()) {
                tellEntry(folder, sub.raw, undecodableReason());
                continue;
            }
            seen_.insert(sub.id);
            const QString path = folder + sub.name + sep;
            idByFolder_.insert(path, sub.id);
            found.append(path);
        }
        for (const Unexamined& entry : contents.unexamined) {
            if (entry.name.size() >= kNameMax || HasOddCharacters(QString::fromUtf8(entry.name)))
                continue;
            tellEntry(folder, entry.name, skipReason(entry.err));
        }
        if (err == 0 && files_) filesByFolder_.emplace(folder, std::move(contents.files));
        return err;
    }

    const WalkContext& ctx_;
    const Wildcard* files_;
    std::set<FolderId> seen_;
    QHash<QString, FolderId> idByFolder_;
    QHash<QString, int> attributesByFolder_;
    QHash<QString, std::vector<ListedFile>> filesByFolder_;
    QHash<QString, int> unwalked_;  // folders kept unwalked, awaiting the listing of their files
    QSet<QString> told_;
};

}  // namespace

bool matchesWildcard(const QString& name, const QString& pattern) {
    return Wildcard(pattern).matches(name);
}

bool HasOddCharacters(const QString& name) {
    // Code units below 160 are whole characters; surrogates lie far above.
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 32 || u == u'?' || (u >= 127 && u <= 159)) return true;
    }
    return false;
}

bool IsOpenableFile(const QString& path) {
    if (path.isEmpty()) return false;
    const std::optional<QByteArray> native = nativePath(path);
    struct stat st {};
    return native && ::stat(native->constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QStringList ListFolderFiles(const QString& folder, const QString& pattern) {
    QStringList names;
    for (ListedFile& file : listFolder(folder, Wildcard(pattern))) names.append(std::move(file.name));
    return names;
}

void GetSubDirectories2016(QStringList& folders, bool recurse, const WalkContext& ctx) {
    FolderWalk(ctx, nullptr).run(folders, recurse);
}

QStringList collectFolderFiles(const QString& folder, const QString& pattern,
                               const WalkContext& ctx,
                               const ListingFailureHandler& onListingFailure) {
    const QChar sep = pathSeparator();
    const Wildcard wildcard(pattern);
    QStringList folders{folder + sep};
    FolderWalk walk(ctx, &wildcard);
    walk.run(folders, true);

    QStringList paths;
    int untilYield = kEntriesPerYield;
    for (const QString& entry : folders) {
        walk.yieldNow();
        const QString dir = entry.left(entry.size() - 1);
        std::vector<ListedFile> files;
        if (!walk.takeFiles(entry, files)) {
            const int err = walk.listFiles(entry, files);
            const std::optional<int> unwalked = walk.takeUnwalked(entry);
            if (err != 0) {
                if (onListingFailure)
                    onListingFailure(dir, folderError(err, dir).description());
                else
                    walk.tellFolder(entry, skipReason(err));
                continue;
            }
            if (unwalked)
                walk.tellFolder(entry, QStringLiteral("its subfolders could not be read: ") +
                                           skipReason(*unwalked));
        }
        // Names hold no separator, so tidying the folder part once tidies every path.
        const QString tidyDir = CollapseBackslashes(dir + sep);
        // Each listed file was found openable, and its attributes read, by the listing.
        for (const ListedFile& file : files) {
            if (--untilYield == 0) {
                untilYield = kEntriesPerYield;
                walk.yieldNow();
            }
            if (file.name.startsWith(u'~')) continue;
            if (file.attributes == attr::Hidden + attr::Archive) continue;
            // Never one of this program's pages: those are only made from names that are text.
            if (!file.raw.isEmpty()) {
                walk.tellEntry(tidyDir, file.raw, undecodableReason());
                continue;
            }
            if (ctx.skipFile && ctx.skipFile(file.name)) continue;
            paths.append(tidyDir + file.name);
        }
    }
    return paths;
}

}  // namespace pv
