#pragma once
// Finding files in folders: the wildcard match of the directory search, the breadth-first walk
// over a folder tree, one folder's file listing, and the walk-and-list that the folder button,
// a dropped folder and the command line share. Names are Unicode throughout; each folder's
// names are taken sorted ignoring case, so the order is the same on every file system.

#include "platform/userprompts.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace pv {

// What a walk needs from its caller: where to report its own failures (none when null), and
// how to let the window breathe during a long walk (nothing when empty).
struct WalkContext {
    UserPrompts* prompts = nullptr;
    std::function<void()> yield;
};

// Told about a folder whose files could not be listed; that folder then contributes no files.
using ListingFailureHandler =
    std::function<void(const QString& folder, const QString& description)>;

// The directory search's match of one name: letters compared ignoring case, '*' any run,
// '?' exactly one character, and a pattern ending in ".*" also matching where the name ends
// before that dot, so "*.*" takes every name, also names without a dot.
bool matchesWildcard(const QString& name, const QString& pattern);

// True when a folder name holds a control character (below 32 or 127 to 159) or "?".
bool HasOddCharacters(const QString& name);

// True when the path (links followed) is a regular file. Looks at the file's metadata only:
// opening a FIFO would block and opening a device may act.
bool IsOpenableFile(const QString& path);

// The names, without folder part, of the folder's openable files (hidden ones included) that
// match the pattern, sorted ignoring case. The folder may end in a separator or not. A folder
// that cannot be listed throws EngineError: 70 permission denied, 76 path not found.
QStringList ListFolderFiles(const QString& folder, const QString& pattern);

// Extends `folders` (entries ending in one separator) breadth-first with every subfolder at any
// depth (one level only when recurse is false): first-level subfolders, then second-level ones,
// each level in the order of its parents and within a parent sorted ignoring case. Subfolders
// whose attribute value is exactly 22 or 1046, whose names are odd or too long, and everything
// beneath them are left out, as are folders already walked (a link back into the tree). A
// folder that cannot be listed for want of permission or because it vanished is removed from
// its collection without a message; other failures are reported through ctx.prompts.
void GetSubDirectories2016(QStringList& folders, bool recurse, const WalkContext& ctx = {});

// The files of a folder and all its subfolders, folder by folder in walk order: each folder's
// listing with `pattern`, without names beginning with "~" and without hidden regular files
// (attribute value exactly 34), as tidy paths. A folder whose listing fails is passed to
// onListingFailure (when set) and skipped.
QStringList collectFolderFiles(const QString& folder, const QString& pattern,
                               const WalkContext& ctx = {},
                               const ListingFailureHandler& onListingFailure = {});

}  // namespace pv
