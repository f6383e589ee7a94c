#include "filelist/folderwalk.h"

#include "engine/types.h"
#include "platform/errorreport.h"
#include "platform/fileattributes.h"
#include "platform/pathhelpers.h"

#include <QDir>
#include <QFile>
#include <QHash>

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

int errorNumberFor(int err) {
    switch (err) {
    case EACCES:
    case EPERM: return errnum::PermissionDenied;
    case ENOENT:
    case ENOTDIR: return errnum::PathNotFound;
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

// Calls fn(dirFd, entry) for each entry of a folder but "." and ".."; answers 0, or the errno
// of the failure that ended the listing.
template <typename Fn>
int forEachEntry(const QByteArray& folder, Fn&& fn) {
    DirHandle dir(::opendir(folder.constData()));
    if (!dir) return errno;
    const int fd = ::dirfd(dir.get());
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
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

struct ListedFile {
    QString name;
    int attributes = 0;
};

using FolderId = std::pair<dev_t, ino_t>;

struct Subfolder {
    QString name;
    qsizetype bytes = 0;
    FolderId id;
};

// What one pass over a folder found.
struct FolderContents {
    std::vector<Subfolder> subfolders;
    std::vector<ListedFile> files;
};

// Reads a folder once: its subfolders (links to folders included) when wantSubfolders, and its
// openable files matching `files` when given. `baseBytes` is the length of the folder path the
// files will be named under. d_type spares the stat for plain files. Answers 0 or the errno that
// ended the listing; what was read before it is kept. Both lists are sorted ignoring case.
int readFolder(const QByteArray& native, qsizetype baseBytes, bool wantSubfolders,
               const Wildcard* files, FolderContents& out) {
    const int err = forEachEntry(native, [&](int dirFd, const dirent& entry) {
        const unsigned char type = entry.d_type;
        const bool unsure = type == DT_LNK || type == DT_UNKNOWN;
        const bool maybeFile = files && (type == DT_REG || unsure);
        const bool maybeFolder = wantSubfolders && (type == DT_DIR || unsure);
        if (!maybeFile && !maybeFolder) return;

        const qsizetype length = static_cast<qsizetype>(std::strlen(entry.d_name));
        // A name that is no text cannot be named again; it is left out like an odd name.
        std::optional<QString> name = decodedName(entry.d_name, length);
        if (!name) return;

        struct stat st {};
        if (type == DT_REG)
            st.st_mode = S_IFREG;
        else if (::fstatat(dirFd, entry.d_name, &st, 0) != 0)
            return;  // a dangling link, or gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            if (maybeFolder)
                out.subfolders.push_back({std::move(*name), length, {st.st_dev, st.st_ino}});
            return;
        }
        if (!maybeFile || !S_ISREG(st.st_mode)) return;
        // The whole path must stay openable by name, as the callers open it that way.
        if (length > kNameMax || baseBytes + length >= kPathMax) return;
        if (!files->matches(*name)) return;

        bool link = type == DT_LNK;
        struct stat own {};
        if (type == DT_UNKNOWN)
            link = ::fstatat(dirFd, entry.d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(own.st_mode);
        int attributes = attr::Archive | (link ? attr::ReparsePoint : 0);
        if (name->startsWith(u'.')) attributes |= attr::Hidden;
        out.files.push_back({std::move(*name), attributes});
    });

    std::sort(out.subfolders.begin(), out.subfolders.end(),
              [](const Subfolder& a, const Subfolder& b) { return lessIgnoringCase(a.name, b.name); });
    std::sort(out.files.begin(), out.files.end(),
              [](const ListedFile& a, const ListedFile& b) { return lessIgnoringCase(a.name, b.name); });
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
    const int err = readFolder(*native, native->size(), false, &wildcard, contents);
    if (err != 0) throw folderError(err, folder);
    return std::move(contents.files);
}

// One walk: the folders seen so far, what was learnt about them, and the caller's prompts and
// yield. When given a wildcard it also keeps each folder's matching files, so that a walk
// followed by the listing reads every folder only once.
class FolderWalk {
public:
    FolderWalk(const WalkContext& ctx, const Wildcard* files) : ctx_(ctx), files_(files) {}

    void run(QStringList& folders, bool recurse) {
        seed(folders);
        // One level after another rather than one call per level, so a deep tree cannot
        // exhaust the stack; the order is the same: every level after the level above.
        std::vector<QStringList> levels;
        QStringList found = searchLevel(folders);
        while (!found.isEmpty()) {
            levels.push_back(std::move(found));
            if (!recurse) break;
            found = searchLevel(levels.back());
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
    QStringList searchLevel(QStringList& level) {
        QStringList found;
        bool anyPassed = false;  // from then on a failing folder is handled without a message
        const QStringList entries = level;  // entries may leave `level` below
        for (const QString& folder : entries) {
            if (!IsDirectory(folder)) continue;
            const QByteArray native = QFile::encodeName(folder);
            if (native.size() >= kPathMax) continue;
            const std::optional<int> attributes = fileAttributes(folder);
            if (!attributes) {
                const int err = statError(native);
                if (anyPassed)
                    dropUnlistable(level, folder, err);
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
            if (!wasRead && !IsDirectory(folder)) continue;
            yieldNow();
            const std::optional<int> attributes = wasRead ? *known : fileAttributes(folder);
            if (!attributes) {
                report(158, folderError(statError(QFile::encodeName(folder)), folder).description());
                continue;
            }
            if (walkable(*attributes, folder)) folders.append(folder);
        }
    }

    void yieldNow() const {
        if (ctx_.yield) ctx_.yield();
    }

    void report(int line, const QString& description) const {
        if (ctx_.prompts)
            ErrorReport(*ctx_.prompts, description, QString::fromLatin1(kWalkLocation), line);
    }

    static int statError(const QByteArray& native) {
        struct stat st {};
        return ::stat(native.constData(), &st) == 0 ? ENOENT : errno;
    }

    // Exact values, not bits: hidden + system + directory (22), with a reparse point (1046).
    static bool walkable(int attributes, const QString& folder) {
        return (attributes != 22 && attributes != 1046) || QDir(QDir::cleanPath(folder)).isRoot();
    }

    static void dropUnlistable(QStringList& level, const QString& folder, int err) {
        const int number = errorNumberFor(err);
        if (number == errnum::PermissionDenied || number == errnum::PathNotFound)
            level.removeOne(folder);
    }

    // Appends the subfolders of one folder to `found`; answers 0 or the listing's errno.
    // Subfolders read before a failure are kept.
    int readSubfolders(const QString& folder, const QByteArray& native, QStringList& found) {
        // Files are later named under the entry without its last separator, plus one.
        const qsizetype baseBytes = QFile::encodeName(listingBase(folder.chopped(1))).size();
        FolderContents contents;
        const int err = readFolder(native, baseBytes, true, files_, contents);

        const QChar sep = pathSeparator();
        for (const Subfolder& sub : contents.subfolders) {
            yieldNow();
            if (sub.bytes >= kNameMax) continue;
            if (HasOddCharacters(sub.name) || sub.name.contains(u'?')) continue;
            // A folder met again (a link back up the tree, a second link) is walked only once.
            if (!seen_.insert(sub.id).second) continue;
            found.append(folder + sub.name + sep);
        }
        if (err == 0 && files_) filesByFolder_.emplace(folder, std::move(contents.files));
        return err;
    }

    const WalkContext& ctx_;
    const Wildcard* files_;
    std::set<FolderId> seen_;
    QHash<QString, int> attributesByFolder_;
    QHash<QString, std::vector<ListedFile>> filesByFolder_;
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
    for (const QString& entry : folders) {
        const QString dir = entry.left(entry.size() - 1);
        std::vector<ListedFile> files;
        if (!walk.takeFiles(entry, files)) {
            try {
                files = listFolder(dir, wildcard);
            } catch (const EngineError& e) {
                if (onListingFailure) onListingFailure(dir, e.description());
                continue;
            }
        }
        // Names hold no separator, so tidying the folder part once tidies every path.
        const QString tidyDir = CollapseBackslashes(dir + sep);
        // Each listed file was found openable, and its attributes read, by the listing.
        for (const ListedFile& file : files) {
            if (file.name.startsWith(u'~')) continue;
            if (file.attributes == attr::Hidden + attr::Archive) continue;
            paths.append(tidyDir + file.name);
        }
    }
    return paths;
}

}  // namespace pv
