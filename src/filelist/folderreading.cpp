// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/folderreading.h"

#include "platform/fileattributes.h"
#include "platform/pathhelpers.h"
#include "platform/names.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pv::folderreading {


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

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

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


}  // namespace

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

}  // namespace pv::folderreading
