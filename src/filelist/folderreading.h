// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading folders for the walk: one pass over a folder's entries (its subfolders, and its
// files that match a directory-search pattern), the names as text, and the errors a walk meets
// told as the window and the command line tell them.

#include "engine/base/types.h"

#include "filelist/wildcard.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace pv::folderreading {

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

using FolderId = std::pair<dev_t, ino_t>;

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

int errorNumberFor(int err);
EngineError folderError(int err, const QString& folder);
// Why something was left out, in a few words for the caller's log.
QString skipReason(int err);
const QString& undecodableReason();
bool lessIgnoringCase(const QString& a, const QString& b);

// Reads a folder once: its subfolders when wantSubfolders (never a link to a folder: the walk
// does not leave the tree, as find and rsync do not), and its openable files, links to files
// included, that match `files` when given. Answers 0 or the errno that ended the listing; what
// was read before it is kept. The lists are sorted ignoring case.
int readFolder(const QByteArray& native, const ReadRequest& req, FolderContents& out);

// The folder path a listing names its files under: with one separator at the end.
QString listingBase(const QString& folder);

// One folder's matching files; throws folderError when it cannot be listed.
std::vector<ListedFile> listFolder(const QString& folder, const Wildcard& wildcard);

}  // namespace pv::folderreading
