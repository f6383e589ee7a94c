// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/folderwalk.h"

#include "engine/base/types.h"
#include "filelist/folderreading.h"
#include "platform/errorreport.h"
#include "platform/fileattributes.h"
#include "platform/pathhelpers.h"
#include "platform/names.h"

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

using namespace folderreading;

constexpr char kWalkLocation[] = "in VellumirTitle2021/08/31.AddFolder.GetSubDirectories2016 ";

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
            const QString path = tidyDir + file.name;
            if (ctx.skipFile && ctx.skipFile(path, file.name)) continue;
            paths.append(path);
        }
    }
    return paths;
}

}  // namespace pv
